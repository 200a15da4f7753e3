// awcvbs and awrangectl.
#include "sim/hardware/allwinner/tv_encoder.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

// Drives the composite board through the TV encoder and the range controller beside it. The first
// test compares the encoder's whole start-up sequence in order, then changes the standard on the
// running display and compares the words left behind. The second follows the range controller's
// reset and clocks from the lighting of the display to the unbinding of the engine.
TEST(Composite, StartsInNtscAndCanChangeToPal)
{
    Rig rig{"composite"};
    const host::Display display = rig.light();
    const sim::RegisterBlock& tv = rig.model<sim::AllwinnerTvEncoder>("tv").registers;
    // The order counts: 0x000 is written first with bit 0 clear and again at the very end with it
    // set, after the rest has been programmed.
    EXPECT_THAT(tv.writes(),
                testing::ElementsAreArray<sim::Write>({
                    {0x000, 0x43210},    {0x004, 0x07030000}, {0x008, 0x433f0009}, {0x00c, 0x120},
                    {0x010, 0x21f07c1f}, {0x014, 0x00760020}, {0x01c, 0x0016020d}, {0x020, 0x00f0011a},
                    {0x024, 0x18181818}, {0x10c, 0xa0a0},     {0x114, 0x0016447e}, {0x118, 0x004f},
                    {0x11c, 0x001000f0}, {0x124, 0x5a0},      {0x128, 2},          {0x12c, 0x101},
                    {0x130, 0x000e000c}, {0x134, 0},          {0x000, 0x43211},
                }));
    EXPECT_TRUE(holds(rig.tcon().registers,
                      {{0x090, 0x80100140}, {0x094, 0x02cf00ef}, {0x0f0, 0x04000000}, {0x200, 1}}));
    // The mixer composes the whole frame, 0x1df + 1 = 480 lines of 720 pixels, while the timing
    // controller above has 0xef + 1 = 240 lines for each field.
    EXPECT_TRUE(holds(rig.mixer().layers, {{0x000c, 0x01df02cf}, {0x10fc, 2}}));

    const auto modes = display.modes(display.connector());
    ASSERT_EQ(modes.size(), 2U);
    // The mode and the standard change in one commit, so the encoder never has to run with one of
    // them old and the other new.
    ASSERT_OK(display.commit()
                  .light(display.crtc(), display.connector(), modes[1])
                  .edit(display.connector(), [](drm_connector_state& state) { state.tv_mode = TvMode::pal; })
                  .apply());
    EXPECT_TRUE(holds(tv, {{0x000, 0x43211},
                           {0x004, 0x07010001},
                           {0x008, 0x413f0001},
                           {0x010, 0x2a098acb},
                           {0x014, 0x008a0018},
                           {0x01c, 0x00160271},
                           {0x020, 0x00fc00fc},
                           {0x10c, 0xe0e0},
                           {0x118, 0x2828},
                           {0x11c, 0x001000fc},
                           {0x130, 0x800d000c}}));
}

TEST(RangeController, RunsAt300MHzWhileTheDisplayExists)
{
    Rig rig{"composite"};
    rig.light();
    EXPECT_THAT(take_events_of({"drc_"}),
                ElementsAre("drc_reset deasserted", "drc_bus on", "drc_mod 300000000 Hz", "drc_mod on"));

    clk* others = must(devm_get_clk_from_child(rig.device_at("tv"), &host::node("drc"), "mod"));
    // While the driver holds the rate exclusively, another user of the same clock gets EBUSY. This
    // handle belongs to the tv device, so that it can be tried again after the engine has been
    // unbound.
    EXPECT_EQ(clk_set_rate(others, 100'000'000).error(), Error::ebusy);

    host::unbind(rig.device_at("engine"));
    // Taking events also removes them, so only those of the unbinding are left here, in the
    // reverse of the order in which things came on.
    EXPECT_THAT(take_events_of({"drc_"}), ElementsAre("drc_mod off", "drc_bus off", "drc_reset asserted"));
    EXPECT_OK(clk_set_rate(others, 100'000'000));
}

} // namespace
} // namespace vestrel::test
