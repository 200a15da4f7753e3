// The life of a HID device, from its transport's descriptor to the driver that gets its reports.
#include "platform/include/hid.h"

#include <algorithm>
#include <memory>

#include "base/scope_guard.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/hid/pointer.h"
#include "platform/host/machine.h"
#include "platform/include/list.h"

namespace vestrel::kernel {
namespace {

// Takes a HID device through its life and gates its reports. hid_add_device() has the transport
// parse, which must leave a descriptor behind by way of hid_parse_report(), then names and adds
// the device and binds a HidPointer to it. Reports reach that driver through
// hid_safe_input_report(), and only while `takes_reports` is set, under `report_lock`.
// hid_destroy_device() unbinds the driver, removes the device and drops the reference.
struct HidState : hid_device {
    std::optional<host::ReportDescriptor> descriptor;
    /// There from the adding of the device on.
    std::unique_ptr<host::HidPointer> driver;
    /// Keeps the claim from being given up while the driver has a report.
    spinlock report_lock{"hid.report_lock"};
    // Guarded by `report_lock`; set only once `driver` is in place and the input is claimed.
    bool takes_reports = false;
};

struct Numbering : host::Service {
    u32 devices_added = 0;
};

// Valid only for a device from hid_allocate_device(), which makes it a HidState.
HidState& state_of(hid_device& hid)
{
    return static_cast<HidState&>(hid);
}

void take_reports(HidState& hid, bool on)
{
    const auto locked = spin_lock_irqsave(hid.report_lock);
    hid.takes_reports = on;
}

Result<> bind_driver(HidState& hid)
{
    auto driver = std::make_unique<host::HidPointer>(hid, *hid.descriptor);
    hid.group = driver->is_multitouch() ? HID_GROUP_MULTITOUCH : HID_GROUP_GENERIC;

    TRY(hid.ll_driver->start(hid));
    // If connect() fails, this runs before `driver` is destroyed, so the transport stops first.
    ScopeGuard stop{[&] { hid.ll_driver->stop(hid); }};
    if (driver->is_wanted()) {
        TRY(driver->connect());
        hid.claimed |= HID_CLAIMED_INPUT;
    }
    stop.dismiss();

    // The driver is stored before reports are let in, so none can find the pointer null.
    hid.driver = std::move(driver);
    take_reports(hid, hid.claimed & HID_CLAIMED_INPUT);
    return {};
}

void unbind_driver(HidState& hid)
{
    // Taking the lock waits out a report in progress; after that, none can reach the driver that
    // is about to be destroyed.
    take_reports(hid, false);
    hid.driver.reset();
    hid.ll_driver->stop(hid);
    // Nothing here clears `claimed`, so it has to be zero by the time stop() returns.
    if (hid.claimed)
        host::violation("%s is still claimed after its transport has stopped", dev_name(hid.dev));
}

} // namespace

Result<HidDevice> hid_allocate_device()
{
    // The box gives up ownership: from here the device's reference count decides, and `release`
    // deletes the state.
    HidState& hid = *TRY(make_box<HidState>()).release();
    hid.dev.release = [](device& dev) { kdelete(&state_of(container_of(dev, &hid_device::dev))); };
    device_initialize(hid.dev);
    dev_set_name(hid.dev, "hid");
    return HidDevice{&hid};
}

void hid_destroy_device(hid_device* hid)
{
    // `driver` is set only by an add that succeeded; otherwise there is just the reference to
    // drop.
    if (state_of(*hid).driver) {
        unbind_driver(state_of(*hid));
        host::device_del(hid->dev);
    }
    put_device(&hid->dev);
}

Result<> hid_add_device(hid_device& added)
{
    HidState& hid = state_of(added);
    TRY(host::fault_point("hid_add_device", Error::enomem));
    if (warn_on(hid.driver != nullptr))
        return Error::ebusy;

    hid.descriptor.reset();
    hid.report_enum = {};
    TRY(hid.ll_driver->parse(hid));
    if (!hid.descriptor)
        return Error::enodev;

    // The first device added on bus 3 with vendor 0x12 and product 0x34 becomes
    // "0003:0012:0034.0001". The number is spent even if a later step fails.
    dev_set_name(hid.dev, "%04X:%04X:%04X.%04X", hid.bus, hid.vendor, hid.product,
                 ++host::service<Numbering>().devices_added);
    TRY(host::device_add(hid.dev));
    ScopeGuard remove{[&] { host::device_del(hid.dev); }};
    TRY(bind_driver(hid));
    remove.dismiss();
    return {};
}

Result<> hid_parse_report(hid_device& parsed, Bytes descriptor)
{
    HidState& hid = state_of(parsed);
    TRY(host::fault_point("hid_parse_report", Error::enomem));
    hid.descriptor = TRY(host::parse_report_descriptor(descriptor));

    // A single report with a nonzero id makes its whole type numbered.
    for (size_t type = 0; type < hid.report_enum.size(); ++type) {
        const auto& reports = hid.descriptor->reports[type];
        hid.report_enum[type] = {.numbered = std::ranges::any_of(reports, &hid_report::id),
                                 .reports = reports};
    }
    return {};
}

const host::ReportDescriptor& host::report_descriptor_of(const hid_device& hid)
{
    return static_cast<const HidState&>(hid).descriptor.value();
}

Result<> hid_safe_input_report(hid_device& reporter, HidReportType type, MutableBytes buffer, size_t size,
                               ReportContext)
{
    HidState& hid = state_of(reporter);
    if (size > buffer.size()) {
        host::violation("a HID report of %zu bytes is said to lie in a buffer of %zu", size, buffer.size());
        return Error::einval;
    }

    const auto locked = spin_lock_irqsave(hid.report_lock);
    if (!hid.takes_reports)
        return Error::enodev;
    if (size == 0)
        return Error::enodata;

    const bool numbered = hid.report_enum[std::to_underlying(type)].numbered;
    const hid_report* report = hid.descriptor->find_report(type, numbered ? buffer[0] : 0);
    const auto data = report ? slice(buffer, numbered, div_round_up(report->size, 8)) : std::nullopt;
    if (!data)
        return Error::einval;

    // What the device left out reads as zero. A numbered report of 20 bits has 3 data bytes; if
    // `size` is 3, the id and 2 of them came, and the third is cleared. `size` is at least 1 here,
    // so the subtraction cannot wrap.
    std::ranges::fill(data->subspan(std::min(size - numbered, data->size())), 0);
    if (type == HidReportType::input)
        hid.driver->report(report->id, *data);
    return {};
}

Result<> hid_driver_suspend(hid_device&)
{
    return host::fault_point("hid_driver_suspend", Error::eio);
}

Result<> hid_driver_reset_resume(hid_device& hid)
{
    TRY(host::fault_point("hid_driver_reset_resume", Error::eio));
    return state_of(hid).driver ? state_of(hid).driver->select_input_mode() : Result<>{};
}

} // namespace vestrel::kernel
