// awdsi, with the timing controller's side of the DSI path. The model checks every ECC and checksum.
#include <numeric>

#include "platform/include/mipi_dsi.h"
#include "platform/include/outside/crc_ccitt.h"
#include "sim/hardware/allwinner/dsi_host.h"
#include "sim/hardware/display/hx8279.h"
#include "tests/drivers/gpu/drm/sun4i/rig.h"

namespace vestrel::test {
namespace {

// Runs the DSI host with different lanes, formats and flags, and compares its registers, the
// packets on the link and the time taken. DsiRig::relight brings the display up as the board
// describes it, turns it off, overwrites what the panel had attached with and sets the mode again,
// so that the driver works everything out anew. DsiRig::transfer calls the host's own transfer
// operation for single commands, and needs the display lit first, since the panel's device holds
// the pointer to the host. The remaining tests cover the panel's power sequence, a sequencer that
// hangs, the chips' module clocks, and a panel that comes late or goes away.
class DsiRig : public Rig {
public:
    DsiRig() : Rig("dsi") {}

    sim::AllwinnerDsi& dsi() { return model<sim::AllwinnerDsi>("dsi"); }
    mipi_dsi_device& panel() { return static_cast<mipi_dsi_device&>(device_at("panel")); }

    /// As if the panel had attached with these.
    void relight(u32 lanes, DsiPixelFormat format, u32 flags, const drm_display_mode& mode = mode_1080p60)
    {
        const host::Display display = light();
        // The change is made while the display is off, so that the mode set below goes through the
        // whole enable path and picks it up.
        must(display.turn_off(display.crtc()));
        panel().lanes = lanes;
        panel().format = format;
        // Assigned and not merged, so flags that the panel driver had set are gone. Without
        // further flags this means video mode with sync events.
        panel().mode_flags = MIPI_DSI_MODE_VIDEO | flags;
        must(display.set_mode(display.connector(), mode));
    }

    // Goes straight to the host's operation, so that requests it ought to refuse reach it
    // unaltered. The result is the number of bytes, or the error.
    Result<size_t> transfer(u8 type, const std::vector<u8>& tx, MutableBytes rx = {})
    {
        mipi_dsi_host& host = *panel().host;
        return host.ops->transfer(host, {.type = type, .tx = tx, .rx = rx});
    }

    void expect_headers(const std::vector<sim::Write>& without_ecc)
    {
        // A packet header is the data type in the low byte, two bytes of payload or word count,
        // and the ECC on top. Masking the top byte lets the tests list plain headers: 0x007a19 is
        // a blanking packet, type 0x19, of 0x7a = 122 bytes.
        for (const sim::Write& header : without_ecc)
            EXPECT_EQ((sim::Write{header.offset, dsi().registers[header.offset] & 0xffffff}), header);
    }
};

TEST(Dsi, CarriesThePanelsWholePowerOnSequence)
{
    DsiRig rig;
    rig.light();
    const sim::Hx8279& panel = rig.model<sim::Hx8279>("panel");
    // The count catches a write that was lost or sent twice; the first write and one register from
    // a later page are samples of the contents.
    ASSERT_EQ(panel.writes().size(), 81U);
    EXPECT_EQ(panel.writes().front(), (sim::Hx8279::RegisterWrite{0xb0, 0x05}));
    EXPECT_EQ(panel.read(6, 0xd5), 0x48);

    const auto events = [] {
        // The longer prefixes pick out the PHY's init, on, off and exit, and leave its other
        // events aside.
        return take_events_of({"dsi_supply", "dsi_reset", "dphy i", "dphy o", "dphy e", "panel "});
    };
    EXPECT_THAT(events(), ElementsAre("dsi_supply on", "dsi_reset deasserted", "dphy init", "dphy on",
                                      "panel awake", "panel display on"));
    ASSERT_OK(first_display().turn_off(first_display().crtc()));
    // The panel is told to go to sleep while the PHY is still on, because its commands travel over
    // that link.
    EXPECT_THAT(events(), ElementsAre("panel display off", "panel asleep", "dphy off", "dphy exit",
                                      "dsi_reset asserted", "dsi_supply off"));
}

TEST(Dsi, StreamsWithSyncEventsAndBlankingPackets)
{
    DsiRig rig;
    rig.relight(4, DsiPixelFormat::rgb888, 0);

    // Each lane carries 148.5 MHz * 24 bits / 4 lanes = 891 Mbit/s, and the dot clock is a quarter
    // of that.
    EXPECT_EQ(rig.tcon().signal().clock_hz, 222'750'000U);
    EXPECT_TRUE(holds(rig.tcon().registers, {{0x040, 0x81000000},
                                             {0x044, 0x80000004},
                                             {0x060, 0x10010005},
                                             {0x08c, 0xe0000000},
                                             {0x0f8, 8},
                                             {0x160, 0x053b077f},
                                             {0x164, 0x437},
                                             {0x168, 0x24c5000a},
                                             {0x1f0, 0x0bb80003}}));
    // Register 0x090 is compared here with its ECC, 0x3b. The header under it is type 0x3e with
    // 0x1680 = 5760 bytes, 1920 pixels of 3 bytes each.
    EXPECT_TRUE(holds(rig.dsi().registers,
                      {{0x000, 1},          {0x00c, 0},          {0x010, 0x30001},    {0x014, 0x4627},
                       {0x018, 0x00240005}, {0x01c, 0x04650438}, {0x020, 0xf},        {0x024, 0x10000001},
                       {0x028, 0x20000010}, {0x02c, 0x2000000f}, {0x030, 0x30100001}, {0x034, 0x40000010},
                       {0x038, 0xf},        {0x03c, 0x5000001f}, {0x040, 0x30000002}, {0x044, 0x00310031},
                       {0x04c, 0x00560001}, {0x054, 0x00310031}, {0x060, 10},         {0x07c, 0x10000033},
                       {0x080, 0x10008},    {0x090, 0x3b16803e}, {0x098, 0xffff},     {0x09c, 0xffffffff},
                       {0x2f8, 0xff}}));
    // The blanking packets fill the sync and the porches, less the bytes that packets themselves
    // cost. The sync of 44 pixels is 132 bytes, less 10 gives 0x7a; the back porch of 148 is 444,
    // less 6 gives 0x1b6; the front porch of 88 is 264, less 16 gives 0xf8.
    rig.expect_headers({{0x0b0, 0x21},
                        {0x0b4, 0x31},
                        {0x0b8, 0x01},
                        {0x0bc, 0x11},
                        {0x0c0, 0x007a19},
                        {0x0c8, 0x01b619},
                        {0x0d0, 0x00f819},
                        {0x0e0, 0x193a19},
                        {0x0e8, 0x19}});

    // Two different words go to 0x048 in one start, and the register keeps only the second, so the
    // log is needed. The last two entries are those of the relight, as the first lighting wrote
    // there too.
    const auto programs = rig.dsi().registers.writes_to(0x048);
    EXPECT_THAT(std::span{programs}.last(2), ElementsAre(0x0f02, 0x63f07006));
    const sim::Phy& dphy = rig.model<sim::Phy>("dphy");
    EXPECT_EQ(dphy.mode(), PhyMode::mipi_dphy);
    EXPECT_EQ(dphy.options().mipi_dphy.hs_clk_rate, 891'000'000U);
}

TEST(Dsi, StreamsInBursts)
{
    {
        // The scope ends this rig before the next one is built, so that two never exist together.
        DsiRig rig;
        rig.relight(4, DsiPixelFormat::rgb888, MIPI_DSI_MODE_VIDEO_BURST);
        EXPECT_TRUE(holds(rig.dsi().registers, {{0x00c, 0xcf},
                                                {0x044, 0x0ff10031},
                                                {0x07c, 0x10000000},
                                                {0x0f0, 0x280672},
                                                {0x0f4, 0x064603a8}}));
        // In a burst the packets for the sync and the porches are empty, and only the one at 0x0e0
        // has a length, 0x1680.
        rig.expect_headers({{0x0c0, 0x19}, {0x0c8, 0x19}, {0x0d0, 0x19}, {0x0e0, 0x168019}});
    }
    DsiRig rig;
    rig.relight(2, DsiPixelFormat::rgb565, MIPI_DSI_MODE_VIDEO_BURST);
    // Register 0x038 has one bit for each lane: 3 for two lanes, 0xf for four.
    EXPECT_TRUE(holds(rig.dsi().registers, {{0x00c, 7}, {0x038, 3}, {0x080, 0x1000b}}));
    rig.expect_headers({{0x090, 0x0f000e}});
}

TEST(Dsi, CopesWithTinyPorchesAndClocks)
{
    // Sync and horizontal porches are one pixel each, and there is no vertical front porch at all.
    constexpr drm_display_mode tiny{999, 100, 101, 102, 103, 50, 50, 52, 70};
    {
        DsiRig rig;
        rig.relight(1, DsiPixelFormat::rgb666_packed, 0, tiny);
        EXPECT_TRUE(holds(rig.dsi().registers, {{0x014, 0x17}, {0x07c, 0}}));
        // One pixel of 18 bits is about 2 bytes, less than the 10, 6 and 16 that come off the
        // packets. The lengths must not wrap below zero, and stay at 10, 6 and 16 instead. The
        // active line is 100 * 18 / 8 = 0xe1 bytes.
        rig.expect_headers({{0x090, 0x00e11e}, {0x0c0, 0x0a19}, {0x0c8, 0x0619}, {0x0d0, 0x1019}});
        EXPECT_TRUE(holds(rig.tcon().registers, {{0x168, 10}}));
    }
    DsiRig rig;
    rig.relight(4, DsiPixelFormat::rgb101010, MIPI_DSI_MODE_VIDEO_BURST, tiny);
    EXPECT_TRUE(holds(rig.dsi().registers, {{0x044, 0x0fce0031}, {0x080, 0}, {0x0f4, 0x004d0046}}));
}

TEST(Dsi, TakesAQuotientAsZeroWhenThereAreNoLanes)
{
    DsiRig rig;
    const host::Display display = rig.light();
    ASSERT_OK(display.turn_off(display.crtc()));
    // Set after the display has gone off, so that only the next enable divides by it.
    rig.panel().lanes = 0;
    rig.panel().mode_flags |= MIPI_DSI_MODE_VIDEO_BURST;

    // The dot clock is such a quotient too, so no frame comes.
    host::expect_log("flip_done timed out");
    // The commit itself still succeeds; the missing frame shows only in the log.
    ASSERT_OK(display.set_mode(display.connector(), mode_1080p60));
    EXPECT_TRUE(holds(rig.tcon().registers, {{0x160, 0x0857077f}}));
    // With four lanes the low half was 0x672 = 1650, a line of 2200 pixels at 3 bytes shared among
    // the lanes. Without lanes that quotient is 0, and the upper half is unchanged.
    EXPECT_TRUE(holds(rig.dsi().registers, {{0x0f0, 0x280000}}));
}

TEST(Dsi, SendsLongWritesOfUpTo250Bytes)
{
    DsiRig rig;
    rig.light();
    // The known check value of this CRC ties the checksum to the standard, apart from what the
    // model makes of the packets. The cast is needed because ~ widens to int.
    EXPECT_EQ(u16(~EXPORTED(crc_ccitt)(0xffff, bytes_in(std::string_view{"123456789"}))), 0x906e)
        << "CRC-16/X-25";

    // An empty payload, lengths that do and do not fill the last word, and the longest one
    // allowed. The bytes all differ, so a swapped or repeated byte shows.
    for (const size_t length : {0, 3, 10, 250}) {
        std::vector<u8> payload(length);
        std::iota(payload.begin(), payload.end(), 0x51);
        rig.dsi().registers.clear_log();
        EXPECT_EQ(must(rig.transfer(MIPI_DSI_DCS_LONG_WRITE, payload)), length);
        EXPECT_EQ(rig.dsi().link.sent().back(), (sim::DsiPacket{MIPI_DSI_DCS_LONG_WRITE, payload}));
        // The second word is the packet's size less one: 4 bytes of header and 2 of checksum
        // around the payload. For 250 bytes it is 255, the most that a byte can hold.
        EXPECT_THAT(rig.dsi().registers.writes_to(0x200), ElementsAre(0x06000200, length + 5));
        // The word just after the packet must stay untouched. For 3 bytes the packet takes 9, in
        // the words at 0x300, 0x304 and 0x308, so 0x30c is the one looked at.
        EXPECT_THAT(rig.dsi().registers.writes_to(0x304 + (length + 5) / 4 * 4), ElementsAre());
    }

    const size_t sent = rig.dsi().link.sent().size();
    EXPECT_EQ(rig.transfer(MIPI_DSI_DCS_LONG_WRITE, std::vector<u8>(251)).error(), Error::einval);
    EXPECT_EQ(rig.transfer(MIPI_DSI_GENERIC_LONG_WRITE, {1, 2, 3}).error(), Error::einval);
    // Both refusals have to come before anything goes out on the link.
    EXPECT_EQ(rig.dsi().link.sent().size(), sent);
}

TEST(Dsi, ReadsOneByte)
{
    DsiRig rig;
    rig.light();
    u8 bytes[2] = {};
    const auto read = [&](size_t count) { return rig.transfer(MIPI_DSI_DCS_READ, {0xfe}, {bytes, count}); };

    EXPECT_EQ(read(1).error(), Error::eio) << "the panel does not know this register";
    // The low byte is the type of the answer: 0x02 is an acknowledge with an error report, and
    // 0x21 below is a short DCS read response whose byte follows it, 0x9c.
    rig.dsi().response = 0x000102;
    EXPECT_EQ(read(1).error(), Error::eio) << "an error report";
    rig.dsi().response = 0x009c21;
    // More than one byte is refused even though an answer is waiting.
    EXPECT_EQ(read(2).error(), Error::einval);
    EXPECT_EQ(must(read(1)), 1U);
    EXPECT_EQ(bytes[0], 0x9c);
    EXPECT_EQ(rig.dsi().link.sent().back(), (sim::DsiPacket{MIPI_DSI_DCS_READ, {0xfe}}));
}

TEST(Dsi, GivesUpOnAStuckSequencerAfter5Ms)
{
    DsiRig rig;
    rig.light();
    rig.dsi().stuck = true;
    u8 byte = 0;
    EXPECT_EQ(rig.transfer(MIPI_DSI_DCS_READ, {0x0a}, {&byte, 1}).error(), Error::etimedout);

    const auto start = host::now();
    EXPECT_EQ(rig.transfer(MIPI_DSI_DCS_LONG_WRITE, {1, 2, 3}).error(), Error::etimedout);
    EXPECT_THAT(host::now() - start, testing::AllOf(testing::Ge(5ms), testing::Lt(5200us)));
    // Bit 0 has to be cleared after the timeout, or the sequencer would still be busy when the
    // next transfer comes. The write below shows that the host has recovered.
    EXPECT_EQ(rig.dsi().registers[0x010] & 1, 0U);

    rig.dsi().stuck = false;
    EXPECT_EQ(must(rig.transfer(MIPI_DSI_DCS_SHORT_WRITE_PARAM, {0x29, 0})), 2U);
    EXPECT_EQ(rig.dsi().link.sent().back(), (sim::DsiPacket{MIPI_DSI_DCS_SHORT_WRITE_PARAM, {0x29, 0}}));
}

TEST(Dsi, EachChipHasItsModuleClock)
{
    struct Chip {
        const char* name;
        bool runs;
        u64 rate;
    };
    for (const Chip chip : {Chip{"sun6i-a31-mipi-dsi", true, 297'000'000},
                            {"sun50i-a100-mipi-dsi", true, 150'000'000},
                            {"sun50i-a64-mipi-dsi", false, 150'000'000}}) {
        DsiRig rig;
        // The chip has to be chosen before the display is lit, because the driver goes by the
        // compatible string when it probes.
        make_compatible("dsi", chip.name);
        rig.light();
        EXPECT_EQ(rig.clock("dsi_mod").on(), chip.runs) << chip.name;
        EXPECT_EQ(rig.clock("dsi_mod").rate(), chip.rate) << chip.name;
    }
}

TEST(Dsi, APanelWaitsForTheDisplayAndItsGoingIsAHotPlug)
{
    DsiRig rig;
    rig.power_on();
    ASSERT_OK(host::load_module("awdsi"));
    ASSERT_OK(host::load_module("dsipanelic"));
    // There is no display to attach to yet, so the panel asks to be probed again later, and
    // lighting the display then lets it through.
    EXPECT_EQ(host::probe_result(rig.device_at("panel")), Error::eprobe_defer);

    const host::Display display = rig.light();
    EXPECT_EQ(display.connector().status, ConnectorStatus::connected);
    // One line in the log shows that the deferred attempt had not attached anything.
    EXPECT_EQ(host::times_logged("Attached device kd070fhfid078"), 1U);
    host::unbind(rig.device_at("panel"));
    EXPECT_EQ(display.connector().status, ConnectorStatus::disconnected);

    // A mode is still accepted after the panel has gone, but the host must not stream to nobody.
    ASSERT_OK(display.set_mode(display.connector(), mode_1080p60));
    EXPECT_FALSE(rig.dsi().streaming());
}

} // namespace
} // namespace vestrel::test
