// The road of an event through the input core: into the device's state, into a batch, and to the handlers.
#include "platform/host/input/device.h"

#include <algorithm>

#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace host {
namespace {

// Filters incoming events against what the device can report and against its current state, then
// batches the rest for the open handlers. The enabling methods fill the capability bits and tables
// that the filter consults, so they must run first. Reporting works under the event lock: state is
// updated before an event is queued, and a batch goes out at SYN_REPORT or when it grows too long.
// The time of a packet is fixed at its first queued event.
constexpr size_t min_batch_size = 16;
constexpr i32 key_repeated = 2;
constexpr i32 no_contact = -1;

struct Clocks : Service {
    /// The machine boots on 1 January 2026 and has never slept.
    ClockOffsets offsets{.realtime = 1'767'225'600s, .boottime = 0s};
};

/// Returns whether that is a change.
bool change(std::span<u64> state, input_value event)
{
    // Any value other than 0 counts as on, and the bit is written whether or not it differs.
    const bool was_on = test_bit(state, event.code);
    assign_bit(state, event.code, event.value != 0);
    return was_on != (event.value != 0);
}

} // namespace

ClockOffsets& clock_offsets()
{
    return service<Clocks>().offsets;
}

std::span<u64> InputDevice::codes_of(u16 type)
{
    switch (type) {
    case EV_KEY:
        return keybit;
    case EV_REL:
        return relbit;
    case EV_ABS:
        return absbit;
    case EV_MSC:
        return mscbit;
    case EV_SW:
        return swbit;
    case EV_LED:
        return ledbit;
    case EV_SND:
        return sndbit;
    case EV_FF:
        return ffbit;
    default:
        return {};
    }
}

void InputDevice::enable(u16 type, u16 code)
{
    assign_bit(evbit, type, true);
    // Types without a code bitmap, such as EV_SYN, get their type bit alone.
    if (const auto codes = codes_of(type); !codes.empty())
        assign_bit(codes, code, true);
}

void InputDevice::enable_axis(u16 code, i32 minimum, i32 maximum, i32 resolution)
{
    enable(EV_ABS, code);
    // The table covers every axis code at once, so that it can be indexed by code and later calls
    // keep the axes set earlier.
    axes_.resize(ABS_MAX + 1);
    axes_[code] = {.minimum = minimum, .maximum = maximum, .resolution = resolution};
    absinfo = axes_;
}

void InputDevice::enable_slots(size_t count)
{
    enable_axis(ABS_MT_SLOT, 0, static_cast<i32>(count) - 1);
    enable_axis(ABS_MT_TRACKING_ID, 0, 0xffff);
    input_mt_slot vacant{};
    // Zero would be a valid contact id, so an empty slot has to be marked with -1.
    vacant[ABS_MT_TRACKING_ID] = no_contact;
    slots_.assign(count, vacant);
    mt_slots = slots_;
}

void InputDevice::enable_effects(size_t count)
{
    assign_bit(evbit, EV_FF, true);
    effect_owners.resize(count);
    // Kept equal to the size of effect_owners, since effect ids are checked against this number
    // before they index that vector.
    ff_max_effects = static_cast<i32>(count);
}

void InputDevice::map_key(KeyMapping mapping)
{
    enable(EV_KEY, mapping.keycode);
    // The first mapping of a scancode stays. A later one still enables its keycode.
    if (!std::ranges::count(keymap, mapping.scancode, &KeyMapping::scancode))
        keymap.push_back(mapping);
}

/// The choice of a slot is announced only when something in that slot changes.
bool InputDevice::update_axis(input_value event)
{
    if (axes_.empty())
        return false;
    if (event.code == ABS_MT_SLOT) {
        // A choice outside the slots is ignored, and the earlier one stays in force.
        if (event.value >= 0 && std::cmp_less(event.value, slots_.size()))
            selected_slot_ = event.value;
        return false;
    }

    const bool in_slot = input_is_mt_axis(event.code) && !slots_.empty();
    i32& value = in_slot ? slots_[selected_slot_][event.code] : axes_[event.code].value;
    // Changes of up to half the fuzz are dropped: with a fuzz of 4, a step of 2 is noise and a
    // step of 3 passes. Without fuzz, just equal values are dropped. The 64-bit type keeps the
    // doubling from overflowing.
    if (abs_difference<i64>(event.value, value) * 2 <= std::max(axes_[event.code].fuzz, 0))
        return false;
    value = event.value;

    // Queued before the caller queues the value itself, so that handlers know the slot when the
    // value arrives. The axis entry remembers the slot last announced.
    if (in_slot && std::exchange(axes_[ABS_MT_SLOT].value, selected_slot_) != selected_slot_)
        queue({EV_ABS, ABS_MT_SLOT, selected_slot_});
    return true;
}

/// Returns whether the event is news.
bool InputDevice::update_state(input_value event)
{
    // Only a handler knows that it has dropped something.
    if (event.type == EV_SYN)
        return event.code < SYN_DROPPED;
    // The bounds test must come first, as the code indexes the array.
    if (event.type == EV_REP)
        return event.code < rep.size() && event.value >= 0 &&
               std::exchange(rep[event.code], event.value) != event.value;
    if (!test_bit(codes_of(event.type), event.code))
        return false;

    switch (event.type) {
    case EV_KEY:
        // A repeat passes without touching the key's state bit.
        return event.value == key_repeated || change(key, event);
    case EV_REL:
        return event.value != 0;
    case EV_ABS:
        return update_axis(event);
    case EV_SW:
        return change(sw, event);
    case EV_LED:
        return change(led, event);
    case EV_SND:
        // The state is recorded, but a sound event goes on even if it changes nothing.
        change(snd, event);
        return true;
    default:
        return true;
    }
}

void InputDevice::deliver()
{
    // A grab shuts out all other handles, and closed ones get nothing. Each handler has to report
    // the whole batch as handled. The batch is cleared even when nobody took it.
    for (const auto [handle, open] : bindings) {
        if (!open || (grab && grab != handle))
            continue;
        if (handle->handler->events(*handle, batch_) != batch_.size())
            violation("the input handler %s swallowed events", handle->handler->name);
    }
    batch_.clear();
}

void InputDevice::queue(input_value event)
{
    // The time outlasts an early, partial delivery and is dropped after the closing one, so all
    // parts of a packet carry the same time.
    if (!packet_time)
        packet_time = input_get_timestamp(*this);
    batch_.push_back(event);

    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        deliver();
        packet_time.reset();
    } else if (batch_.size() > std::max<size_t>(hint_events_per_packet, min_batch_size)) {
        deliver();
    }
}

void InputDevice::report_locked(input_value event)
{
    if (test_bit(evbit, event.type) && update_state(event))
        queue(event);
}

void InputDevice::report(input_value event)
{
    const auto locked = spin_lock_irqsave(event_lock);
    report_locked(event);
}

} // namespace host

void input_inject_event(input_handle& handle, input_value event)
{
    auto& dev = host::host_side(*handle.dev);
    const auto locked = spin_lock_irqsave(dev.event_lock);
    // While another handle has the grab, the event is silently dropped. The lock is already held
    // here, hence the locked variant.
    if (!dev.grab || dev.grab == &handle)
        dev.report_locked(event);
}

InputTimestamps input_get_timestamp(const input_dev& dev)
{
    // Between packets there is no stored time, and the present one is used.
    if (const auto& packet_time = static_cast<const host::InputDevice&>(dev).packet_time)
        return *packet_time;
    const host::Duration now = host::now();
    const auto [realtime, boottime] = host::clock_offsets();
    return {{(now + realtime).count(), now.count(), (now + boottime).count()}};
}

} // namespace vestrel::kernel
