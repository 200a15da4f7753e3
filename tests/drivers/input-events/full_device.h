// An input device that has some of everything, for the tests and the fuzzer of the event nodes.
#pragma once

#include "platform/host/input/device.h"

namespace vestrel::test {

inline constexpr u16 key_a = 30;
inline constexpr u16 key_b = 48;
inline constexpr u16 rumble = 0x50;

inline void furnish(kernel::host::InputDevice& dev)
{
    using namespace kernel;
    dev.name = "Test pad";
    dev.phys = "bench/0";
    dev.id = {0x18, 0x1209, 0x0001, 0x0100};
    dev.propbit = {0x05};
    dev.rep = {250, 33};

    dev.map_key({.scancode = 0x70004, .keycode = key_a});
    dev.map_key({.scancode = 0x70005, .keycode = key_b});
    dev.enable(EV_KEY, KEY_MAX);
    dev.enable(EV_REL, REL_X);
    dev.enable(EV_REL, REL_Y);
    dev.enable(EV_MSC, 4);
    dev.enable(EV_SW, SW_MAX);
    dev.enable(EV_LED, 3);
    dev.enable(EV_SND, 2);
    dev.enable(EV_REP, 0);
    dev.enable_axis(ABS_X, -5, 1000);
    dev.enable_axis(ABS_MT_POSITION_X, 0, 1000);
    dev.enable_slots(3);
    dev.enable(EV_FF, rumble);
    dev.enable_effects(2);
}

} // namespace vestrel::test
