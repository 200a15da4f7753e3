// The HID core's one driver: it makes an input device of the mice, touchpads and touchscreens that a
// report descriptor declares, and turns their reports into events.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/host/hid/report_descriptor.h"
#include "platform/host/input/device.h"

namespace vestrel::kernel::host {

class HidPointer : Pinned {
public:
    HidPointer(hid_device&, const ReportDescriptor&);

    /// Whether the descriptor has anything that this driver knows.
    bool is_wanted() const { return !layouts_.empty(); }
    bool is_multitouch() const { return !slots_.empty(); }

    /// For a device that has been started.
    Result<> connect();
    /// A touchpad wakes up as a mouse, and reports contacts only after this.
    Result<> select_input_mode();
    /// `data` has no id, and is as long as the descriptor says.
    void report(u8 id, Bytes data);

private:
    /// A control that stands for one key or axis.
    struct Binding {
        HidControl control;
        HidUsage usage;
        u16 type;
        u16 code;
    };

    /// The controls of a Finger collection, by usage.
    using Contact = std::map<HidUsage, HidControl>;

    struct Layout {
        std::vector<Binding> bindings;
        std::map<size_t, Contact> contacts;
        std::optional<HidControl> contact_count;
    };

    struct Feature {
        u8 report_id;
        HidControl control;
    };

    struct Slot {
        std::optional<i64> contact_id;
        bool seen = false;
    };

    void add_input(const HidField&, HidUsage, HidControl);
    void add_feature(const HidField&, HidUsage, HidControl);
    std::vector<u8> blank_report(const Feature&) const;
    std::optional<i64> read_feature(const Feature&);
    void declare_bindings();
    void declare_contacts();

    i32 position(HidUsage axis, const HidControl&, Bytes data, bool relative) const;
    void report_binding(const Binding&, Bytes data);
    void report_contacts(const Layout&, Bytes data);
    void report_contact(const Contact&, i64 default_id, Bytes data);
    void end_frame();

    hid_device& hid_;
    const ReportDescriptor& descriptor_;
    /// By report id.
    std::map<u8, Layout> layouts_;
    std::optional<Feature> input_mode_;
    std::optional<Feature> contact_count_maximum_;
    bool is_touchpad_ = false;

    std::vector<Slot> slots_;
    /// A frame with more contacts than a report holds goes on in the next reports.
    i64 contacts_to_come_ = 0;
    u16 next_tracking_id_ = 0;
    OwnedInputDevice input_;
};

} // namespace vestrel::kernel::host
