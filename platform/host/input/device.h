// An input device from the side of whatever reports its events, and the core's own state of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/tasks/scheduler.h"
#include "platform/include/input.h"

namespace vestrel::kernel::host {

struct KeyMapping {
    u32 scancode;
    u16 keycode;
};

struct InputDevice : input_dev {
    /// These say what it can report, and come before it is registered.
    void enable(u16 type, u16 code);
    /// The resolution is in counts per millimetre, 0 for unknown.
    void enable_axis(u16 code, i32 minimum, i32 maximum, i32 resolution = 0);
    void enable_slots(size_t count);
    void enable_effects(size_t count);
    void map_key(KeyMapping);

    /// Drops what the device cannot report and what changes nothing. The rest reaches the handlers at the
    /// end of the packet, or earlier, in parts, if the packet is longer than the device's hint.
    void report(input_value);
    void end_packet() { report({EV_SYN, SYN_REPORT, 0}); }
    /// The same with the event lock held.
    void report_locked(input_value);

    /// For the first handle that opens and the last that closes.
    std::function<Result<>()> on_open;
    std::function<void()> on_close;
    /// Under the event lock.
    std::vector<KeyMapping> keymap;

    /// The rest is the core's. This mutex guards `registered`, `users` and the effects.
    kernel::mutex mutex{"input.device_mutex"};
    bool registered = false;
    int users = 0;
    /// By effect id; null for a free one.
    std::vector<const file*> effect_owners;

    struct Binding {
        input_handle* handle;
        bool open = false;
    };

    /// Under the event lock.
    std::vector<Binding> bindings;
    input_handle* grab = nullptr;
    std::optional<InputTimestamps> packet_time;

private:
    std::span<u64> codes_of(u16 type);
    bool update_state(input_value);
    bool update_axis(input_value);
    void queue(input_value);
    void deliver();

    std::vector<input_absinfo> axes_;
    std::vector<input_mt_slot> slots_;
    i32 selected_slot_ = 0;
    std::vector<input_value> batch_;
};

inline InputDevice& host_side(input_dev& dev)
{
    return static_cast<InputDevice&>(dev);
}

/// Disconnects the handlers first, if it was registered. They may keep the record for longer.
void input_destroy_device(InputDevice*);
using OwnedInputDevice = Owner<InputDevice, input_destroy_device>;
Result<OwnedInputDevice> input_allocate_device();
Result<> input_register_device(InputDevice&);

/// How far the other two clocks are ahead of the monotonic one.
struct ClockOffsets {
    Duration realtime;
    Duration boottime;
};

ClockOffsets& clock_offsets();

} // namespace vestrel::kernel::host
