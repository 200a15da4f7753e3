#include "tests/support/display_test.h"

#include <sstream>
#include <stdexcept>

#include "sim/hardware/display/frame_source.h"

namespace vestrel::test {

namespace {

constexpr u32 seeds = 12;
/// Each seed orders the interrupt handlers, the commit and the client differently.
constexpr u32 flip_seeds = 16;

/// Every connector with its mode and its planes.
std::string picture_of(const sim::Board& board)
{
    std::ostringstream all;
    board.describe(all);
    std::istringstream lines{all.str()};
    std::string picture;
    for (std::string line; std::getline(lines, line);) {
        if (line.contains(" kHz ") || line.contains(", shown "))
            picture += line + '\n';
    }
    return picture;
}

bool is_lit()
{
    const auto displays = host::Display::all();
    return !displays.empty() && !displays.front().active_crtcs().empty();
}

void expect_lit(sim::Board& board, const DisplayBoard& description)
{
    ASSERT_TRUE(is_lit());
    const host::Display display = first_display();
    for (drm_crtc* crtc : display.active_crtcs())
        EXPECT_OK(display.wait_for_vblanks(*crtc, 2));
    if (description.expect_lit)
        description.expect_lit(board);
}

Result<> flip_to_new_framebuffer(const host::Display& display, drm_crtc& crtc)
{
    const drm_display_mode& mode = crtc.state->mode;
    const FramebufferRef fb = TRY(display.framebuffer({mode.hdisplay, mode.vdisplay}));
    return display.flip(crtc, *fb);
}

/// Lets debounced hot-plug interrupts and the work that they start run their course.
void let_settle()
{
    host::sleep_for(200ms);
    for (const host::Display& display : host::Display::all())
        std::ignore = display.wait_for_flips();
}

} // namespace

host::Display first_display()
{
    const auto displays = host::Display::all();
    if (displays.empty())
        throw std::runtime_error("there is no display device");
    return displays.front();
}

host::Display bring_up_display(sim::Board& board)
{
    must(board.bring_up());
    return first_display();
}

void expect_lights_in_any_order(const DisplayBoard& description)
{
    std::string first_picture;
    for (u32 seed = 0; seed < seeds && !testing::Test::HasFailure(); ++seed) {
        TestBoard board{description.name, seed};
        ASSERT_OK(board.bring_up());
        expect_lit(board, description);
        if (seed == 0)
            first_picture = picture_of(board);
        EXPECT_EQ(picture_of(board), first_picture);
    }
}

void expect_one_event_a_flip(const DisplayBoard& description)
{
    for (u32 seed = 0; seed < 3; ++seed) {
        TestBoard board{description.name, seed};
        const host::Display display = bring_up_display(board);
        ASSERT_TRUE(is_lit());

        for (drm_crtc* crtc : display.active_crtcs()) {
            const u64 before = display.events_sent(*crtc);
            for (u64 flips = 0; flips < 3; ++flips) {
                ASSERT_OK(flip_to_new_framebuffer(display, *crtc));
                EXPECT_EQ(display.events_sent(*crtc), before + flips) << "the event came before any vblank";
                ASSERT_OK(display.wait_for_flips());
            }
            EXPECT_OK(display.wait_for_vblanks(*crtc, 3));
            EXPECT_EQ(display.events_sent(*crtc), before + 3);

            // The driver is left to tear down with a flip under way.
            ASSERT_OK(display.wait_for_flips());
            if (crtc == display.active_crtcs().back())
                ASSERT_OK(flip_to_new_framebuffer(display, *crtc));
        }
    }
}

void expect_flip_waits_for_its_frame(const DisplayBoard& description)
{
    for (u32 seed = 0; seed < flip_seeds && !testing::Test::HasFailure(); ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TestBoard board{description.name, seed};
        const host::Display display = bring_up_display(board);

        for (drm_crtc* crtc : display.active_crtcs()) {
            SCOPED_TRACE(crtc->name);
            ASSERT_OK(display.wait_for_flips());
            // So that every driver takes the forced frames, whether or not it holds a reference yet.
            ASSERT_OK(drm_crtc_vblank_get(*crtc));
            const u64 before = display.events_sent(*crtc);
            u64 sent_in_between = 0;
            display.before_flush([&] {
                const u64 vblanks = display.vblanks(*crtc);
                sim::start_frames_now();
                host::settle();
                EXPECT_GT(display.vblanks(*crtc), vblanks) << "no frame came between begin and flush";
                sent_in_between = display.events_sent(*crtc);
            });
            const Result<> flipped = flip_to_new_framebuffer(display, *crtc);
            display.before_flush({});
            ASSERT_OK(flipped);

            EXPECT_EQ(sent_in_between, before) << "a frame before the flush completed the flip";
            EXPECT_EQ(display.events_sent(*crtc), before)
                << "the flip completed before a frame after its flush";
            EXPECT_OK(display.wait_for_vblanks(*crtc, 1));
            host::settle();
            EXPECT_EQ(display.events_sent(*crtc), before + 1)
                << "the first frame after the flush did not complete it";
            EXPECT_OK(display.wait_for_vblanks(*crtc, 2));
            EXPECT_EQ(display.events_sent(*crtc), before + 1);
            drm_crtc_vblank_put(*crtc);
        }
    }
}

void expect_survives_sleep(const DisplayBoard& description)
{
    using enum host::SleepKind;
    u32 seed = 0;
    for (const host::SleepKind kind : {suspend, freeze, poweroff}) {
        TestBoard board{description.name, seed++};
        ASSERT_OK(board.bring_up());
        const std::string picture = picture_of(board);

        for (int round = 0; round < 2; ++round) {
            ASSERT_OK(host::system_suspend(kind));
            EXPECT_FALSE(is_lit());
            if (description.while_asleep)
                description.while_asleep(board);
            ASSERT_OK(host::system_resume(kind));
            let_settle();
            expect_lit(board, description);
            EXPECT_EQ(picture_of(board), picture);
        }
        if (kind == poweroff) {
            host::system_shutdown();
            EXPECT_FALSE(is_lit());
        }
    }
}

void expect_survives_rebinding(const DisplayBoard& description)
{
    TestBoard board{description.name};
    ASSERT_OK(board.bring_up());
    const std::string picture = picture_of(board);

    for (const std::vector<std::string>& labels : description.rebind) {
        SCOPED_TRACE(testing::PrintToString(labels));
        for (const std::string& label : labels)
            host::unbind(board.device_at(label));
        EXPECT_FALSE(is_lit());

        // One that has to wait for a later one defers, and is bound with that.
        for (auto label = labels.rbegin(); label != labels.rend(); ++label)
            std::ignore = host::bind(board.device_at(*label));
        let_settle();
        expect_lit(board, description);
        EXPECT_EQ(picture_of(board), picture);
    }
}

void expect_survives_any_failure(const DisplayBoard& description)
{
    const size_t calls = sweep_failures(description.name, [](sim::Board&) {
        for (const host::Display& display : host::Display::all()) {
            for (drm_crtc* crtc : display.active_crtcs())
                std::ignore = flip_to_new_framebuffer(display, *crtc);
        }
        if (host::system_suspend())
            std::ignore = host::system_resume();
    });
    EXPECT_GT(calls, 20U);
}

} // namespace vestrel::test
