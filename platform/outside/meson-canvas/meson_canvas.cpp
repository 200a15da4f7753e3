// A stand-in for the canvas provider. Its table is of our own design: four registers to a canvas.
#include "platform/include/outside/meson_canvas.h"

#include <algorithm>
#include <array>

#include "platform/include/lock.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

// Hands out entries of a 256-entry canvas table to other drivers and programs them. A user finds
// the provider through its device tree node, allocates an id, configures it as often as it likes
// and frees it. The allocation flags and the table writes share one spinlock, taken with
// interrupts off because users program canvases from their vsync.
struct meson_canvas {
    device* dev;
    Mmio table;
    spinlock lock{"meson-canvas.lock"};
    std::array<bool, 256> allocated;
    /// The firmware's framebuffer uses those before it.
    u32 first_free;
};

namespace {

constexpr Register address{0x0}, stride{0x4}, height{0x8}, endianness{0xc};
constexpr u32 entry_size = 0x10;

/// With the lock held.
bool check_allocated(const meson_canvas& canvas, u8 id)
{
    if (!canvas.allocated[id])
        dev_err(*canvas.dev, "canvas %u is not allocated\n", id);
    return canvas.allocated[id];
}

Result<> probe(platform_device& dev)
{
    meson_canvas& canvas = *TRY(devm_new<meson_canvas>(dev));
    canvas.dev = &dev;
    canvas.table = TRY(devm_platform_ioremap_resource(dev, 0));
    canvas.first_free = of_property_read_u32(dev.of_node, "vestrel,first-free").value_or(0);
    // Set last: meson_canvas_get takes a missing driver_data to mean that the provider is not
    // ready.
    dev.driver_data = &canvas;
    return {};
}

void remove(platform_device& dev)
{
    if (const auto left = std::ranges::count(dev_get_drvdata<meson_canvas>(dev)->allocated, true))
        dev_err(dev, "%ld canvases were never freed\n", left);
}

constexpr of_device_id compatibles[] = {{"vestrel,canvas"}};

constexpr platform_driver canvas_driver{
    .driver = {.name = "meson-canvas", .of_match_table = compatibles},
    .probe = probe,
    .remove = remove,
};

} // namespace

Result<meson_canvas*> meson_canvas_get(device& user)
{
    const NodeRef node = of_parse_phandle(user.of_node, "vestrel,canvas");
    // Without the phandle there is no provider to wait for, so this is final. A provider that has
    // not probed yet gives eprobe_defer, and the user can try again.
    if (!node)
        return Error::enodev;
    const DeviceRef provider = of_find_device_by_node(node.get());
    if (!provider || !provider->driver_data)
        return Error::eprobe_defer;
    // The table lives with the provider's driver, and the user programs it from its vsync.
    TRY(devm_device_link_add(user, *provider));
    return dev_get_drvdata<meson_canvas>(*provider);
}

Result<u8> meson_canvas_alloc(meson_canvas& canvas)
{
    const auto lock = spin_lock_irqsave(canvas.lock);
    // Takes the lowest free id. With first_free at 254, two calls give 254 and 255 and a third
    // gives enodev.
    for (size_t id = canvas.first_free; id < canvas.allocated.size(); ++id) {
        if (!std::exchange(canvas.allocated[id], true))
            return static_cast<u8>(id);
    }
    return Error::enodev;
}

// Freeing an id twice logs an error and changes nothing. The table entry keeps its last contents.
void meson_canvas_free(meson_canvas& canvas, u8 id)
{
    const auto lock = spin_lock_irqsave(canvas.lock);
    if (check_allocated(canvas, id))
        canvas.allocated[id] = false;
}

void meson_canvas_config(meson_canvas& canvas, u8 id, const CanvasConfig& config)
{
    const RegisterWrite entry[] = {{address, config.address},
                                   {stride, config.stride},
                                   {height, config.height},
                                   {endianness, config.endianness}};

    // The lock spans both the check and the write, so the canvas cannot be freed and handed to
    // another user in between.
    const auto lock = spin_lock_irqsave(canvas.lock);
    if (check_allocated(canvas, id))
        canvas.table.at(id * entry_size).write(entry);
}

MODULE(.description = "Stand-in for the Amlogic canvas provider", .init = platform_driver_init<canvas_driver>,
       .exit = platform_driver_exit<canvas_driver>, .of_aliases = compatibles);

} // namespace vestrel::kernel
