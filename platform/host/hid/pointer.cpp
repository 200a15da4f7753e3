// From usages to keys, axes and contact slots.
#include "platform/host/hid/pointer.h"

#include <algorithm>

namespace vestrel::kernel::host {
namespace {

/// From the HID Usage Tables.
namespace usage {
// Turns a report descriptor into an input device, and its reports into events. The constructor
// sorts the descriptor's controls into one layout per report id, with plain bindings apart from
// finger contacts, and connect() declares them all before it registers the device. After that
// report() decodes data by the layout of its id, under the input device's `event_lock`. Contacts
// keep their slot from frame to frame through `slots_`, and `contacts_to_come_` carries a frame
// over several reports until end_frame() closes it.
constexpr HidUsage x = 0x0001'0030;
constexpr HidUsage y = 0x0001'0031;
constexpr HidUsage wheel = 0x0001'0038;
// The upper 16 bits are the usage page and the lower 16 the usage in it, so this range is buttons
// 1 to 8 of page 9.
constexpr HidUsage first_button = 0x0009'0001;
constexpr HidUsage last_button = 0x0009'0008;
constexpr HidUsage touch_pad = 0x000d'0005;
constexpr HidUsage finger = 0x000d'0022;
constexpr HidUsage tip_switch = 0x000d'0042;
constexpr HidUsage confidence = 0x000d'0047;
constexpr HidUsage contact_identifier = 0x000d'0051;
constexpr HidUsage input_mode = 0x000d'0052;
constexpr HidUsage contact_count = 0x000d'0054;
constexpr HidUsage contact_count_maximum = 0x000d'0055;
} // namespace usage

constexpr u32 touchscreen_mode = 2;
constexpr u32 touchpad_mode = 3;

/// A longer field is bulk data, and holds no controls.
constexpr u32 max_controls_in_field = 64;
// With all of these taken, report_contact() drops any further contact.
constexpr i64 max_slots = 32;
/// Readers size their buffers by the hint, which a descriptor must not be able to blow up.
constexpr u32 max_events_from_bindings = 64;
// Slot, tracking id, X and Y, as report_contact() sends them for a new contact.
constexpr u32 events_per_contact = 4;
// BTN_TOUCH, ABS_X and ABS_Y, as end_frame() sends them.
constexpr u32 events_for_pointer = 3;

struct Meaning {
    u16 type;
    u16 code;
};

// Buttons map by their distance from the first: 0x0009'0002 gives BTN_LEFT + 1. A usage without a
// meaning here gets no binding, and a wheel is relative whatever the field says.
std::optional<Meaning> meaning_of(HidUsage usage, bool relative)
{
    if (usage >= usage::first_button && usage <= usage::last_button)
        return Meaning{EV_KEY, static_cast<u16>(BTN_LEFT + usage - usage::first_button)};
    switch (usage) {
    case usage::tip_switch:
        return Meaning{EV_KEY, BTN_TOUCH};
    case usage::x:
        return relative ? Meaning{EV_REL, REL_X} : Meaning{EV_ABS, ABS_X};
    case usage::y:
        return relative ? Meaning{EV_REL, REL_Y} : Meaning{EV_ABS, ABS_Y};
    case usage::wheel:
        return Meaning{EV_REL, REL_WHEEL};
    default:
        return std::nullopt;
    }
}

// The same control feeds two codes: one for the contact's own slot, and one for the plain pointer
// that follows a single contact.
struct ContactAxis {
    HidUsage usage;
    u16 slot_code;
    u16 pointer_code;
};

constexpr ContactAxis contact_axes[] = {{usage::x, ABS_MT_POSITION_X, ABS_X},
                                        {usage::y, ABS_MT_POSITION_Y, ABS_Y}};

void enable_axis(InputDevice& input, u16 code, const HidControl& control)
{
    input.enable_axis(code, static_cast<i32>(control.logical.minimum),
                      static_cast<i32>(control.logical.maximum), control.resolution);
}

} // namespace

// Keeps a reference to `descriptor`, which must outlive this object. Array fields and those wider
// than 32 bits are skipped. A field of three 1-bit controls at offset 8 yields controls at 8, 9
// and 10.
HidPointer::HidPointer(hid_device& hid, const ReportDescriptor& descriptor)
    : hid_(hid), descriptor_(descriptor)
{
    for (const HidField& field : descriptor.fields) {
        if (!field.variable || field.size == 0 || field.size > 32 || field.count > max_controls_in_field)
            continue;
        for (u32 index = 0; index < field.count; ++index) {
            const HidControl control{field.offset + index * field.size, field.size, field.logical,
                                     field.resolution()};
            if (field.type == HidReportType::input && !field.constant)
                add_input(field, field.usage(index), control);
            else if (field.type == HidReportType::feature)
                add_feature(field, field.usage(index), control);
        }
    }
    // Grows to the largest number of contacts in any one layout, up to `max_slots`: layouts with 2
    // and 5 give 5 slots. Without fingers it stays empty, which is how is_multitouch() tells a
    // mouse.
    for (const auto& [id, layout] : layouts_)
        slots_.resize(std::clamp<size_t>(layout.contacts.size(), slots_.size(), max_slots));
}

void HidPointer::add_input(const HidField& field, HidUsage usage, HidControl control)
{
    // Fingers are looked for first, since X, Y and the tip switch also have a plain meaning and
    // would otherwise become pointer bindings. Within a finger, the first control of a usage is
    // kept.
    if (const auto finger = descriptor_.enclosing(field, usage::finger)) {
        layouts_[field.report_id].contacts[*finger].emplace(usage, control);
        is_touchpad_ |= descriptor_.enclosing(field, usage::touch_pad).has_value();
    } else if (usage == usage::contact_count) {
        layouts_[field.report_id].contact_count = control;
    } else if (const auto meaning = meaning_of(usage, field.relative)) {
        layouts_[field.report_id].bindings.push_back({control, usage, meaning->type, meaning->code});
    }
}

void HidPointer::add_feature(const HidField& field, HidUsage usage, HidControl control)
{
    if (usage == usage::input_mode)
        input_mode_ = Feature{field.report_id, control};
    else if (usage == usage::contact_count_maximum)
        contact_count_maximum_ = Feature{field.report_id, control};
}

// The id byte is there even when the id is 0, and the rest starts as zeros: a report of 12 bits
// takes 1 + 2 bytes. Controls are therefore read and written from the second byte on.
std::vector<u8> HidPointer::blank_report(const Feature& feature) const
{
    const hid_report& report = *descriptor_.find_report(HidReportType::feature, feature.report_id);
    std::vector<u8> buffer(1 + div_round_up(report.size, 8));
    buffer[0] = report.id;
    return buffer;
}

std::optional<i64> HidPointer::read_feature(const Feature& feature)
{
    auto buffer = blank_report(feature);
    const auto length = hid_.ll_driver->raw_request(hid_, feature.report_id, buffer, HidReportType::feature,
                                                    HidRequest::get_report);
    // A short answer counts as none. So does an error, which reads as 0 and never equals a buffer
    // that holds at least the id.
    if (length.value_or(0) != buffer.size())
        return std::nullopt;
    return feature.control.read(Bytes{buffer}.subspan(1));
}

Result<> HidPointer::select_input_mode()
{
    if (!input_mode_ || !is_multitouch())
        return {};
    auto buffer = blank_report(*input_mode_);
    input_mode_->control.write(MutableBytes{buffer}.subspan(1),
                               is_touchpad_ ? touchpad_mode : touchscreen_mode);
    TRY(hid_.ll_driver->raw_request(hid_, input_mode_->report_id, buffer, HidReportType::feature,
                                    HidRequest::set_report));
    return {};
}

void HidPointer::declare_bindings()
{
    for (const auto& [id, layout] : layouts_) {
        for (const Binding& binding : layout.bindings) {
            if (binding.type == EV_KEY)
                input_->map_key({binding.usage, binding.code});
            else if (binding.type == EV_ABS)
                enable_axis(*input_, binding.code, binding.control);
            else
                input_->enable(binding.type, binding.code);
        }
        // The largest layout decides, not the sum: 3 and 5 bindings raise a smaller hint to 5.
        u32& hint = input_->hint_events_per_packet;
        hint = std::clamp<u32>(layout.bindings.size(), hint, max_events_from_bindings);
    }
}

void HidPointer::declare_contacts()
{
    // Without an answer, one report's worth of contacts has to do.
    if (const auto maximum = contact_count_maximum_ ? read_feature(*contact_count_maximum_) : std::nullopt)
        slots_.resize(std::clamp<i64>(*maximum, std::ssize(slots_), max_slots));

    input_->enable_slots(slots_.size());
    input_->enable(EV_KEY, BTN_TOUCH);
    assign_bit(input_->propbit, is_touchpad_ ? INPUT_PROP_POINTER : INPUT_PROP_DIRECT, true);
    // Counted from the final number of slots, so it has to come after the resize: 10 slots add 43
    // events.
    input_->hint_events_per_packet += slots_.size() * events_per_contact + events_for_pointer;

    for (const auto& [id, layout] : layouts_) {
        for (const auto& [collection, contact] : layout.contacts) {
            for (const ContactAxis& axis : contact_axes) {
                if (const auto found = contact.find(axis.usage); found != contact.end()) {
                    enable_axis(*input_, axis.slot_code, found->second);
                    enable_axis(*input_, axis.pointer_code, found->second);
                }
            }
        }
    }
}

Result<> HidPointer::connect()
{
    input_ = TRY(input_allocate_device());
    input_->parent = &hid_.dev;
    input_->name = hid_.name.data();
    input_->phys = hid_.phys.data();
    input_->id = {hid_.bus, hid_.vendor, hid_.product, hid_.version};
    // The callbacks hold `this`, so the object must stay in place for as long as the input device
    // exists.
    input_->on_open = [this] { return hid_.ll_driver->open(hid_); };
    input_->on_close = [this] { hid_.ll_driver->close(hid_); };

    // Bindings go before contacts. declare_bindings() clamps with the hint as lower bound, which
    // must not exceed 64, and declare_contacts() can add up to 32 * 4 + 3 = 131 to it.
    declare_bindings();
    if (is_multitouch())
        declare_contacts();
    // A device that refuses is still a mouse.
    std::ignore = select_input_mode();
    // Registered last, once all keys, axes and slots have been declared.
    return input_register_device(*input_);
}

i32 HidPointer::position(HidUsage axis, const HidControl& control, Bytes data, bool relative) const
{
    const u32 inverting_quirk = axis == usage::x   ? HID_QUIRK_X_INVERT
                                : axis == usage::y ? HID_QUIRK_Y_INVERT
                                                   : 0;
    // An inverted absolute axis is mirrored within its logical range, so 100 in 0 to 4095 becomes
    // 3995; a relative one only changes sign. Other usages have a quirk mask of 0, which never
    // matches.
    i64 value = control.read(data);
    if (hid_.initial_quirks & inverting_quirk)
        value = relative ? -value : control.logical.minimum + control.logical.maximum - value;
    return static_cast<i32>(value);
}

void HidPointer::report_binding(const Binding& binding, Bytes data)
{
    if (binding.type != EV_KEY) {
        const i32 value = position(binding.usage, binding.control, data, binding.type == EV_REL);
        return input_->report_locked({binding.type, binding.code, value});
    }
    // The code comes from the keymap, not from the binding. The search has no case for a missing
    // entry: it relies on declare_bindings() having mapped this usage.
    const u16 keycode = std::ranges::find(input_->keymap, binding.usage, &KeyMapping::scancode)->keycode;
    input_->report_locked({EV_KEY, keycode, binding.control.read(data) != 0});
}

// Finds or takes a slot for one contact and sends its position. A contact that is not touching
// returns early and leaves its slot unseen, so end_frame() lifts it. A missing tip switch or
// confidence control counts as 1.
void HidPointer::report_contact(const Contact& contact, i64 default_id, Bytes data)
{
    const auto value_or = [&](HidUsage usage, i64 fallback) {
        const auto found = contact.find(usage);
        return found != contact.end() ? found->second.read(data) : fallback;
    };
    // What the device has no confidence in is a palm.
    if (!value_or(usage::tip_switch, 1) || !value_or(usage::confidence, 1))
        return;

    const std::optional id = value_or(usage::contact_identifier, default_id);
    auto slot = std::ranges::find(slots_, id, &Slot::contact_id);
    const bool is_new = slot == slots_.end();
    // A known id keeps its slot; a new one takes the lowest free slot.
    if (is_new)
        slot = std::ranges::find_if(slots_, [](const Slot& other) { return !other.contact_id; });
    if (slot == slots_.end())
        return;
    *slot = {.contact_id = id, .seen = true};

    input_->report_locked({EV_ABS, ABS_MT_SLOT, static_cast<i32>(slot - slots_.begin())});
    // The tracking id marks a new contact, so one that stays down does not get another. The
    // counter is 16 bits wide and wraps to 0, so it never yields the -1 that means lifted.
    if (is_new)
        input_->report_locked({EV_ABS, ABS_MT_TRACKING_ID, next_tracking_id_++});
    for (const ContactAxis& axis : contact_axes) {
        if (const auto found = contact.find(axis.usage); found != contact.end())
            input_->report_locked({EV_ABS, axis.slot_code, position(axis.usage, found->second, data, false)});
    }
}

/// Lifts the contacts that the frame did not name, and shows the first of the others as a plain pointer.
void HidPointer::end_frame()
{
    std::optional<size_t> first;
    for (size_t index = 0; index < slots_.size(); ++index) {
        // Reading `seen` also clears it for the next frame. If slots 0 and 1 hold ids 7 and 9 and
        // the frame names only 9, slot 0 is lifted and `first` becomes 1.
        if (std::exchange(slots_[index].seen, false)) {
            // The test is for an id being present, so a contact whose id is 0 is lifted as well.
            first = first.value_or(index);
        } else if (std::exchange(slots_[index].contact_id, std::nullopt)) {
            input_->report_locked({EV_ABS, ABS_MT_SLOT, static_cast<i32>(index)});
            input_->report_locked({EV_ABS, ABS_MT_TRACKING_ID, -1});
        }
    }

    input_->report_locked({EV_KEY, BTN_TOUCH, first.has_value()});
    if (!first)
        return;
    // Taken from the slot values that the input device holds. With no contact left, the pointer
    // axes are not reported at all.
    for (const ContactAxis& axis : contact_axes)
        input_->report_locked({EV_ABS, axis.pointer_code, input_->mt_slots[*first][axis.slot_code]});
}

void HidPointer::report_contacts(const Layout& layout, Bytes data)
{
    // The first report of a frame counts the contacts of all; the others say 0.
    const i64 count = layout.contact_count ? layout.contact_count->read(data) : std::ssize(layout.contacts);
    // With 2 finger collections and 5 contacts, the reports say 5, 0 and 0, and leave 3, 1 and 0
    // to come. The third stops after one contact, as its second collection is only filler. A count
    // of 0 with nothing to come lifts everything.
    if (count > 0)
        contacts_to_come_ = count;

    for (const auto& [collection, contact] : layout.contacts) {
        if (contacts_to_come_ == 0)
            break;
        --contacts_to_come_;
        // The collection's key stands in as the id when the finger has no identifier of its own.
        report_contact(contact, static_cast<i64>(collection), data);
    }
    if (contacts_to_come_ == 0)
        end_frame();
}

void HidPointer::report(u8 id, Bytes data)
{
    const auto found = layouts_.find(id);
    if (found == layouts_.end())
        return;
    const Layout& layout = found->second;

    // Held over the whole report, so events sent under the same lock cannot fall between a slot's
    // selection and its values.
    const auto locked = spin_lock_irqsave(input_->event_lock);
    if (!layout.contacts.empty())
        report_contacts(layout, data);
    for (const Binding& binding : layout.bindings)
        report_binding(binding, data);
    // A frame that goes on in the next report is not closed yet, so its events arrive as one
    // packet. A layout without contacts closes its packet with each report.
    if (layout.contacts.empty() || contacts_to_come_ == 0)
        input_->report_locked({EV_SYN, SYN_REPORT, 0});
}

} // namespace vestrel::kernel::host
