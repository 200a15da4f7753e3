// Output lines, each with one user at a time.

#include "platform/include/gpio.h"

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

struct gpio_desc {
    std::function<void(bool high)> drive;
    bool requested = false;
    bool active_low = false;
};

namespace {

constexpr u32 active_low_flag = 1;

// Keyed by the provider's node. A map does not move its entries, so the pointers handed out
// survive the arrival of other lines.
struct Gpios : host::Service {
    std::map<const device_node*, gpio_desc> lines;
};

} // namespace

Result<gpio_desc*> devm_gpiod_get(device& dev, const char* name)
{
    TRY(host::fault_point("gpiod_get", Error::enomem, name));
    const auto specifier =
        host::specifier_at(dev.of_node, host::format("%s-gpios", name).c_str(), "#gpio-cells", 0);
    if (!specifier)
        return Error::enoent;
    auto& lines = host::service<Gpios>().lines;
    // The devicetree names a provider that has not registered yet, so the probe can be tried again
    // later.
    if (!lines.contains(specifier->provider))
        return Error::eprobe_defer;

    gpio_desc& line = lines[specifier->provider];
    // Marks the line and learns its former state in one step; a refused caller leaves the mark as
    // it was.
    if (std::exchange(line.requested, true))
        return Error::ebusy;
    // The flags are in the last cell: cells of {5, 1} make the line active low, {5, 0} active
    // high.
    line.active_low = !specifier->cells.empty() && specifier->cells.back() & active_low_flag;
    host::devres_add(dev, [&line] { line.requested = false; });
    return &line;
}

Result<gpio_desc*> devm_gpiod_get_optional(device& dev, const char* name)
{
    // Only a missing description becomes a null line, which gpiod_set_value_cansleep ignores.
    // Other errors, deferral included, are passed on.
    const auto line = devm_gpiod_get(dev, name);
    return line.error() == Error::enoent ? nullptr : line;
}

void gpiod_set_value_cansleep(gpio_desc* line, bool active)
{
    host::might_sleep("gpiod_set_value_cansleep");
    if (!line)
        return;
    if (!line->requested)
        host::violation("a GPIO line is driven after it was released");
    // Logical to physical level: active on an active-low line is true != true, so it is driven
    // low.
    line->drive(active != line->active_low);
}

void host::provide_gpio(const device_node& node, std::function<void(bool)> drive)
{
    service<Gpios>().lines[&node] = {std::move(drive)};
}

} // namespace vestrel::kernel
