// The MIPI DSI bus: hosts and their peripherals as devices, and commands as packets.
#include "platform/include/mipi_dsi.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

namespace {

constexpr u8 max_channel = 3;

namespace dcs {
constexpr u8 enter_sleep_mode = 0x10;
constexpr u8 exit_sleep_mode = 0x11;
constexpr u8 set_display_off = 0x28;
constexpr u8 set_display_on = 0x29;
} // namespace dcs

// A host has an entry from registration on, even with no peripherals; that entry is what makes it
// findable by node. The pointers in the lists own nothing.
struct DsiBus : host::Service {
    void check_released() override
    {
        if (!peripherals.empty())
            host::violation("a DSI host was never unregistered");
    }

    /// Of each host that is registered.
    std::map<mipi_dsi_host*, std::vector<mipi_dsi_device*>> peripherals;
};

const mipi_dsi_driver& driver_of(const device& dev)
{
    return host::record_of<mipi_dsi_driver>(*dev.driver);
}

constexpr bus_type dsi_bus{
    .name = "mipi-dsi",
    .match =
        [](const device& dev, const device_driver& driver) {
            return of_match_node(driver.of_match_table, dev.of_node) != nullptr;
        },
    .probe = [](device& dev) { return driver_of(dev).probe(static_cast<mipi_dsi_device&>(dev)); },
    .remove =
        [](device& dev) {
            // A driver may leave out remove, but probe is called unconditionally.
            if (const auto remove = driver_of(dev).remove)
                remove(static_cast<mipi_dsi_device&>(dev));
        },
    .shutdown = [](device&) {},
};

void detach(mipi_dsi_device& dsi)
{
    // The flag is cleared before the call, so the host hears of a detach once, although both the
    // removal of the peripheral and the release of its attachment come here. The second caller
    // doesn't touch `host`, which may be null by then.
    if (std::exchange(dsi.attached, false))
        std::ignore = dsi.host->ops->detach(*dsi.host, dsi);
}

Result<DeviceRef> add_peripheral(mipi_dsi_host& dsi_host, const mipi_dsi_device_info& info)
{
    if (info.channel > max_channel)
        return Error::einval;
    // From here on the reference count owns the memory. `held` takes over the first reference, so
    // an early return below frees the device through its release callback, which therefore has to
    // be set before any of them.
    auto& dsi = *std::make_unique<mipi_dsi_device>().release();
    device_initialize(dsi);
    DeviceRef held{&dsi};
    dsi.release = [](device& dev) {
        const std::unique_ptr<mipi_dsi_device> last{static_cast<mipi_dsi_device*>(&dev)};
    };
    dsi.parent = dsi_host.dev;
    dsi.of_node = info.node;
    dsi.bus = &dsi_bus;
    dsi.host = &dsi_host;
    dsi.channel = info.channel;
    std::ranges::copy(info.type, dsi.name);
    // The name is made of host and channel, such as "dsi0.2", so a second peripheral on the same
    // channel is caught by the search below.
    dev_set_name(dsi, "%s.%d", dev_name(*dsi_host.dev), info.channel);

    if (host::find_device(dev_name(dsi)))
        return Error::eexist;
    TRY(host::device_add(dsi));
    host::service<DsiBus>().peripherals[&dsi_host].push_back(&dsi);
    return held;
}

/// The type is the node's first compatible without its vendor, as far as it fits.
mipi_dsi_device_info describe_child(device_node& node, u32 channel)
{
    // Capped at 4, one past the last channel, so that add_peripheral refuses it. A plain narrowing
    // to u8 would turn 256 into the valid channel 0.
    mipi_dsi_device_info info{
        .type = "", .channel = static_cast<u8>(std::min<u32>(channel, max_channel + 1)), .node = &node};
    const std::string_view compatible = of_property_read_string(&node, "compatible").value_or("");
    // "vendor,panel" becomes "panel". Without a comma, find() returns npos, and adding 1 wraps to
    // 0, which keeps the whole string. The last byte of the array is never written and stays the
    // terminating null.
    compatible.substr(compatible.find(',') + 1).copy(info.type, sizeof info.type - 1);
    return info;
}

/// Its host and whoever registered it may each come to remove it.
void remove_peripheral(mipi_dsi_device& dsi)
{
    // A null host marks a peripheral that was already removed, so whoever comes second does
    // nothing.
    if (!dsi.host)
        return;
    // The steps after device_del still use the peripheral, so a reference is held in case that
    // call drops the last other one.
    const DeviceRef held = get_device(dsi);
    host::device_del(dsi);
    detach(dsi);
    std::erase(host::service<DsiBus>().peripherals[dsi.host], &dsi);
    // Cleared last, since both detach and the lookup of the list need it.
    dsi.host = nullptr;
}

/// Has `action` run when the driver lets go of `owner`, and keeps the peripheral's memory until then.
void at_release(device& owner, mipi_dsi_device& dsi, void (*action)(mipi_dsi_device&))
{
    // Leaves one reference without an owner; the put_device below gives it back once the action
    // has run.
    get_device(dsi).release();
    host::devres_add(owner, [&dsi, action] {
        action(dsi);
        put_device(&dsi);
    });
}

Result<> send(mipi_dsi_device& dsi, u8 type, Bytes payload)
{
    host::might_sleep("a DSI transfer");
    TRY(host::unnumbered_fault_point("mipi_dsi_transfer", Error::eio, dev_name(dsi)));
    // A peripheral can outlive its removal through references, and then has nowhere to send to.
    if (!dsi.host)
        return Error::enodev;
    const mipi_dsi_msg message{
        .channel = dsi.channel,
        .type = type,
        .low_power = (dsi.mode_flags & MIPI_DSI_MODE_LPM) != 0,
        .tx = payload,
    };
    TRY(dsi.host->ops->transfer(*dsi.host, message));
    return {};
}

void send_next(mipi_dsi_multi_context& context, u8 type, Bytes payload)
{
    // After the first failure the remaining commands of the sequence are skipped. A caller can
    // issue them all and look at the result once, and it still holds the first error.
    if (!context.result)
        return;
    context.result = send(context.dsi, type, payload);
    if (!context.result)
        dev_err(context.dsi, "sending %*ph failed: %d\n", static_cast<int>(payload.size()),
                static_cast<const void*>(payload.data()), errno_of(context.result.error()));
}

void send_command(mipi_dsi_multi_context& context, u8 command)
{
    // The payload points at this function's own parameter, so it is valid only until the transfer
    // returns.
    send_next(context, MIPI_DSI_DCS_SHORT_WRITE, {&command, 1});
}

} // namespace

Result<> mipi_dsi_host_register(mipi_dsi_host& dsi_host)
{
    TRY(host::fault_point("mipi_dsi_host_register", Error::enomem, dev_name(*dsi_host.dev)));
    // Creates the empty entry, which registers the host even if no child follows.
    host::service<DsiBus>().peripherals[&dsi_host];
    for (device_node* child : of_children(dsi_host.dev->of_node)) {
        const Result<u32> channel = of_property_read_u32(child, "reg");
        if (!channel || !of_device_is_available(child) || !of_property_present(child, "compatible"))
            continue;
        // A child that can't be added is logged and passed over; the host and its other children
        // stay registered.
        if (const auto added = add_peripheral(dsi_host, describe_child(*child, *channel)); !added)
            dev_err(*dsi_host.dev, "failed to add %s: %d\n", child->path.c_str(), errno_of(added.error()));
    }
    return {};
}

void mipi_dsi_host_unregister(mipi_dsi_host& dsi_host)
{
    auto& peripherals = host::service<DsiBus>().peripherals;
    // Each removal takes the peripheral off this list, so the last one is looked up afresh until
    // none is left, newest first.
    while (!peripherals[&dsi_host].empty())
        remove_peripheral(*peripherals[&dsi_host].back());
    peripherals.erase(&dsi_host);
}

mipi_dsi_host* of_find_mipi_dsi_host_by_node(const device_node* node)
{
    for (const auto& [dsi_host, peripherals] : host::service<DsiBus>().peripherals) {
        if (dsi_host->dev->of_node == node)
            return dsi_host;
    }
    return nullptr;
}

Result<mipi_dsi_device*> devm_mipi_dsi_device_register_full(device& owner, mipi_dsi_host& dsi_host,
                                                            const mipi_dsi_device_info& info)
{
    TRY(host::fault_point("mipi_dsi_device_register_full", Error::enomem, info.type));
    const DeviceRef added = TRY(add_peripheral(dsi_host, info));
    auto& dsi = static_cast<mipi_dsi_device&>(*added);
    // If the host is unregistered before the owner lets go, this later call finds no host and does
    // nothing more.
    at_release(owner, dsi, remove_peripheral);
    return &dsi;
}

Result<> devm_mipi_dsi_attach(device& owner, mipi_dsi_device& dsi)
{
    TRY(host::fault_point("mipi_dsi_attach", Error::eio, dev_name(dsi)));
    TRY(dsi.host->ops->attach(*dsi.host, dsi));
    // Set only after the host has accepted, so a failed attach is never followed by a detach.
    dsi.attached = true;
    at_release(owner, dsi, detach);
    return {};
}

Result<> mipi_dsi_driver_register_full(const mipi_dsi_driver& driver)
{
    return host::driver_register(dsi_bus, driver.driver);
}

void mipi_dsi_driver_unregister(const mipi_dsi_driver& driver)
{
    host::driver_unregister(driver.driver);
}

void mipi_dsi_generic_write_multi(mipi_dsi_multi_context& context, Bytes payload)
{
    constexpr u8 by_length[] = {MIPI_DSI_GENERIC_SHORT_WRITE_0_PARAM, MIPI_DSI_GENERIC_SHORT_WRITE_1_PARAM,
                                MIPI_DSI_GENERIC_SHORT_WRITE_2_PARAM, MIPI_DSI_GENERIC_LONG_WRITE};
    // The length is the index, capped at the last entry: 0, 1 and 2 bytes go as short writes, and
    // 3 or more, say 7, as a long write.
    send_next(context, by_length[std::min(payload.size(), std::size(by_length) - 1)], payload);
}

void mipi_dsi_dcs_exit_sleep_mode_multi(mipi_dsi_multi_context& context)
{
    send_command(context, dcs::exit_sleep_mode);
}

void mipi_dsi_dcs_enter_sleep_mode_multi(mipi_dsi_multi_context& context)
{
    send_command(context, dcs::enter_sleep_mode);
}

void mipi_dsi_dcs_set_display_on_multi(mipi_dsi_multi_context& context)
{
    send_command(context, dcs::set_display_on);
}

void mipi_dsi_dcs_set_display_off_multi(mipi_dsi_multi_context& context)
{
    send_command(context, dcs::set_display_off);
}

} // namespace vestrel::kernel
