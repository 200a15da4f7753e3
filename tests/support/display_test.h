// What the tests of every display stack share: two modes, and the scenarios that each board has to pass.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host/drm/display.h"
#include "tests/support/board_test.h"

namespace vestrel::test {

inline constexpr u32 positive_syncs = DRM_MODE_FLAG_PHSYNC | DRM_MODE_FLAG_PVSYNC;
inline constexpr u32 negative_syncs = DRM_MODE_FLAG_NHSYNC | DRM_MODE_FLAG_NVSYNC;
inline constexpr drm_display_mode mode_800x480{33000, 800, 840, 888, 928, 480, 493, 496, 525, negative_syncs};
inline constexpr drm_display_mode mode_1080p60{148500, 1920, 2008, 2052, 2200,
                                               1080,   1084, 1089, 1125, positive_syncs};

/// The first display device; throws if there is none.
host::Display first_display();
/// Brings the board up and returns its first display device; throws if either fails.
host::Display bring_up_display(sim::Board&);

/// The address that the hardware scans out now, or has been told to by a vblank handler that writes it.
using ScannedOut = std::function<u64(sim::Board&)>;

struct DisplayBoard {
    std::string name;
    /// Labels of devices. Each inner list is unbound in its order and bound again in reverse, which has
    /// to take the picture away and bring it back.
    std::vector<std::vector<std::string>> rebind;
    /// Looks at the hardware whenever the board should be showing its first picture.
    std::function<void(sim::Board&)> expect_lit = {};
    /// Runs while the system sleeps: to see that all is off, and to wipe registers.
    std::function<void(sim::Board&)> while_asleep = {};
    /// Only for hardware whose vblank handler writes what a flush committed: the address it scans out. Such
    /// a handler may complete a flip whose frame began before the flush, but only with its framebuffer shown.
    ScannedOut scanned_out = {};
    /// What the driver logs, if anything, as it turns off a CRTC whose frames have stopped.
    std::string off_without_frames = {};
};

void expect_lights_in_any_order(const DisplayBoard&);
void expect_one_event_a_flip(const DisplayBoard&);
/// Frames forced between the plane updates and the flush send no event, whether their handlers run after the
/// flush or across it; the first after the flush does. Then a frame at each step of a flip, as
/// expect_a_frame_at_each_step has it.
void expect_flip_waits_for_its_frame(const DisplayBoard&);
/// Makes `commit`, which must not block, once for each of its steps from the CRTC's begin to the flush's
/// return, with a frame begun at that step (platform/host/io/hold_points.h). That frame may complete the
/// commit only where it shows what the commit changed, as `scanned_out` tells, or, where the board does not
/// tell, only if it began after the last step: all that a flush writes for the hardware or tells the handler
/// is a step. Otherwise the first frame after the flush completes it.
void expect_a_frame_at_each_step(sim::Board&, drm_crtc&, const std::function<Result<>()>& commit,
                                 const ScannedOut& scanned_out = {});
/// An event still held when the frames stop is sent once, by turning the CRTC off or by the next commit.
void expect_event_outlives_its_frames(const DisplayBoard&);
/// A vblank handler under way as the CRTC turns off, let go before or after vblank is switched off: every
/// event sent by the turning off tells of the last vblank counted, by its count and its time.
void expect_turning_off_tells_of_the_last_counted_vblank(const DisplayBoard&);
/// The frames stopped with a flip held, and a vblank handler under way at each step of turning off, from
/// the CRTC's disable until vblank is off and the flip's event sent: a frame begun there, or a handler held
/// until there. The flip's event and the turning off's tell of the last vblank counted.
void expect_a_handler_at_each_step_of_turning_off(const DisplayBoard&);
void expect_survives_sleep(const DisplayBoard&);
void expect_survives_rebinding(const DisplayBoard&);
/// The failure sweep, over bring-up, a flip, sleep and tear-down.
void expect_survives_any_failure(const DisplayBoard&);

} // namespace vestrel::test

/// Defines the tests of one board: DISPLAY_BOARD_TESTS(Imx93, {.name = "imx93", .rebind = {{"lcdif"}}});
#define DISPLAY_BOARD_TESTS(suite, ...)                                                                      \
    TEST(suite, LightsInAnyOrder)                                                                            \
    {                                                                                                        \
        ::vestrel::test::expect_lights_in_any_order(__VA_ARGS__);                                            \
    }                                                                                                        \
    TEST(suite, SendsOneEventAFlip)                                                                          \
    {                                                                                                        \
        ::vestrel::test::expect_one_event_a_flip(__VA_ARGS__);                                               \
    }                                                                                                        \
    TEST(suite, CompletesAFlipOnlyAtAFrameAfterItsFlush)                                                     \
    {                                                                                                        \
        ::vestrel::test::expect_flip_waits_for_its_frame(__VA_ARGS__);                                       \
    }                                                                                                        \
    TEST(suite, SendsAHeldEventWhenItsFramesStop)                                                            \
    {                                                                                                        \
        ::vestrel::test::expect_event_outlives_its_frames(__VA_ARGS__);                                      \
    }                                                                                                        \
    TEST(suite, StampsTheEventsOfTurningOffWithTheLastCountedVblank)                                         \
    {                                                                                                        \
        ::vestrel::test::expect_turning_off_tells_of_the_last_counted_vblank(__VA_ARGS__);                   \
        ::vestrel::test::expect_a_handler_at_each_step_of_turning_off(__VA_ARGS__);                          \
    }                                                                                                        \
    TEST(suite, SurvivesSleep)                                                                               \
    {                                                                                                        \
        ::vestrel::test::expect_survives_sleep(__VA_ARGS__);                                                 \
    }                                                                                                        \
    TEST(suite, SurvivesRebinding)                                                                           \
    {                                                                                                        \
        ::vestrel::test::expect_survives_rebinding(__VA_ARGS__);                                             \
    }                                                                                                        \
    TEST(suite, SurvivesAnyFailure)                                                                          \
    {                                                                                                        \
        ::vestrel::test::expect_survives_any_failure(__VA_ARGS__);                                           \
    }                                                                                                        \
    static_assert(true)
