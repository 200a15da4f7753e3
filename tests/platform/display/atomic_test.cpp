// Atomic updates: their order, their checks, and the rules about events that the core holds drivers to.

#include "platform/include/outside/drm_dma_helper.h"
#include "tests/platform/display/fake_display.h"

namespace vestrel::test {
namespace {

using host::rectangle;
using host::source_rectangle;
using sim::take_events;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;

// Takes the recorded events, so a second call returns just what happened since the first. The
// tests rely on this to look at one commit at a time.
std::string trace()
{
    std::string joined;
    for (const std::string& event : take_events())
        joined += (joined.empty() ? "" : ", ") + event;
    return joined;
}

TEST(Atomic, AModeSetChecksThenDisablesSetsEnablesAndUpdates)
{
    // light() has already lit the output at 800x480, so this mode set has something to take down
    // first. Checks run from the encoder to the last bridge and back to the first, then planes,
    // then the crtc. Disabling starts at the far end of the chain and "post" at the near end, and
    // enabling mirrors that.
    FakeDisplay fake;
    fake.light();
    ASSERT_OK(fake.display().set_mode(*fake.connector, mode_1080p60));
    EXPECT_EQ(trace(),
              "LVDS-0 valid, c check, b check, a check, plane-0 check, crtc check, "
              "c disable, b disable, a disable, LVDS-0 disable, a post, b post, c post, crtc disable, "
              "crtc mode, LVDS-0 mode, a mode, b mode, c mode, "
              "crtc enable, c pre, b pre, a pre, LVDS-0 enable, a enable, b enable, c enable, "
              "crtc begin, plane-0 update, crtc flush");
    // Nothing holds a vblank reference once the mode set has completed, so the core has switched
    // the interrupt off again.
    EXPECT_FALSE(fake.interrupt_on);

    // A change of planes alone touches no encoder or bridge. The trace follows the order of the
    // planes, not that of the calls: plane 0 is hidden before plane 2 is updated although show()
    // came first.
    ASSERT_OK(fake.display()
                  .commit()
                  .show(fake.planes[2], fake.crtc, *fake.buffer(), rectangle(0, 0, 800, 480))
                  .hide(fake.planes[0])
                  .apply());
    EXPECT_EQ(trace(), "plane-0 check, plane-2 check, crtc check, "
                       "crtc begin, plane-0 disable, plane-2 update, crtc flush");
    // One event each for light(), the mode set and the plane commit. The disable within the mode
    // set sends none, because the crtc stays active in the new state.
    EXPECT_EQ(fake.display().events_sent(fake.crtc), 3U);
}

TEST(Atomic, ABridgeCanHaveTheOneBeforeItPoweredFirst)
{
    FakeDisplay fake;
    // The flag on c swaps it with b: "c pre, b pre, a pre" becomes "b pre, c pre, a pre". Powering
    // down has to mirror this, so c's post step moves ahead of b's.
    fake.bridges[2]->pre_enable_prev_first = true;
    ASSERT_OK(fake.display().set_mode(*fake.connector, mode_800x480));
    EXPECT_THAT(trace(), HasSubstr("b pre, c pre, a pre"));
    ASSERT_OK(fake.display().turn_off(fake.crtc));
    EXPECT_THAT(trace(), EndsWith("a post, c post, b post, crtc disable"));
}

TEST(Atomic, AFailedCheckChangesNothing)
{
    FakeDisplay fake;
    fake.light();
    const drm_framebuffer* shown = fake.planes[0].state->fb;
    // One name for each kind of object that can refuse. As a step is recorded before it fails, a
    // trace that ends with the failing name shows that no later check and no hardware step ran.
    for (const char* failing : {"LVDS-0 valid", "b check", "plane-0 check", "crtc check"}) {
        fake.failing = failing;
        EXPECT_FALSE(fake.display().set_mode(*fake.connector, mode_1080p60));
        EXPECT_THAT(trace(), EndsWith(failing));
        EXPECT_EQ(fake.crtc.state->mode, mode_800x480);
        EXPECT_EQ(fake.planes[0].state->fb, shown);
    }
    // The last name, "crtc check", would otherwise still be refused when the destructor shuts the
    // display down with a commit of its own.
    fake.failing.clear();
}

TEST(Atomic, TheCoreRefusesWhatNoDriverShouldSee)
{
    FakeDisplay fake;
    fake.light();
    const host::Display display = fake.display();
    drm_plane& plane = fake.planes[1];
    // A driver's verdict on modifiers does not widen the plane's list.
    static constexpr drm_plane_funcs lenient = atomic_plane_funcs([](drm_plane&, u32, u64) { return true; });
    plane.funcs = &lenient;
    const auto shown = [&](const FramebufferRef& fb, std::optional<drm_rect> source = {}) {
        return display.commit().show(plane, fake.crtc, *fb, rectangle(0, 0, 800, 480), source);
    };
    drm_display_mode out_of_order = mode_800x480;
    out_of_order.hsync_end = out_of_order.htotal + 1;

    // In order: a format missing from the plane's list; a modifier missing from it, whatever the
    // lenient hook says; a source that ends 1/65536 of a pixel past the right edge of its buffer;
    // a position whose right edge overflows 32 bits; a crtc without a framebuffer; a zpos above
    // the maximum of 9; three values for properties that the fake never creates; a connector taken
    // from a crtc that stays active; and a sync pulse that ends after the line does.
    const std::pair<host::Commit, Error> cases[] = {
        {shown(must(display.framebuffer({800, 480, fourcc("RG16")}))), Error::einval},
        {shown(must(display.framebuffer({800, 480, fourcc("XR24"), 1}))), Error::einval},
        {shown(fake.buffer(), drm_rect{1, 0, (800 << 16) + 1, 480 << 16}), Error::enospc},
        {shown(fake.buffer()).edit(plane, [](auto& state) { state.crtc_x = INT32_MAX; }), Error::erange},
        {display.commit().edit(plane, [&](auto& state) { state.crtc = &fake.crtc; }), Error::einval},
        {display.commit().edit(plane, [](auto& state) { state.zpos = 10; }), Error::einval},
        {display.commit().edit(plane, [](auto& state) { state.alpha = 0; }), Error::einval},
        {display.commit().edit(plane, [](auto& state) { state.color_range = ColorRange::full; }),
         Error::einval},
        {display.commit().edit(*fake.connector, [](auto& state) { state.tv_mode = TvMode::pal; }),
         Error::einval},
        {display.commit().edit(*fake.connector, [](auto& state) { state.crtc = nullptr; }), Error::einval},
        {display.commit().light(fake.crtc, *fake.connector, out_of_order), Error::einval},
    };
    // The array is const, so apply() is called on a fresh copy of each commit.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(auto{cases[i].first}.apply().error(), cases[i].second) << "case " << i;
    // The refusals come before the driver's own hooks: not even a "check" was recorded.
    EXPECT_THAT(take_events(), IsEmpty());
}

TEST(Atomic, ClipsAPlaneAndHoldsItToItsScaleLimits)
{
    FakeDisplay fake;
    fake.light();
    const FramebufferRef fb = fake.buffer(1000, 1000);
    const auto place = [&](drm_rect source, drm_rect destination) {
        return fake.display().update_plane(fake.planes[1], fake.crtc, *fb, {source, destination}).error();
    };
    const auto state = [&] { return *fake.planes[1].state; };

    // Shrunk to half across and enlarged to twice down, and over the left and the lower edge.
    ASSERT_EQ(place(source_rectangle(10, 20, 400, 100), rectangle(-50, 379, 200, 200)), Error::none);
    EXPECT_TRUE(state().visible);
    EXPECT_EQ(state().dst, rectangle(0, 379, 150, 101));
    EXPECT_EQ(state().src, (drm_rect{110 << 16, 20 << 16, 410 << 16, (70 << 16) + 0x8000}));

    // Right of the picture, above it, and without any width. A plane with nothing to show is
    // valid: the commit succeeds and the plane is merely marked invisible.
    for (const drm_rect outside :
         {rectangle(800, 0, 100, 100), rectangle(0, -100, 100, 100), rectangle(5, 5, 0, 100)}) {
        ASSERT_EQ(place(source_rectangle(0, 0, 100, 100), outside), Error::none);
        EXPECT_FALSE(state().visible);
    }

    // The limits are four to one both ways. 400 pixels onto 100 and 25 lines onto 100 are just
    // allowed, and one step of 1/65536 beyond either is refused.
    const drm_rect square = rectangle(0, 0, 100, 100);
    EXPECT_EQ(place(source_rectangle(0, 0, 400, 25), square), Error::none);
    EXPECT_EQ(place({0, 0, (400 << 16) + 1, 100 << 16}, square), Error::erange);
    EXPECT_EQ(place({0, 0, 100 << 16, (25 << 16) - 1}, square), Error::erange);

    // Without positioning the plane has to cover the whole crtc, judged after clipping. Shifted
    // right by one it leaves column 0 bare. At -1 and 801 wide it is clipped to exactly 0 to 800
    // and passes.
    fake.limits.can_position = false;
    EXPECT_EQ(place(source_rectangle(0, 0, 800, 480), rectangle(1, 0, 800, 480)), Error::einval);
    EXPECT_EQ(place(source_rectangle(0, 0, 801, 480), rectangle(-1, 0, 801, 480)), Error::none);
    fake.limits.can_position = true;
}

TEST(Atomic, RanksThePlanesOfACrtcAndUpdatesThoseThatMove)
{
    FakeDisplay fake;
    fake.light();
    // Indexed by plane, not by height: {2, 0, 1} means that plane 0 is on top and plane 1 at the
    // bottom.
    const auto ranks = [&] {
        return std::array{fake.planes[0].state->normalized_zpos, fake.planes[1].state->normalized_zpos,
                          fake.planes[2].state->normalized_zpos};
    };
    const auto set_zpos = [&](size_t index, u32 zpos) {
        // Drops what earlier commits recorded, so that the next trace() covers this one alone.
        take_events();
        return fake.display()
            .commit()
            .edit(fake.planes[index], [=](auto& state) { state.zpos = zpos; })
            .apply();
    };
    // Shown in reverse, to prove that the rank comes from zpos, which starts out as the plane's
    // index, and not from the order in which planes appeared.
    for (const size_t index : {2, 1})
        ASSERT_OK(fake.display()
                      .commit()
                      .show(fake.planes[index], fake.crtc, *fake.buffer(), rectangle(0, 0, 800, 480))
                      .apply());
    EXPECT_THAT(ranks(), ElementsAre(0, 1, 2));

    // Raising plane 0 from 0 to 9 also moves planes 1 and 2 down a rank. The commit edits one
    // plane, yet the core has to bring in the others, or the hardware would keep their old ranks.
    ASSERT_OK(set_zpos(0, 9));
    EXPECT_THAT(ranks(), ElementsAre(2, 0, 1));
    EXPECT_THAT(trace(), HasSubstr("plane-0 update, plane-1 update, plane-2 update"));
    ASSERT_OK(set_zpos(2, 9));
    EXPECT_THAT(ranks(), ElementsAre(1, 0, 2)) << "of two at one height, the older plane is below";
}

TEST(Atomic, NegotiatesTheFirstFormatsThatTheWholeChainCanDeliver)
{
    FakeDisplay fake;
    auto [a, b, c] = fake.bridges;
    // The search starts at the end of the chain and works back. Output 30 needs 20 into c, which b
    // makes from 10, which a cannot deliver. Output 31 takes 21 or 22: b has no input for 21, and
    // for 22 it offers 10, again a dead end, and then 12, which a makes from 2 or 3. So 31, 22, 12
    // and 2 win, and 32 is never needed.
    c->outputs = {30, 31, 32};
    c->inputs_for = {{30, {20}}, {31, {21, 22}}, {32, {22}}};
    b->inputs_for = {{20, {10}}, {22, {10, 12}}};
    a->inputs_for = {{12, {2, 3}}};
    // Has to be set before light(), whose check phase negotiates. The connector's flags then
    // travel back through the chain to the input of a.
    fake.connector->display_info.bus_flags = DRM_BUS_FLAG_DE_LOW;
    fake.light();

    EXPECT_EQ(c->state->output_bus_cfg.format, 31U);
    EXPECT_EQ(b->state->output_bus_cfg.format, 22U);
    EXPECT_EQ(b->state->input_bus_cfg.format, 12U);
    EXPECT_EQ(a->state->input_bus_cfg.format, 2U);
    EXPECT_EQ(a->state->input_bus_cfg.flags, DRM_BUS_FLAG_DE_LOW);

    // Now a has no input for anything, so every route ends there and the check has to fail.
    a->inputs_for.clear();
    EXPECT_EQ(fake.display().set_mode(*fake.connector, mode_1080p60).error(), Error::enotsupp);
}

TEST(Atomic, TheOldFramebufferLivesUntilTheFlipHasHappened)
{
    FakeDisplay fake;
    fake.light();
    // A reference of the test's own, so that the count can still be read after the display has let
    // go.
    const FramebufferRef old = drm_framebuffer_get(fake.planes[0].state->fb);
    ASSERT_OK(fake.display().flip(fake.crtc, *fake.buffer()));
    // The flip has returned but not yet happened: the old buffer may still be scanned out, so the
    // display's reference has to stand beside the test's.
    EXPECT_EQ(old->references, 2);
    ASSERT_OK(fake.display().wait_for_flips());
    EXPECT_EQ(old->references, 1);
}

TEST(Atomic, AnArmedEventTellsOfTheVblankThatSentIt)
{
    FakeDisplay fake;
    fake.light();
    const host::Display display = fake.display();
    ASSERT_OK(display.flip(fake.crtc, *fake.buffer()));
    // Read while the event is still waiting. The event must carry the number and time of the next
    // vblank, not of the one that was current when it was armed.
    const u64 counted = display.vblanks(fake.crtc);
    ASSERT_OK(display.wait_for_flips());
    EXPECT_EQ(display.latest_event(fake.crtc), (host::EventStamp{counted + 1, host::now()}));
}

TEST(Atomic, RemovingABridgeFromALitOutputTakesItDownFirst)
{
    FakeDisplay fake;
    drm_bridge_add(*fake.bridges[1]);
    fake.light();
    // Bridge b is in the middle of the chain, so c behind it is cut off and detached as well,
    // while a stays. Both detach after the crtc is off, since a bridge must not vanish from under
    // a running picture.
    drm_bridge_remove(*fake.bridges[1]);
    EXPECT_THAT(trace(), EndsWith("a post, b post, c post, crtc disable, b detach, c detach"));
    EXPECT_THAT(fake.display().modes(*fake.connector), IsEmpty());
    EXPECT_EQ(fake.display().set_mode(*fake.connector, mode_800x480).error(), Error::enodev);
}

// Sends under the event lock, as the core demands. The "sent twice" case uses it so that a missing
// lock is not what gets reported.
void send(drm_crtc& crtc, drm_pending_vblank_event& event)
{
    const IrqSpinGuard guard = spin_lock_irqsave(crtc.dev->event_lock);
    drm_crtc_send_vblank_event(crtc, event);
}

TEST(Atomic, EachRuleAboutEventsAndVblanksIsSeenToFail)
{
    // Each function takes the place of the driver's handling of the event at flush and breaks one
    // rule. The text is part of the report that this has to provoke.
    const struct {
        const char* reported_as;
        void (*at_flush)(drm_crtc&);
    } offences[] = {
        {"left in its state", [](drm_crtc&) {}},
        {"flip_done timed out", [](drm_crtc& crtc) { crtc.state->event = nullptr; }},
        {"sent twice",
         [](drm_crtc& crtc) {
             send(crtc, *crtc.state->event);
             drm_crtc_arm_state_event(crtc);
         }},
        {"without the event lock",
         [](drm_crtc& crtc) {
             drm_crtc_send_vblank_event(crtc, *std::exchange(crtc.state->event, nullptr));
         }},
        {"never dropped",
         [](drm_crtc& crtc) {
             // Arming takes a reference of its own and the vblank returns it, so this additional
             // one is left over.
             must(drm_crtc_vblank_get(crtc));
             drm_crtc_arm_state_event(crtc);
         }},
        {"never dropped",
         [](drm_crtc& crtc) {
             // A driver that kept an event which then timed out may still hold its reference, but no more.
             must(drm_crtc_vblank_get(crtc));
             must(drm_crtc_vblank_get(crtc));
             crtc.state->event = nullptr;
         }},
        {"that nobody held",
         [](drm_crtc& crtc) {
             drm_crtc_arm_state_event(crtc);
             // The put takes away the reference that arming took, so the vblank that sends the
             // event has none left to drop.
             drm_crtc_vblank_put(crtc);
         }},
    };
    for (const auto& [reported_as, at_flush] : offences) {
        // A fresh display for each case, so that no report can come from an earlier offence.
        FakeDisplay fake;
        fake.light();
        // Set after light(), so that the first mode set completes properly and the flip below is
        // the first commit to break the rule.
        fake.at_flush = at_flush;
        ASSERT_OK(fake.display().flip(fake.crtc, *fake.buffer()));
        // Taken down before the reports are read, so that what is noticed when the device goes is
        // among them.
        fake.remove();
        host::allow_log("flip_done timed out");
        std::vector<std::string> reports = fake.take_violations();
        // Some rules are reported as violations and others as errors in the log, so both are
        // searched.
        for (const host::LogLine& line : host::log_lines()) {
            if (line.level == LogLevel::error)
                reports.push_back(line.text);
        }
        EXPECT_THAT(reports, Contains(HasSubstr(reported_as)));
    }
}

TEST(Framebuffer, EveryPlaneHasToLieInsideItsBuffer)
{
    FakeDisplay fake;
    drm_device& drm = *fake.drm;
    const auto import = [&](std::initializer_list<DmaSegment> segments) {
        return drm.driver->gem_prime_import_sg_table(drm, segments);
    };
    // 0x1000 to 0x2000 and then 0x3000 leaves a gap, and the DMA helpers need one contiguous
    // range. The second list joins up at 0x11000 and gives 0x1800 bytes.
    EXPECT_EQ(import({{0x1000, 0x1000}, {0x3000, 0x1000}}).error(), Error::einval);
    const GemRef buffer = must(import({{0x10000, 0x1000}, {0x11000, 0x800}}));

    // NV12 at 64x64 needs 64 * 64 = 0x1000 bytes of luma and 64 * 32 = 0x800 of chroma, exactly
    // the size of the buffer. A pitch of 63 is shorter than a line, and a chroma offset of 0x1001
    // runs one byte over the end.
    const auto create = [&](u32 pitch, u32 chroma_offset) {
        return drm_framebuffer_create(drm, {64,
                                            64,
                                            fourcc("NV12"),
                                            DRM_FORMAT_MOD_LINEAR,
                                            {buffer.get(), buffer.get()},
                                            {pitch, 64},
                                            {0, chroma_offset}});
    };
    EXPECT_EQ(create(63, 0x1000).error(), Error::einval);
    EXPECT_EQ(create(64, 0x1001).error(), Error::einval);

    const FramebufferRef fb = must(create(64, 0x1000));
    const drm_plane_state state{.src = source_rectangle(5, 7, 8, 8)};
    EXPECT_EQ(EXPORTED(drm_fb_dma_get_gem_addr)(*fb, state, 0), 0x10000U + 7 * 64 + 5);
    // Chroma is halved both ways, so (5, 7) becomes (2, 3) rounded down, with two bytes for each
    // pair of samples.
    EXPECT_EQ(EXPORTED(drm_fb_dma_get_gem_addr)(*fb, state, 1), 0x11000U + 3 * 64 + 2 * 2);
}

} // namespace
} // namespace vestrel::test
