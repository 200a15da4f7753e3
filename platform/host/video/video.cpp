// What the boot leaves to display drivers.
#include "platform/host/video/video.h"

#include <map>

#include "platform/host/faults.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {

namespace {

constexpr u64 firmware_framebuffer_address = 0x7f00'0000;

struct BootVideo : host::Service {
    void check_released() override
    {
        if (!claims.empty())
            host::violation("a region of reserved memory was never released");
    }

    bool firmware_drivers_only = false;
    bool firmware_framebuffer = true;
    // A device can hold one region at a time, and every claim has to be gone by the release check.
    std::map<const device*, const device_node*> claims;
};

} // namespace

void host::allow_only_firmware_video_drivers()
{
    service<BootVideo>().firmware_drivers_only = true;
}

bool host::firmware_framebuffer_present()
{
    return service<BootVideo>().firmware_framebuffer;
}

bool video_firmware_drivers_only()
{
    return host::service<BootVideo>().firmware_drivers_only;
}

Result<> aperture_remove_conflicting_devices(u64 base, u64 size, const char* name)
{
    TRY(host::fault_point("aperture_remove_conflicting_devices", Error::ebusy, name));
    // Compares the distance instead of base + size, which could overflow. From 0x7000'0000 the
    // distance is 0x0f00'0000, so a size of 0x1000'0000 covers the framebuffer's first byte, while
    // 0x0f00'0000 ends just before it.
    if (base <= firmware_framebuffer_address && firmware_framebuffer_address - base < size)
        host::service<BootVideo>().firmware_framebuffer = false;
    return {};
}

Result<> of_reserved_mem_device_init_by_idx(device& dev, const device_node* node, size_t index)
{
    TRY(host::fault_point("of_reserved_mem_device_init_by_idx", Error::enomem, dev_name(dev)));
    const NodeRef region = of_parse_phandle(node, "memory-region", index);
    if (!of_device_is_available(region.get()))
        return Error::enodev;
    // Either property will do: a region needs a fixed place or at least a size.
    if (!of_property_present(region.get(), "reg") && !of_property_present(region.get(), "size"))
        return Error::einval;
    // emplace leaves an existing claim untouched, so a second one for the same device is ebusy
    // until the first is released.
    return host::service<BootVideo>().claims.emplace(&dev, region.get()).second ? Error::none : Error::ebusy;
}

void of_reserved_mem_device_release(device& dev)
{
    // Does nothing for a device without a claim.
    host::service<BootVideo>().claims.erase(&dev);
}

} // namespace vestrel::kernel
