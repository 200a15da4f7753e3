// The event types, codes and records that the input interface shares with user space.
#pragma once

#include <array>

#include "base/types.h"

namespace vestrel::kernel {

inline constexpr u16 EV_SYN = 0;
inline constexpr u16 EV_KEY = 1;
inline constexpr u16 EV_REL = 2;
inline constexpr u16 EV_ABS = 3;
inline constexpr u16 EV_MSC = 4;
inline constexpr u16 EV_SW = 5;
inline constexpr u16 EV_LED = 17;
inline constexpr u16 EV_SND = 18;
inline constexpr u16 EV_REP = 20;
inline constexpr u16 EV_FF = 21;

/// The highest type, the highest code of each, and the highest device property.
inline constexpr u16 EV_MAX = 31;
inline constexpr u16 KEY_MAX = 767;
inline constexpr u16 REL_MAX = 15;
inline constexpr u16 ABS_MAX = 63;
inline constexpr u16 MSC_MAX = 7;
inline constexpr u16 SW_MAX = 17;
inline constexpr u16 LED_MAX = 15;
inline constexpr u16 SND_MAX = 7;
inline constexpr u16 FF_MAX = 127;
inline constexpr u16 INPUT_PROP_MAX = 31;

inline constexpr u16 SYN_REPORT = 0;
inline constexpr u16 SYN_DROPPED = 3;

inline constexpr u16 BTN_LEFT = 0x110;
inline constexpr u16 BTN_TOUCH = 0x14a;

inline constexpr u16 REL_X = 0;
inline constexpr u16 REL_Y = 1;
inline constexpr u16 REL_WHEEL = 8;

inline constexpr u16 ABS_X = 0;
inline constexpr u16 ABS_Y = 1;
/// Selects the contact that the axes from ABS_MT_TOUCH_MAJOR to ABS_MT_TOOL_Y then speak of.
inline constexpr u16 ABS_MT_SLOT = 0x2f;
inline constexpr u16 ABS_MT_TOUCH_MAJOR = 0x30;
inline constexpr u16 ABS_MT_POSITION_X = 0x35;
inline constexpr u16 ABS_MT_POSITION_Y = 0x36;
inline constexpr u16 ABS_MT_TRACKING_ID = 0x39;
inline constexpr u16 ABS_MT_TOOL_Y = 0x3d;

inline constexpr u16 REP_DELAY = 0;
inline constexpr u16 REP_PERIOD = 1;

inline constexpr u16 INPUT_PROP_POINTER = 0;
inline constexpr u16 INPUT_PROP_DIRECT = 1;

inline constexpr u16 BUS_I2C = 0x18;

struct input_event {
    i64 seconds;
    i64 microseconds;
    u16 type;
    u16 code;
    i32 value;
};
static_assert(sizeof(input_event) == 24 && offsetof(input_event, type) == 16);

struct compat_input_event {
    i32 seconds;
    i32 microseconds;
    u16 type;
    u16 code;
    i32 value;
};
static_assert(sizeof(compat_input_event) == 16 && offsetof(compat_input_event, type) == 8);

struct input_id {
    u16 bustype;
    u16 vendor;
    u16 product;
    u16 version;
};
static_assert(sizeof(input_id) == 8);

struct input_absinfo {
    i32 value;
    i32 minimum;
    i32 maximum;
    i32 fuzz;
    i32 flat;
    i32 resolution;
};
static_assert(sizeof(input_absinfo) == 24);

inline constexpr u8 INPUT_KEYMAP_BY_INDEX = 1;

struct input_keymap_entry {
    u8 flags;
    /// How many bytes of the scancode are used.
    u8 len;
    u16 index;
    u32 keycode;
    std::array<u8, 32> scancode;
};
static_assert(sizeof(input_keymap_entry) == 40 && offsetof(input_keymap_entry, scancode) == 8);

struct input_mask {
    u32 type;
    /// In bytes.
    u32 codes_size;
    u64 codes_ptr;
};
static_assert(sizeof(input_mask) == 16);

struct ff_effect {
    u16 type;
    /// -1 asks for a new one.
    i16 id;
    /// Direction, trigger, timing and shape, which only the device's driver looks at.
    std::array<u8, 36> parameters;
    /// A pointer, and so 4 bytes shorter for a 32-bit caller.
    u64 custom_data;
};
static_assert(sizeof(ff_effect) == 48 && offsetof(ff_effect, id) == 2);

} // namespace vestrel::kernel
