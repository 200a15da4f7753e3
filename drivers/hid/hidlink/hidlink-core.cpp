// The life of a HID-over-I2C client: identifying it, making it a HID device, and letting go of it.
#include "drivers/hid/hidlink/hidlink.h"

#include <algorithm>

#include "base/scope_guard.h"
#include "drivers/hid/hidlink/power.h"
#include "drivers/hid/hidlink/quirks.h"
#include "drivers/hid/hidlink/reports.h"
#include "drivers/hid/hidlink/wire.h"
#include "platform/include/pm_wakeup.h"

namespace vestrel::kernel::hidlink {
namespace {

constexpr size_t min_buffer_size = 64;
constexpr int reset_attempts = 4;
constexpr u32 reset_retry_ms = 1000;

Result<> fetch_hid_descriptor(hidlink_device& link)
{
    const i2c_client& client = *link.client;
    if (const hidlink_desc* built_in = hidlink_get_dmi_hidlink_desc_override(client.name)) {
        dev_dbg(client, "Using a HID descriptor override\n");
        link.hdesc = *built_in;
    } else {
        dev_dbg(client, "Fetching the HID descriptor\n");
        TRY_LOG(hidlink_read_register(link, link.desc_register, mutable_bytes_of(link.hdesc)), client,
                "failed to fetch HID descriptor: %d\n", try_errno);
    }

    if (const u16 version = link.hdesc.bcdVersion; version != protocol_version) {
        dev_err(client, "unexpected HID descriptor bcdVersion (0x%04hx)\n", version);
        return Error::enodev;
    }
    if (const unsigned size = link.hdesc.wHIDDescLength; size != sizeof(hidlink_desc)) {
        dev_err(client, "weird size of HID descriptor (%u)\n", size);
        return Error::enodev;
    }
    dev_dbg(client, "HID Descriptor: %*ph\n", static_cast<int>(sizeof(hidlink_desc)), &link.hdesc);
    return {};
}

Result<> reset_with_retries(hidlink_device& link)
{
    const auto resetting = mutex_lock(link.reset_lock);
    Result<> reset;
    for (int attempt = 0; attempt < reset_attempts; ++attempt) {
        reset = hidlink_start_hwreset(link);
        if (reset)
            reset = hidlink_finish_hwreset(link);
        else
            msleep(reset_retry_ms);
        if (reset)
            break;
    }
    return reset;
}

Result<> parse_report_descriptor(hidlink_device& link, Bytes descriptor)
{
    dev_dbg(*link.client, "Report Descriptor: %*ph\n", static_cast<int>(descriptor.size()),
            descriptor.data());
    const Result<> parsed = hid_parse_report(*link.hid, descriptor);
    if (!parsed)
        pr_debug("%s: parsing report descriptor failed\n", __FILE__);
    return parsed;
}

Result<> hidlink_parse(hid_device& hid)
{
    hidlink_device& link = link_of(hid);
    const i2c_client& client = *link.client;
    dev_dbg(client, "entering %s\n", __func__);

    const unsigned size = link.hdesc.wReportDescLength;
    if (size == 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        pr_debug("%s: weird size of report descriptor (%u)\n", __FILE__, size);
        return Error::einval;
    }
    TRY(reset_with_retries(link));

    if (const auto built_in = hidlink_get_dmi_hid_report_desc_override(client.name)) {
        dev_dbg(client, "Using a HID report descriptor override\n");
        return parse_report_descriptor(link, *built_in);
    }
    const auto descriptor = TRY(Array<u8>::allocate(size));
    dev_dbg(client, "asking HID report descriptor\n");
    TRY_LOG(hidlink_read_register(link, link.hdesc.wReportDescRegister, descriptor.span()), client,
            "reading report descriptor failed\n");
    return parse_report_descriptor(link, descriptor.span());
}

size_t buffer_size_for(const hid_device& hid)
{
    size_t size = min_buffer_size;
    for (const hid_report_enum& of_type : hid.report_enum) {
        for (const hid_report& report : of_type.reports)
            size = std::max(size, length_field_size + of_type.numbered + div_round_up(report.size, 8));
    }
    return size;
}

Result<> hidlink_start(hid_device& hid)
{
    hidlink_device& link = link_of(hid);
    const size_t needed = buffer_size_for(hid);
    if (needed <= link.bufsize)
        return {};

    disable_irq(link.client->irq);
    const Result<> grown = hidlink_alloc_buffers(link, needed);
    enable_irq(link.client->irq);
    return grown;
}

void hidlink_stop(hid_device& hid)
{
    hid.claimed = 0;
}

Result<> hidlink_open(hid_device& hid)
{
    link_of(hid).flags.set(HIDLINK_STARTED);
    return {};
}

void hidlink_close(hid_device& hid)
{
    link_of(hid).flags.clear(HIDLINK_STARTED);
}

constexpr hid_ll_driver hidlink_ll_driver{
    .start = hidlink_start,
    .stop = hidlink_stop,
    .open = hidlink_open,
    .close = hidlink_close,
    .parse = hidlink_parse,
    .raw_request = hidlink_raw_request,
    .output_report = hidlink_output_report,
};

Result<> check_interrupt(const i2c_client& client)
{
    if (client.irq > 0)
        return {};
    if (client.irq == 0) {
        dev_err(client, "HID over i2c has not been provided an Int IRQ\n");
        return Error::einval;
    }
    const auto error = static_cast<Error>(client.irq);
    if (error != Error::eprobe_defer)
        dev_err(client, "HID over i2c doesn't have a valid IRQ\n");
    return error;
}

/// It stays disabled until the HID device is registered.
Result<> request_interrupt(hidlink_device& link)
{
    const i2c_client& client = *link.client;
    dev_dbg(client, "Requesting IRQ: %d\n", client.irq);

    const u32 trigger = irq_get_trigger_type(client.irq) ? 0 : IRQF_TRIGGER_LOW;
    const Result<> requested =
        request_threaded_irq(client.irq, {.thread = hidlink_irq,
                                          .flags = trigger | IRQF_ONESHOT | IRQF_NO_AUTOEN,
                                          .name = client.name,
                                          .cookie = &link});
    if (!requested) {
        dev_warn(client, "Could not register for %s interrupt, irq = %d, ret = %d\n", client.name, client.irq,
                 errno_of(requested.error()));
    }
    return requested;
}

Result<HidDevice> allocate_hid_device(i2c_client& client, u32 quirks)
{
    HidDevice hid = TRY(hid_allocate_device());
    hid->driver_data = &client;
    hid->dev.parent = &client;
    hid->ll_driver = &hidlink_ll_driver;
    hid->bus = BUS_I2C;
    hid->initial_quirks = quirks;
    return hid;
}

Result<> request_interrupt_then(hidlink_device& link, Result<> (*last_step)(hidlink_device&))
{
    TRY(request_interrupt(link));
    ScopeGuard free_interrupt{[&] { free_irq(link.client->irq, &link); }};
    TRY(last_step(link));
    free_interrupt.dismiss();
    return {};
}

Result<> bring_up_now(hidlink_device& link)
{
    TRY(hidlink_core_power_up(link));
    ScopeGuard power_down{[&] { hidlink_core_power_down(link); }};
    TRY(__hidlink_core_probe(link));
    TRY(request_interrupt_then(link, hidlink_core_register_hid));
    power_down.dismiss();
    return {};
}

} // namespace

Result<> __hidlink_core_probe(hidlink_device& link)
{
    const i2c_client& client = *link.client;
    if (const Result<> answered = hidlink_probe_address(client); !answered) {
        dev_dbg(client, "nothing at this address: %d\n", errno_of(answered.error()));
        return Error::enxio;
    }
    if (!fetch_hid_descriptor(link)) {
        dev_err(client, "Failed to fetch the HID Descriptor\n");
        return Error::enodev;
    }

    hid_device& hid = *link.hid;
    hid.version = link.hdesc.bcdVersion;
    hid.vendor = link.hdesc.wVendorID;
    hid.product = link.hdesc.wProductID;
    hid.initial_quirks |= hidlink_get_dmi_quirks(hid.vendor, hid.product);
    scnprintf(hid.name, "%s %04X:%04X", client.name, hid.vendor, hid.product);
    scnprintf(hid.phys, "%s", dev_name(client));
    link.quirks = hidlink_lookup_quirks(hid.vendor, hid.product);
    return {};
}

Result<> hidlink_core_register_hid(hidlink_device& link)
{
    enable_irq(link.client->irq);
    ScopeGuard disable_interrupt{[&] { disable_irq(link.client->irq); }};

    if (const Result<> added = hid_add_device(*link.hid); !added) {
        if (added.error() != Error::enodev)
            dev_err(*link.client, "can't add hid device: %d\n", errno_of(added.error()));
        return added;
    }
    link.hid_added = true;

    if (link.quirks & HIDLINK_Q_POWER_ON_AFTER_ADD)
        TRY(hidlink_set_power(link, PowerState::on));
    disable_interrupt.dismiss();
    return {};
}

Result<> hidlink_core_probe(i2c_client& client, hidlink_ops& ops, u16 descriptor_register, u32 quirks)
{
    pr_debug("%s: HID probe called for i2c 0x%02x\n", __FILE__, client.addr);
    TRY(check_interrupt(client));

    hidlink_device& link = *TRY(devm_new<hidlink_device>(client));
    client.driver_data = &link;
    link.ops = &ops;
    link.client = &client;
    link.desc_register = descriptor_register;
    link.is_panel_follower = drm_is_panel_follower(client);

    // How long the reports are shows only in the report descriptor, and reading that takes buffers.
    TRY(hidlink_alloc_buffers(link, min_buffer_size));
    ScopeGuard free_buffers{[&] { hidlink_free_buffers(link); }};
    device_enable_async_suspend(client);

    HidDevice hid = TRY(allocate_hid_device(client, quirks));
    link.hid = hid.get();
    TRY(link.is_panel_follower ? request_interrupt_then(link, hidlink_core_follow_panel)
                               : bring_up_now(link));

    hid.release();
    free_buffers.dismiss();
    return {};
}

void hidlink_core_remove(i2c_client& client)
{
    hidlink_device& link = link_of(client);
    if (link.is_panel_follower)
        drm_panel_remove_follower(link.panel_follower);
    else
        std::ignore = hidlink_core_suspend(link, Poweroff::forced);

    hid_destroy_device(link.hid);
    free_irq(client.irq, &link);
    hidlink_free_buffers(link);
}

void hidlink_core_shutdown(i2c_client& client)
{
    hidlink_device& link = link_of(client);
    std::ignore = hidlink_set_power(link, PowerState::sleep);
    free_irq(client.irq, &link);
    if (link.ops->shutdown_tail)
        link.ops->shutdown_tail(*link.ops);
}

MODULE(.description = "HID over I2C core driver");

} // namespace vestrel::kernel::hidlink
