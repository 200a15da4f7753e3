// The input core as a handler sees it: devices, the handles that bind it to them, and batches of events.
#pragma once

#include <array>
#include <span>

#include "platform/include/bitmap.h"
#include "platform/include/fs.h"
#include "platform/include/input_codes.h"
#include "platform/include/lock.h"

namespace vestrel::kernel {

inline constexpr u32 INPUT_MAJOR = 13;
extern const device_class input_class;

struct input_value {
    u16 type;
    u16 code;
    i32 value;
};

constexpr bool input_is_mt_axis(u32 code)
{
    return code >= ABS_MT_TOUCH_MAJOR && code <= ABS_MT_TOOL_Y;
}

/// The axes of one contact.
struct input_mt_slot {
    std::array<i32, ABS_MT_TOOL_Y - ABS_MT_TOUCH_MAJOR + 1> axes;

    i32& operator[](u32 code) { return axes[code - ABS_MT_TOUCH_MAJOR]; }
    i32 operator[](u32 code) const { return axes[code - ABS_MT_TOUCH_MAJOR]; }
};

struct input_dev : device {
    /// Each may be null.
    const char* name = nullptr;
    const char* phys = nullptr;
    const char* uniq = nullptr;
    input_id id{};

    /// What it is, and which types and codes it can report.
    Bitmap<INPUT_PROP_MAX + 1> propbit{};
    Bitmap<EV_MAX + 1> evbit{};
    Bitmap<KEY_MAX + 1> keybit{};
    Bitmap<REL_MAX + 1> relbit{};
    Bitmap<ABS_MAX + 1> absbit{};
    Bitmap<MSC_MAX + 1> mscbit{};
    Bitmap<SW_MAX + 1> swbit{};
    Bitmap<LED_MAX + 1> ledbit{};
    Bitmap<SND_MAX + 1> sndbit{};
    Bitmap<FF_MAX + 1> ffbit{};
    u32 hint_events_per_packet = 0;
    i32 ff_max_effects = 0;

    /// Guards all that follows, and is held while events are delivered.
    spinlock event_lock{"input.event_lock"};
    Bitmap<KEY_MAX + 1> key{};
    Bitmap<LED_MAX + 1> led{};
    Bitmap<SND_MAX + 1> snd{};
    Bitmap<SW_MAX + 1> sw{};
    std::array<i32, REP_PERIOD + 1> rep{};
    /// One for every axis there is, or empty for a device that has no absolute axis.
    std::span<input_absinfo> absinfo;
    /// Empty for a device that is not multi-touch.
    std::span<input_mt_slot> mt_slots;
};

inline constexpr u32 INPUT_DEVICE_ID_MATCH_EVBIT = 0x10;

struct input_device_id {
    u32 flags;
    /// The types that a device must have.
    Bitmap<EV_MAX + 1> evbit;
};

struct input_handler;

struct input_handle : Pinned {
    void* private_data = nullptr;
    const char* name = nullptr;
    input_dev* dev = nullptr;
    const input_handler* handler = nullptr;
};

struct input_handler {
    /// Called under the device's event lock, with interrupts off. Returns how many values it took.
    size_t (*events)(input_handle&, std::span<const input_value>);
    Result<> (*connect)(const input_handler&, input_dev&, const input_device_id&);
    void (*disconnect)(input_handle&);
    /// Whether a fixed range of minors, from `minor` on, is the handler's own.
    bool legacy_minors;
    u32 minor;
    const char* name;
    std::span<const input_device_id> id_table;
};

/// The handler is connected to every device that matches, now and later.
Result<> input_register_handler(const input_handler&);
void input_unregister_handler(const input_handler&);

enum class DynamicMinor { forbidden, allowed };

Result<u32> input_get_new_minor(u32 first_legacy, u32 legacy_count, DynamicMinor);
void input_free_minor(u32 minor);

Result<> input_register_handle(input_handle&);
void input_unregister_handle(input_handle&);

/// A handle gets events only while it is open. Closing gives up its grab.
Result<> input_open_device(input_handle&);
void input_close_device(input_handle&);
/// Erases the force-feedback effects of a file; without one, all of them.
void input_flush_device(input_handle&, const file*);

/// Makes this the only handle that gets and may inject events; ebusy when there is one already.
Result<> input_grab_device(input_handle&);
void input_release_device(input_handle&);

void input_inject_event(input_handle&, input_value);

enum class InputClock { realtime, monotonic, boottime };

/// One moment, in nanoseconds, on each of the clocks.
struct InputTimestamps {
    std::array<i64, 3> nanoseconds;

    i64 operator[](InputClock clock) const { return nanoseconds[std::to_underlying(clock)]; }
};

/// When the packet that is being delivered began; between packets, the present.
InputTimestamps input_get_timestamp(const input_dev&);

/// The size of an event for the calling task, whose layout the two copies follow.
size_t input_event_size();
Result<> input_event_to_user(UserPointer, const input_event&);
Result<input_event> input_event_from_user(UserPointer);

Result<> input_get_keycode(input_dev&, input_keymap_entry&);
Result<> input_set_keycode(input_dev&, const input_keymap_entry&);

/// Fails unless `size` is that of the calling task's record.
Result<ff_effect> input_ff_effect_from_user(UserPointer, size_t size);
/// Fills in the id of a new effect. An effect belongs to the file that uploaded it.
Result<> input_ff_upload(input_dev&, ff_effect&, const file&);
Result<> input_ff_erase(input_dev&, i32 effect_id, const file&);

} // namespace vestrel::kernel
