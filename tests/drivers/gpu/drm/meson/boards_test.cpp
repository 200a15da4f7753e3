// The life of every Amlogic board: any order of loading, flips, sleep, rebinding and failures.
#include "sim/hardware/amlogic/dsi_host.h"
#include "sim/hardware/display/hx8279.h"
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

sim::AmlogicVpu& vpu_of(sim::Board& board)
{
    return board.model<sim::AmlogicVpu>("vpu");
}

void expect_scanning_out(sim::Board& board, Encoder encoder, u32 lines)
{
    const sim::AmlogicVpu& vpu = vpu_of(board);
    // The last register check below differs on the G12A, in its address as well as its word, so
    // the compatible picks which one to expect.
    const bool g12a = of_device_is_compatible(&host::node("vpu"), "amlogic,meson-g12a-vpu");

    EXPECT_EQ(vpu.running_encoder(), encoder);
    // 0x7410 is a port that takes one filter word after another, so this is the last of them: taps
    // of -8, 72, 72 and -8, which add up to 128.
    EXPECT_TRUE(holds(vpu.registers, {{0x9e40, 0x210000}, {0x6840, 0x300001}, {0x7410, 0xf84848f8}}));
    EXPECT_TRUE(holds(vpu.registers, {g12a ? Write{0x77f4, 0x100300} : Write{0x7498, 0x1080}}));
    // The canvas is as high as the whole picture, so callers pass 576 for interlaced PAL and not
    // the 288 lines of a field.
    EXPECT_EQ(board.model<sim::CanvasTable>("canvas")[first_canvas].height, lines);
}

void expect_hdmi(sim::Board& board)
{
    const sim::Hhi& hhi = vpu_of(board).hhi;
    const auto& hdmi = board.model<sim::AmlogicHdmi>("hdmi");

    expect_scanning_out(board, Encoder::encp, 1080);
    EXPECT_TRUE(hhi.phy_running());
    EXPECT_EQ(hhi.hdmi_pixel_hz(), 148.5e6);
    EXPECT_EQ(hdmi.video(), (sim::HdmiTransmitter::Video{1920, 1080, 148500, MEDIA_BUS_FMT_YUV8_1X24,
                                                         MEDIA_BUS_FMT_YUV8_1X24}));
    EXPECT_EQ(hdmi.top(0x1), 0xffu);
    EXPECT_EQ(hdmi.top(0x3), 0x7u);
}

void expect_composite(sim::Board& board)
{
    expect_scanning_out(board, Encoder::enci, 576);
    EXPECT_TRUE(vpu_of(board).hhi.dac_on());
}

void expect_panel(sim::Board& board)
{
    expect_scanning_out(board, Encoder::encl, 1920);
    EXPECT_TRUE(board.model<sim::AmlogicDsi>("dsi").sends_video());
    EXPECT_TRUE(holds(board.model<sim::AmlogicDsi>("dsi").registers, {{0x3c8, 0x512400}}));
    EXPECT_TRUE(board.model<sim::Hx8279>("panel").showing());
}

void lose_power(sim::Board& board)
{
    // Checks first that the outputs are off, and then wipes the models. After that the board
    // cannot lean on leftover registers: whatever its expectation looks at has to be written
    // again.
    EXPECT_FALSE(vpu_of(board).hhi.phy_running());
    EXPECT_FALSE(vpu_of(board).hhi.dac_on());
    EXPECT_FALSE(vpu_of(board).hhi.vsync_gate_open());
    vpu_of(board).wipe();
    board.model<sim::CanvasTable>("canvas").registers.wipe();
    if (of_device_is_available(&host::node("hdmi")))
        board.model<sim::AmlogicHdmi>("hdmi").wipe();
}

/// The DSI host's TOP block is clocked only when a panel attaches, so that one word has to outlast sleep.
void lose_dsi_power_too(sim::Board& board)
{
    sim::RegisterBlock& dsi = board.model<sim::AmlogicDsi>("dsi").registers;
    // Read before the wipe and put back after it; the rest of the block comes back empty.
    const u32 clock_control = dsi[0x3c4];

    lose_power(board);
    dsi.wipe();
    dsi.set(0x3c4, clock_control);
}

/// The vsync handler writes OSD1's words itself, canvas and all.
u64 osd1_scanned_out(sim::Board& board)
{
    return board.model<sim::CanvasTable>("canvas")[first_canvas].address;
}

DisplayBoard with_hdmi(const std::string& generation)
{
    // The generation ends the board's name, as in "amlogic-gxbb". Boards made here share one
    // expectation, so each has to reach the same 1080p60 picture.
    return {"amlogic-" + generation,
            {{"vpu"}, {"hdmi"}, {"hdmi", "vpu", "canvas"}},
            expect_hdmi,
            lose_power,
            osd1_scanned_out};
}

DISPLAY_BOARD_TESTS(Gxbb, with_hdmi("gxbb"));
DISPLAY_BOARD_TESTS(Gxl, with_hdmi("gxl"));
DISPLAY_BOARD_TESTS(Gxm, with_hdmi("gxm"));
DISPLAY_BOARD_TESTS(G12a, with_hdmi("g12a"));
DISPLAY_BOARD_TESTS(GxlComposite,
                    {"amlogic-gxl-composite", {{"vpu"}}, expect_composite, lose_power, osd1_scanned_out});
// This board needs its own power loss, since lose_power() does not touch the DSI host's registers.
DISPLAY_BOARD_TESTS(G12aDsi, {"amlogic-g12a-dsi",
                              {{"vpu"}, {"dsi", "vpu"}, {"vpu", "panel"}},
                              expect_panel,
                              lose_dsi_power_too,
                              osd1_scanned_out});

} // namespace
} // namespace vestrel::test
