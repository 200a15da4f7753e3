// The HDMI transmitter's glue: its PHY, the bus formats, and hot-plug with the CEC address.
#include "platform/host/video/cec_notifier.h"
#include "tests/drivers/gpu/drm/meson/rig.h"

namespace vestrel::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

sim::EdidDescription television_with(const std::function<void(sim::EdidDescription&)>& change,
                                     const char* name = "hdmi-1080p")
{
    sim::EdidDescription edid = sim::named_edid(name);
    change(edid);
    return edid;
}

// Each rig runs the four rates in turn, so a mode set must replace the tuning left by the one
// before.
TEST(HdmiPhy, IsTunedByGenerationAndRate)
{
    // For 74.25, 148.5, 297 and 594 MHz.
    constexpr u8 vics[] = {4, 16, 95, 97};
    using Settings = std::array<std::array<u32, 3>, 4>;
    // The rows give two of three words; the third is value-initialised, so 0x3b4 is checked to be
    // 0, not skipped.
    constexpr Settings gxl{{{0x33604142, 0x16315b},
                            {0x33303362, 0x2016315b},
                            {0x33303382, 0x2036315b},
                            {0x333d3282, 0x2136315b}}};
    const std::tuple<std::string, Settings, Words> cases[] = {
        {"gxbb",
         {{{0x33632122, 0x2000115b},
           {0x33632122, 0x2000115b},
           {0x33634283, 0xb000115b},
           {0x33353245, 0x2100115b}}},
         {{0x3a0, 0}, {0x3a4, 0x3920000}}},
        {"gxl", gxl, {{0x3a0, 0}, {0x3a4, 0x3900000}}},
        {"gxm", gxl, {{0x3a0, 0}, {0x3a4, 0x3900000}}},
        {"g12a",
         {{{0x33eb4242, 0x2ab0ff3b, 3},
           {0x33eb4242, 0x2ab0ff3b, 3},
           {0x33eb6262, 0x2ab0ff3b, 3},
           {0x37eb65c4, 0x2ab0ff3b, 0x80b}}},
         {{0x3a0, 0xb4242}, {0x3a4, 0x3900000}}},
    };
    for (const auto& [generation, settings, off] : cases) {
        SCOPED_TRACE(generation);
        Rig rig{generation};
        host::node("television").set_string("vestrel,edid", "hdmi-2160p");
        for (size_t i = 0; i < std::size(vics); ++i) {
            // Above 340 MHz HDMI sends the TMDS clock at a fortieth of the bit rate instead of a
            // tenth; of these modes only VIC 97, at 594 MHz, is above.
            const bool fortieth = vics[i] == 97;
            ASSERT_OK(rig.set_mode(cea_mode(vics[i])));
            EXPECT_TRUE(holds(rig.hhi().registers,
                              {{0x3a0, settings[i][0]}, {0x3ac, settings[i][1]}, {0x3b4, settings[i][2]}}));
            // A tenth is five ones, 0x1f, in each half of both registers. A fortieth is twenty
            // zeros in 0xa, then twenty ones in 0xb.
            EXPECT_EQ(rig.hdmi().top(0xa), fortieth ? 0 : 0x1f001fu);
            EXPECT_EQ(rig.hdmi().top(0xb), fortieth ? 0x3ff03ffu : 0x1f001fu);
            EXPECT_EQ(rig.television().high_tmds_clock_ratio(), fortieth);
        }
        ASSERT_OK(rig.display().turn_off(rig.crtc()));
        EXPECT_TRUE(holds(rig.hhi().registers, off));
    }
}

TEST(HdmiPhy, StartsInOrderAndThenRestartsItsSource)
{
    Rig rig{"gxl"};
    rig.television().set_edid(television_with([](auto& edid) { edid.detailed_timings = {cea_mode(4)}; }));
    // With nothing to wait for, the transmitter is bound only once.
    ASSERT_OK(host::load_module("display-connector"));
    rig.display();

    // Registers 0x5 and 0x3 are written twice, so their final values would not show the order.
    const Words top = {{0x0, 0}, {0x1, 0xff},   {0x6, 0x1000}, {0x5, 1},
                       {0x3, 1}, {0x2, 0xa0a0}, {0x5, 6},      {0x3, 7}};
    EXPECT_THAT(std::span{rig.hdmi().top_writes()}.first(top.size()), ElementsAreArray(top));
    EXPECT_TRUE(holds(rig.hdmi().registers, {{0x8, 0x8000}, {0x18, 0x8000}}));
    EXPECT_THAT(rig.hhi().registers.writes_to(0x3a4),
                ElementsAre(0x3900000, 0x390000f, 0x390000e, 0x390000f, 0x390000e, 0x390000f, 0x390000e));
    // Bit 1 is dropped before bit 8 and restored after it: 0x18e, 0x18c, 0x8c, 0x18c, 0x18e.
    EXPECT_THAT(rig.io().writes_to(0x9c6c), ElementsAre(0, 0x18e, 0x18c, 0x8c, 0x18c, 0x18e));
    EXPECT_THAT(rig.io().writes_to(0x6e00), ElementsAre(0, 0, 1, 1, 0, 1));
}

TEST(HdmiPhy, ShowsNothingOnASinkLeftUnscrambled)
{
    Rig rig{"g12a"};
    host::node("television").set_string("vestrel,edid", "hdmi-2160p");
    ASSERT_OK(rig.set_mode(cea_mode(16)));
    // Without a picture here, the empty video at the end would prove nothing.
    ASSERT_TRUE(rig.hdmi().video());

    // The connector still counts on the SCDC that the sink has just lost.
    rig.television().set_edid(television_with([](auto& edid) { edid.scdc = false; }, "hdmi-2160p"));
    host::expect_log("The sink's TMDS configuration is not set");
    // The mode set still succeeds; the failure shows in the log and in the missing video.
    ASSERT_OK(rig.set_mode(cea_mode(97)));
    EXPECT_EQ(rig.hdmi().video(), std::nullopt);
}

TEST(HdmiFormats, Uses420ForASinkThatCannotTakeTheFullRate)
{
    // This closes both ways to 594 MHz: scrambling is set up over SCDC, and the sink caps the TMDS
    // rate at 300 MHz. Half the rate, 297 MHz, still fits.
    const auto without_scdc = [](sim::EdidDescription& edid) {
        edid.detailed_timings = {mode_1080p60};
        edid.scdc = false;
        edid.max_tmds_mhz = 300;
    };
    Rig rig{"gxl"};
    rig.television().set_edid(television_with(without_scdc, "hdmi-2160p"));
    ASSERT_OK(rig.set_mode(cea_mode(97)));

    EXPECT_EQ(rig.hdmi().video()->input_format, MEDIA_BUS_FMT_UYYVYY8_0_5X24);
    // With 4:2:0 the link runs at half the pixel rate, 594 / 2 = 297 MHz, and ten bits per clock
    // make the PHY's 2970 MHz. The encoder still produces every pixel, so it stays at 594 MHz.
    EXPECT_THAT((std::array{rig.hhi().phy_hz(), rig.hhi().hdmi_pixel_hz(), rig.hhi().encp_hz()}),
                ElementsAre(2970e6, 297e6, 594e6));
    EXPECT_TRUE(holds(rig.io(), {{0x9c6c, 0x10e}, {0x9d0c, 10}}));
    // This is the gxl word for 297 MHz: the PHY is tuned by the link's rate, not by the mode's
    // pixel clock.
    EXPECT_TRUE(holds(rig.hhi().registers, {{0x3a0, 0x33303382}}));
    EXPECT_EQ(rig.hdmi().top(0xb), 0x1f001fu);
}

TEST(HdmiFormats, DeliversYuvWhateverTheSinkTakes)
{
    Rig rig{"gxbb"};
    host::node("television").set_string("vestrel,edid", "dvi");
    rig.display();
    EXPECT_EQ(rig.hdmi().video(), (sim::HdmiTransmitter::Video{1024, 768, 65000, MEDIA_BUS_FMT_YUV8_1X24,
                                                               MEDIA_BUS_FMT_RGB888_1X24}));

    // YCbCr is for HDMI sinks alone; the transmitter converts.
    rig.connector().display_info.color_formats = DRM_COLOR_FORMAT_YCBCR422;
    // With is_hdmi still false, a sink that lists YCbCr goes on getting RGB.
    ASSERT_OK(rig.set_mode(cea_mode(4)));
    EXPECT_EQ(rig.hdmi().video(), (sim::HdmiTransmitter::Video{1280, 720, 74250, MEDIA_BUS_FMT_YUV8_1X24,
                                                               MEDIA_BUS_FMT_RGB888_1X24}));

    rig.connector().display_info.is_hdmi = true;
    ASSERT_OK(rig.set_mode(mode_1080p60));
    EXPECT_EQ(rig.hdmi().video()->input_format, MEDIA_BUS_FMT_UYVY8_1X16);
    EXPECT_EQ(rig.hdmi().video()->output_format, MEDIA_BUS_FMT_UYVY8_1X16);
    EXPECT_TRUE(holds(rig.io(), {{0x9c6c, 0xe}, {0x9d0c, 9}}));
}

TEST(HdmiFormats, NewHdrMetadataTakesAModeSetWhereThereIsHdr)
{
    for (const std::string& generation : generations) {
        Rig rig{generation};
        const bool has_hdr = generation != "gxbb";
        const auto with_metadata = [](drm_connector_state& state) {
            state.hdr_output_metadata = HdrMetadata{2};
        };
        // On gxbb the commit itself is refused, rather than the metadata being dropped in silence.
        EXPECT_EQ(bool{rig.display().commit().edit(rig.connector(), with_metadata).apply()}, has_hdr);
        EXPECT_EQ(rig.hdmi().sends_dynamic_range_infoframe(), has_hdr);
    }
}

TEST(HdmiHotPlug, MovesThePictureAndTheCecAddress)
{
    for (const char* generation : {"gxl", "g12a"}) {
        Rig rig{generation};
        const auto cec_address = [&] {
            return host::cec_connection(rig.device_at("hdmi")).value().physical_address;
        };
        rig.display();
        EXPECT_EQ(cec_address(), 0x1000);

        rig.television().set_plugged(false);
        host::sleep_for(1s);
        EXPECT_EQ(rig.connector().status, ConnectorStatus::disconnected);
        EXPECT_EQ(cec_address(), 0xffff);
        // ENCI feeds the composite output, which takes the picture while HDMI is unplugged. The
        // DAC check at the end shows that it is given up again.
        EXPECT_EQ(rig.vpu().running_encoder(), Encoder::enci);

        // The EDID changes while the cable is out, so the new address can only come from reading
        // it again after the plug.
        rig.television().set_edid(television_with([](auto& edid) { edid.physical_address = 0x2100; }));
        rig.television().set_plugged(true);
        host::sleep_for(1s);
        EXPECT_EQ(cec_address(), 0x2100);
        EXPECT_TRUE(rig.hhi().phy_running());
        EXPECT_FALSE(rig.hhi().dac_on());
    }
}

TEST(HdmiHotPlug, MayComeAtAnyMomentOfBindingAndUnbinding)
{
    for (u32 seed = 0; seed < 12; ++seed) {
        Rig rig{"g12a", seed};
        rig.display();
        rig.television().set_plugged(false);
        // Seeds 0 to 11 wait 0 to 77 ms, so the unbinding comes at a different moment after each
        // unplug.
        host::sleep_for(seed * 7ms);
        host::unbind(rig.device_at("hdmi"));

        // TOP still has the interrupt enabled, so this one waits for the handler; the next comes as soon
        // as the library enables it again, before there is a bridge.
        rig.television().set_plugged(true);
        rig.television().set_plugged(false);
        // The hook must be in place before the bind, since the write it waits for happens during
        // it. It plugs the television in from within that very write.
        rig.hdmi().registers.on_any_write([&](u32 offset, u32 value) {
            if (offset == 0x800c && value == 7)
                rig.television().set_plugged(true);
        });
        ASSERT_OK(host::bind(rig.device_at("hdmi")));
        host::sleep_for(1s);
        EXPECT_TRUE(rig.hhi().phy_running());
    }
}

} // namespace
} // namespace vestrel::test
