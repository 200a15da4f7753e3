#include "tests/support/display_test.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "base/scope_guard.h"
#include "platform/host/hardware.h"
#include "sim/hardware/display/frame_source.h"

namespace vestrel::test {

namespace {

constexpr u32 seeds = 12;
/// Each seed orders the interrupt handlers, the commit and the client differently.
constexpr u32 flip_seeds = 64;
/// A frame begun at a step of a commit is handled before the commit goes on, so the seed orders only
/// what else runs meanwhile: fewer seeds see as much.
constexpr u32 seeds_of_the_steps = 16;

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

/// When the handler of a frame that begins between the plane updates and the flush runs.
enum class FrameBeforeFlush { handled_after_it, handled_across_it };
/// The handler of the forced frame waits for the flush to finish at the point under test: at its entry
/// (`steps` 0), at its `steps`-th step (platform/host/io/hold_points.h), or in drm_crtc_handle_vblank.
struct HoldPoint {
    FrameBeforeFlush frame;
    int steps = 0;
};

/// A flip with such a frame, whose handler must not complete it: the frame shows the old picture.
/// Returns whether the handler was held, which after `steps` fails only for a handler that returns
/// before it makes that many.
bool flip_with_a_frame_before_its_flush(sim::Board& board, const DisplayBoard& description,
                                        const host::Display& display, drm_crtc& crtc, HoldPoint at)
{
    const FrameBeforeFlush frame = at.frame;
    const u64 before = display.events_sent(crtc);
    const u64 scanned_before = description.scanned_out ? description.scanned_out(board) : 0;
    bool hold_handler = false;
    bool handler_held = false;
    bool flushed = false;
    bool flush_came = true;
    const auto wait_for_the_flush = [&] {
        if (!std::exchange(hold_handler, false))
            return;
        handler_held = true;
        flush_came = host::spin_until([&] { return flushed; }, 100ms);
    };
    const auto force_a_frame = [&] {
        if (frame == FrameBeforeFlush::handled_across_it)
            sim::start_frames_now();
        else // Held at its entry, or after that many steps once it holds no lock.
            host::hold_interrupts_raised_by(sim::start_frames_now, wait_for_the_flush, at.steps);
    };
    if (frame == FrameBeforeFlush::handled_across_it)
        display.in_vblank_handler(wait_for_the_flush);
    display.before_flush([&] {
        hold_handler = true;
        force_a_frame();
        // A handler still finishing an earlier frame may acknowledge the forced one with its own. The last
        // forced frame may be taken only as the flush goes on; a handler that writes the committed words
        // itself then finds their flags up, and is held on that longer way while the flush completes.
        for (int frames = 1; frames < 4 && hold_handler; ++frames) {
            host::settle();
            if (hold_handler)
                force_a_frame();
        }
    });
    const Result<> flipped = flip_to_new_framebuffer(display, crtc);
    flushed = true;
    display.before_flush({});
    host::settle();
    display.in_vblank_handler({});
    const std::optional<int> unheld_after = host::stop_holding_interrupts();
    EXPECT_OK(flipped);

    // Had the handler gone on without it, the flush would have landed at some later point.
    EXPECT_TRUE(flush_came) << "the flush did not come while the handler was held";
    if (at.steps == 0)
        EXPECT_TRUE(handler_held) << "no vblank handler was under way at the flush";
    else if (frame == FrameBeforeFlush::handled_after_it && !handler_held) {
        // The walk ends here, and may only where the handler returned before it reached the point.
        if (!unheld_after)
            ADD_FAILURE() << "no vblank handler was under way at the flush";
        else
            EXPECT_LT(*unheld_after, at.steps) << "the handler went on past this point unheld";
        // Every vblank handler reads a register of its interrupt, so it makes a step at least. A walk that
        // ends at the entry of one has not been told of its steps, whatever the count above says.
        EXPECT_GT(at.steps, 1) << "the walk ended at the handler's entry";
    }
    const u64 sent = display.events_sent(crtc) - before;
    if (description.scanned_out && frame == FrameBeforeFlush::handled_after_it && sent != 0)
        EXPECT_NE(description.scanned_out(board), scanned_before) << "the event came before the frame";
    else
        EXPECT_EQ(sent, 0U) << "a frame that began before the flush completed the flip";
    return handler_held;
}

/// The commit with a frame begun at its `step`-th step (see expect_a_frame_at_each_step). Returns the steps
/// that it made, fewer than `step` only where the walk ends.
int commit_with_a_frame_at_step(sim::Board& board, const host::Display& display, drm_crtc& crtc,
                                const std::function<Result<>()>& commit, const ScannedOut& scanned_out,
                                int step)
{
    const u64 before = display.events_sent(crtc);
    const u64 scanned_before = scanned_out ? scanned_out(board) : 0;
    u64 vblanks_at_begin = 0;
    host::WalkedSteps at_flush;
    u64 accesses_at_flush = 0;
    host::WalkedSteps made;
    u64 accesses_in_flush = 0;
    u64 vblanks_at_return = 0;
    u64 sent_by_return = 0;
    bool shown_at_return = false;
    display.around_planes(
        [&] {
            vblanks_at_begin = display.vblanks(crtc);
            host::raise_at_step(sim::start_frames_now, step);
        },
        [&] {
            made = host::stop_raising_at_step();
            accesses_in_flush = host::register_accesses() - accesses_at_flush;
            vblanks_at_return = display.vblanks(crtc);
            sent_by_return = display.events_sent(crtc) - before;
            shown_at_return = scanned_out && scanned_out(board) != scanned_before;
        });
    display.before_flush([&] {
        at_flush = host::steps_of_walk();
        accesses_at_flush = host::register_accesses();
    });
    // No handler of an earlier frame may be under way, or it could take the walk's frame for its own.
    host::settle();
    const Result<> committed = commit();
    display.around_planes({}, {});
    display.before_flush({});
    EXPECT_OK(committed);

    EXPECT_EQ(made.past_an_unhandled_raise, 0) << "the task went on past the frame begun at the step";
    if (made.steps < step) {
        // Each register access of the flush is a step, and so is its taking of the event lock.
        const host::WalkedSteps in_flush{made.steps - at_flush.steps, made.accesses - at_flush.accesses};
        EXPECT_EQ(static_cast<u64>(in_flush.accesses), accesses_in_flush)
            << "the walk passed by register accesses of the flush";
        EXPECT_GT(in_flush.steps, in_flush.accesses) << "the walk reached no lock of the flush";
        return made.steps;
    }
    // The frame's interrupt is taken before the commit goes on, as its own processor would take it.
    EXPECT_GT(vblanks_at_return, vblanks_at_begin) << "the frame begun at the step was not handled in time";
    if (sent_by_return != 0 && scanned_out)
        EXPECT_TRUE(shown_at_return) << "a frame begun at the step completed the commit with the old picture";
    else if (sent_by_return != 0)
        EXPECT_EQ(step, made.steps) << "a frame begun before the last step completed the commit";
    return made.steps;
}

/// A commit with frames somewhere in or before it, made by `commit`, whose event the first frame after the
/// flush sends if none of those did.
void expect_completed_once(const host::Display& display, drm_crtc& crtc, const std::function<void()>& commit)
{
    EXPECT_OK(display.wait_for_flips());
    const u64 before = display.events_sent(crtc);
    commit();
    // The frames that began before the flush returned are counted by now.
    const u64 counted = display.vblanks(crtc);
    const bool sent_by_those = display.events_sent(crtc) != before;
    EXPECT_OK(display.wait_for_vblanks(crtc, 1));
    host::settle();
    EXPECT_EQ(display.events_sent(crtc), before + 1) << "the first frame after the flush did not complete it";
    if (!sent_by_those)
        EXPECT_EQ(display.latest_event(crtc), (host::EventStamp{counted + 1, host::now()}))
            << "the event told of another vblank than the first after the flush";
    EXPECT_OK(display.wait_for_vblanks(crtc, 2));
    EXPECT_EQ(display.events_sent(crtc), before + 1);
}

/// The first active CRTC, the others turned off: a hook in the vblank handler runs in those of every CRTC of
/// the device, and only this one's may run.
drm_crtc& only_the_first_left_on(const host::Display& display)
{
    const std::vector<drm_crtc*> active = display.active_crtcs();
    for (drm_crtc* other : std::span{active}.subspan(1))
        EXPECT_OK(display.turn_off(*other));
    return *active.front();
}

/// Where the handler under way as the CRTC turns off comes from: a frame begun at a step of the turning off,
/// or one begun before it, whose handler is held until that step.
/// The count and the time of the last vblank that a handler counted, followed from the vblank handler's
/// hook. Each handler counts, if it does, at once after the hook: nothing comes between but the event lock,
/// which no holder keeps for any time. So the hook sees the time of each count.
class LastCountedVblank {
public:
    LastCountedVblank(const host::Display& display, drm_crtc& crtc)
        : display_{display}, crtc_{crtc}, last_{display.vblanks(crtc), host::now()}
    {}

    /// In the hook: the handler that it runs in is about to count, if it does, now.
    void about_to_count() { counting_ = host::EventStamp{display_.vblanks(crtc_) + 1, host::now()}; }
    /// Whether the handler of the last hook has counted.
    bool counted() const { return counting_ && display_.vblanks(crtc_) == counting_->vblank; }
    /// In the next hook, and once more after the last handler: takes the last hook's count, if it was one,
    /// and returns whether it was.
    bool note()
    {
        const bool was_counted = counted();
        if (was_counted)
            last_ = *counting_;
        counting_.reset();
        return was_counted;
    }
    const host::EventStamp& stamp() const { return last_; }

private:
    const host::Display& display_;
    drm_crtc& crtc_;
    host::EventStamp last_;
    std::optional<host::EventStamp> counting_;
};

enum class HandlerOfTurningOff { begun_at_step, held_until_step };

/// A turning off with a handler under way at its `step`-th step, counted from the CRTC's disable (see
/// platform/host/io/hold_points.h). Where an encoder's output times the frames, none begins once that is
/// off, and only a handler held from before can be under way. Meanwhile the frames have stopped with a flip
/// held; a frame begun at the step lets them go on, so a frame comes wherever the hardware's next one could.
/// Every event sent, the held flip's and the turning off's, must tell of the last vblank counted. Returns the
/// steps that the turning off made, and whether the handler went on only once vblank was off with the flip's
/// event sent.
std::pair<int, bool> turn_off_with_a_handler_at_step(const DisplayBoard& description,
                                                     HandlerOfTurningOff handler, int step)
{
    TestBoard board{description.name, 0};
    const host::Display display = bring_up_display(board);
    drm_crtc& crtc = only_the_first_left_on(display);
    EXPECT_OK(display.wait_for_flips());
    host::settle();
    EXPECT_OK(display.wait_for_vblanks(crtc, 1));
    LastCountedVblank last_counted{display, crtc};
    // So that a time moved without a count tells in the stamp.
    host::sleep_for(1ms);

    // Every event before the flip's has been sent.
    const size_t flip = display.events(crtc).size();
    EXPECT_EQ(display.events_sent(crtc), flip);
    EXPECT_OK(flip_to_new_framebuffer(display, crtc));
    sim::stop_frames();
    const ScopeGuard frames_back{[] { sim::restart_frames(); }};
    host::settle();
    host::expect_log(host::format("[CRTC %u] flip_done timed out", crtc.index));
    // Where the walk ends before the frame, the hardware never takes its last frame.
    if (!description.off_without_frames.empty())
        host::allow_log(description.off_without_frames);

    bool hold = handler == HandlerOfTurningOff::held_until_step;
    bool held = false;
    bool let_go = false;
    display.in_vblank_handler([&] {
        last_counted.note();
        if (std::exchange(hold, false)) {
            held = true;
            // Past the turning off's wait for the flip, which gives up after a second.
            EXPECT_TRUE(host::spin_until([&] { return let_go; }, 5s)) << "the handler was never let go";
        }
        last_counted.about_to_count();
    });
    if (handler == HandlerOfTurningOff::held_until_step) {
        // One frame, for the flip, whose handler is held before it counts.
        sim::restart_frames();
        sim::start_frames_now();
        sim::stop_frames();
        EXPECT_TRUE(host::spin_until([&] { return held; }, 100ms)) << "the frame's handler was not held";
    }

    bool went_on_when_done = false;
    const auto go_on = [&] {
        went_on_when_done = !display.vblank_on(crtc) && display.events(crtc).at(flip);
        if (handler == HandlerOfTurningOff::held_until_step) {
            let_go = true;
        } else {
            sim::restart_frames();
            sim::start_frames_now();
        }
    };
    // The held handler has counted, or found vblank off, which it cannot have turned on again.
    const auto gone_on = [&] {
        return handler == HandlerOfTurningOff::begun_at_step || !display.vblank_on(crtc) ||
               last_counted.counted();
    };
    host::WalkedSteps made;
    display.before_crtc_disables([&] { host::raise_at_step(go_on, step, gone_on); });
    display.around_planes({}, [&] { made = host::stop_raising_at_step(); });
    const Result<> turned_off = display.turn_off(crtc);
    display.before_crtc_disables({});
    display.around_planes({}, {});
    // A handler held past the end of the walk.
    let_go = true;
    host::settle();
    display.in_vblank_handler({});
    EXPECT_OK(turned_off);
    last_counted.note();

    const std::vector<std::optional<host::EventStamp>> stamps = display.events(crtc);
    EXPECT_EQ(stamps.size(), flip + 2) << "the flip and the turning off, with one event each";
    EXPECT_EQ(display.events_sent(crtc), stamps.size()) << "an event was never sent";
    for (size_t event = flip; event < stamps.size(); ++event)
        EXPECT_EQ(stamps[event], last_counted.stamp())
            << (event == flip ? "the held flip's event" : "the turning off's event");
    return {made.steps, went_on_when_done};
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
                // The client, woken by the event, finds the vblank that it tells of just counted.
                EXPECT_EQ(display.latest_event(*crtc),
                          (host::EventStamp{display.vblanks(*crtc), host::now()}));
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
            // So that every driver takes the forced frames, whether or not it holds a reference yet.
            ASSERT_OK(drm_crtc_vblank_get(*crtc));
            const ScopeGuard put_reference{[&] { drm_crtc_vblank_put(*crtc); }};

            const auto flip_held_at = [&](HoldPoint at) {
                SCOPED_TRACE(at.frame == FrameBeforeFlush::handled_after_it
                                 ? testing::Message() << "held after " << at.steps << " steps"
                                 : testing::Message() << "held in drm_crtc_handle_vblank");
                bool held = false;
                expect_completed_once(display, *crtc, [&] {
                    held = flip_with_a_frame_before_its_flush(board, description, display, *crtc, at);
                });
                return held;
            };
            // Every point of the handler, each one a flip of its own, until it returns before the next.
            int steps = 0;
            while (!testing::Test::HasFailure() && flip_held_at({FrameBeforeFlush::handled_after_it, steps}))
                ++steps;
            flip_held_at({FrameBeforeFlush::handled_across_it});

            if (seed < seeds_of_the_steps) {
                expect_a_frame_at_each_step(
                    board, *crtc, [&] { return flip_to_new_framebuffer(display, *crtc); },
                    description.scanned_out);
            }
        }
    }
}

void expect_a_frame_at_each_step(sim::Board& board, drm_crtc& crtc, const std::function<Result<>()>& commit,
                                 const ScannedOut& scanned_out)
{
    const host::Display display = first_display();
    ASSERT_OK(drm_crtc_vblank_get(crtc));
    const ScopeGuard put_reference{[&] { drm_crtc_vblank_put(crtc); }};
    int made = 0;
    for (int step = 1; made >= step - 1 && !testing::Test::HasFailure(); ++step) {
        SCOPED_TRACE(testing::Message() << "a frame begun at step " << step);
        expect_completed_once(display, crtc, [&] {
            made = commit_with_a_frame_at_step(board, display, crtc, commit, scanned_out, step);
        });
    }
}

void expect_event_outlives_its_frames(const DisplayBoard& description)
{
    enum class Then { turn_off, commit_again };
    for (const Then then : {Then::turn_off, Then::commit_again}) {
        for (u32 seed = 0; seed < 3 && !testing::Test::HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message() << (then == Then::turn_off ? "turned off" : "committed again")
                                            << " at seed " << seed);
            TestBoard board{description.name, seed};
            const host::Display display = bring_up_display(board);
            drm_crtc& crtc = *display.active_crtcs().front();
            ASSERT_OK(display.wait_for_flips());
            host::settle();
            const u64 before = display.events_sent(crtc);
            const int references = display.vblank_references(crtc);
            // The last vblank before the frames stop, as a client woken by it reads it.
            ASSERT_OK(display.wait_for_vblanks(crtc, 1));
            const host::EventStamp last_vblank{display.vblanks(crtc), host::now()};

            // As with a clock that does not lock: the flip's vblank never comes.
            ASSERT_OK(flip_to_new_framebuffer(display, crtc));
            sim::stop_frames();
            // So that a check that fails leaves the board to be taken down with its frames running.
            const ScopeGuard frames_back{[] { sim::restart_frames(); }};
            host::settle();
            ASSERT_EQ(display.events_sent(crtc), before) << "the flip was done before the frames stopped";
            ASSERT_EQ(display.vblanks(crtc), last_vblank.vblank)
                << "a frame came between the flip and the stop";
            // The commit after it waits for that event in vain, gives up and says so, and goes on.
            const std::string timed_out = host::format("[CRTC %u] flip_done timed out", crtc.index);
            host::expect_log(timed_out);

            if (then == Then::turn_off) {
                if (!description.off_without_frames.empty())
                    host::expect_log(description.off_without_frames);
                ASSERT_OK(display.turn_off(crtc));
                EXPECT_EQ(display.events_sent(crtc), before + 2)
                    << "the flip's event and the turning off's, once each";
                // Sent a second after the last vblank, the turning off's event still tells of that vblank,
                // not of the moment that it went.
                EXPECT_EQ(display.latest_event(crtc), last_vblank);
            } else {
                const drm_display_mode& mode = crtc.state->mode;
                const FramebufferRef fb = must(display.framebuffer({mode.hdisplay, mode.vdisplay}));
                ASSERT_OK(display.update_plane(*crtc.primary, crtc, *fb,
                                               {host::source_rectangle(0, 0, mode.hdisplay, mode.vdisplay),
                                                host::rectangle(0, 0, mode.hdisplay, mode.vdisplay)}));
                EXPECT_EQ(display.events_sent(crtc), before + 1) << "the next commit lost the flip's event";
                sim::restart_frames();
                EXPECT_OK(display.wait_for_vblanks(crtc, 1));
                host::settle();
                EXPECT_EQ(display.events_sent(crtc), before + 2)
                    << "the flip's event and the next commit's, once each";
                // The frames go on where they were: the first that comes completes the commit.
                EXPECT_EQ(display.latest_event(crtc),
                          (host::EventStamp{last_vblank.vblank + 1, host::now()}));
            }
            EXPECT_EQ(display.vblank_references(crtc), references);
            // The turning off sends its own event; committing again, the blocking commit waits in vain for
            // its frame as well.
            EXPECT_EQ(host::times_logged(timed_out), then == Then::turn_off ? 1U : 2U);
        }
    }
}

void expect_turning_off_tells_of_the_last_counted_vblank(const DisplayBoard& description)
{
    // Where the handler is let go: as soon as the turning off has begun, which lets it count its vblank
    // before vblank is switched off, or only once vblank is off, when it must count nothing.
    enum class LetGo { once_begun, once_vblank_off };
    int reached[2] = {};
    for (const LetGo let_go : {LetGo::once_begun, LetGo::once_vblank_off}) {
        for (u32 seed = 0; seed < 4 && !testing::Test::HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message()
                         << (let_go == LetGo::once_begun ? "let go once begun" : "let go once vblank is off")
                         << " at seed " << seed);
            TestBoard board{description.name, seed};
            const host::Display display = bring_up_display(board);
            drm_crtc& crtc = only_the_first_left_on(display);
            ASSERT_FALSE(testing::Test::HasFailure());
            ASSERT_OK(display.wait_for_flips());
            // So that the interrupt stays on for the forced frame.
            ASSERT_OK(drm_crtc_vblank_get(crtc));
            const ScopeGuard put_reference{[&] { drm_crtc_vblank_put(crtc); }};
            ASSERT_OK(display.wait_for_vblanks(crtc, 1));
            LastCountedVblank last_counted{display, crtc};
            // So that a time moved without a count tells in the stamp.
            host::sleep_for(1ms);

            bool counting_is_held = false;
            std::optional<bool> held_counted;
            const auto note_count = [&] {
                const bool counted = last_counted.note();
                if (std::exchange(counting_is_held, false))
                    held_counted = counted;
            };
            bool hold = true;
            display.in_vblank_handler([&] {
                note_count();
                counting_is_held = std::exchange(hold, false);
                if (counting_is_held) {
                    EXPECT_TRUE(host::spin_until(
                        [&] {
                            return let_go == LetGo::once_begun ? !crtc.state->active
                                                               : !display.vblank_on(crtc);
                        },
                        1s))
                        << "the turning off never came";
                }
                last_counted.about_to_count();
            });
            sim::start_frames_now();
            const u64 before = display.events_sent(crtc);
            const Result<> turned_off = display.turn_off(crtc);
            // The held handler goes on once it is let go, which may be only as the turning off ends.
            host::settle();
            display.in_vblank_handler({});
            ASSERT_OK(turned_off);
            note_count();
            ASSERT_TRUE(held_counted) << "no vblank handler was under way as the CRTC turned off";
            // It can count only if it got to vblank before vblank went off.
            ++reached[*held_counted ? 0 : 1];

            EXPECT_EQ(display.events_sent(crtc), before + 1);
            EXPECT_EQ(display.latest_event(crtc), last_counted.stamp()) << "the turning off's event";
        }
    }
    EXPECT_GT(reached[0], 0) << "no held handler counted its vblank before vblank went off";
    EXPECT_GT(reached[1], 0) << "no held handler came to count only after vblank went off";
}

void expect_a_handler_at_each_step_of_turning_off(const DisplayBoard& description)
{
    // Once vblank is off and the held flip has been sent, a handler can count nothing and find nothing to
    // send: it meets every later step alike, and the walk ends at the first such step. A driver that
    // polls for its last frame would otherwise be walked through every read of the poll.
    for (const auto handler : {HandlerOfTurningOff::begun_at_step, HandlerOfTurningOff::held_until_step}) {
        int step = 1;
        for (;; ++step) {
            SCOPED_TRACE(testing::Message()
                         << (handler == HandlerOfTurningOff::begun_at_step ? "a frame begun at step "
                                                                           : "a handler held until step ")
                         << step << " of turning off");
            const auto [made, went_on_when_done] =
                turn_off_with_a_handler_at_step(description, handler, step);
            if (testing::Test::HasFailure())
                return;
            if (made < step) {
                ADD_FAILURE() << "the turning off ended before vblank went off with the flip's event sent";
                return;
            }
            if (went_on_when_done)
                break;
        }
        // At the very least switching vblank off and sending the flip's event are steps.
        EXPECT_GT(step, 2) << "the walk reached no step of turning off before vblank went off";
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
