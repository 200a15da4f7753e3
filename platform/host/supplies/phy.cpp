// Generic PHYs: the counts of their users, in front of the providers that the board gives.
#include "platform/include/phy.h"

#include <map>

#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"
#include "platform/host/video/video.h"

namespace vestrel::kernel {

// Shared by all consumers of the PHY: devm_phy_get gives each the same pointer, so the counts are
// sums over them. The provider is not owned and must outlive the entry.
struct phy {
    std::string name;
    host::PhyProvider* provider;
    int init_count = 0;
    int power_count = 0;
};

namespace {

struct Phys : host::Service {
    void check_released() override
    {
        for (const auto& [node, entry] : provided) {
            // Negative counts are reported too: a phy_power_off without its phy_power_on leaves
            // -1.
            if (entry.init_count || entry.power_count)
                host::violation("the PHY %s is left with init count %d and power count %d",
                                entry.name.c_str(), entry.init_count, entry.power_count);
        }
    }

    std::map<const device_node*, phy> provided;
};

// The opening calls run this before they touch a count, so an injected failure changes nothing and
// needs no undoing.
Result<> begin_call(const char* call, const phy& target)
{
    host::might_sleep(call);
    return host::fault_point(call, Error::eio, target.name);
}

} // namespace

void host::provide_phy(const device_node& node, PhyProvider& provider)
{
    // emplace leaves an existing entry alone, with its counts and the pointers to it.
    service<Phys>().provided.emplace(&node, phy{node.name, &provider});
}

Result<phy*> devm_phy_get(device& dev, const char* name)
{
    TRY(host::fault_point("phy_get", Error::enomem, name));
    const auto specifier = host::specifier_named(dev.of_node, "phys", "#phy-cells", "phy-names", name);
    // A provider that is absent or disabled will not appear later, hence enodev; one that is
    // merely not registered yet defers the probe below.
    if (!specifier || !of_device_is_available(specifier->provider))
        return Error::enodev;
    auto& provided = host::service<Phys>().provided;
    const auto found = provided.find(specifier->provider);
    if (found == provided.end())
        return Error::eprobe_defer;
    return &found->second;
}

Result<> phy_init(phy* target)
{
    TRY(begin_call("phy_init", *target));
    // With two consumers the count goes 1, 2, and the provider hears of the first alone.
    if (++target->init_count == 1)
        target->provider->set_initialised(true);
    return {};
}

Result<> phy_exit(phy* target)
{
    // The count is checked before it is lowered, so an exit too many is reported and leaves it at
    // 0.
    if (target->init_count == 0)
        host::violation("the PHY %s is exited but was not initialised", target->name.c_str());
    else if (--target->init_count == 0)
        target->provider->set_initialised(false);
    // The fault comes after the work: an exit that reports an error has still given its count
    // back, so the caller must not repeat it. phy_power_off does the same.
    return begin_call("phy_exit", *target);
}

Result<> phy_power_on(phy* target)
{
    TRY(begin_call("phy_power_on", *target));
    if (++target->power_count == 1)
        target->provider->set_powered(true);
    return {};
}

Result<> phy_power_off(phy* target)
{
    // From 2 to 1 the PHY stays powered for the other user; from 1 to 0 it goes off.
    if (--target->power_count == 0)
        target->provider->set_powered(false);
    return begin_call("phy_power_off", *target);
}

Result<> phy_set_mode(phy* target, PhyMode mode)
{
    TRY(begin_call("phy_set_mode", *target));
    target->provider->set_mode(mode);
    return {};
}

Result<> phy_configure(phy* target, const phy_configure_opts& options)
{
    TRY(begin_call("phy_configure", *target));
    target->provider->configure(options);
    return {};
}

Result<phy_configure_opts_mipi_dphy> phy_mipi_dphy_get_default_config(u64 pixel_clock_hz, u32 bpp, u32 lanes)
{
    if (lanes == 0)
        return Error::einval;
    // Bits per second on each lane, rounded down: 297000000 Hz * 24 / 4 is 1782000000. The
    // product, 7128000000, would not fit 32 bits, so the clock has to be a u64.
    return phy_configure_opts_mipi_dphy{pixel_clock_hz * bpp / lanes, static_cast<u8>(lanes)};
}

} // namespace vestrel::kernel
