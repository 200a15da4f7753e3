// Infoframes and the ELD, against bytes worked out by hand from CEA-861, HDMI 1.4 and HD Audio.
#include "platform/host/drm/hdmi.h"

#include "platform/include/drm/hdmi.h"
#include "tests/support/display_test.h"

namespace vestrel::test {
namespace {

using testing::Each;
using testing::ElementsAre;

// Packs infoframes, derives them from display modes and builds the ELD from an EDID, and compares
// the results with expected bytes and fields. The tests that start from a mode share the fixture's
// connector, which is marked as HDMI in place of reading an EDID. The packing tests fill the frame
// structures by hand, and the ELD test assembles its EDID block by block.
class Hdmi : public testing::Test {
protected:
    Hdmi() { connector.display_info.is_hdmi = true; }

    static std::vector<u8> packed(const auto& frame)
    {
        std::array<u8, 32> buffer;
        const Bytes bytes = must(hdmi_infoframe_pack(frame, buffer));
        // Copied out, because the packed bytes lie in the local buffer.
        return {bytes.begin(), bytes.end()};
    }

    host::Machine machine;
    drm_connector connector;
};

TEST_F(Hdmi, PacksEveryFieldInItsPlace)
{
    const hdmi_audio_infoframe audio{.channels = 8,
                                     .coding_type = 1,
                                     .sample_size = 3,
                                     .sample_frequency = 5,
                                     .coding_type_ext = 4,
                                     .channel_allocation = 0x13};
    // Type, version and length come first, then a checksum that brings the sum of all bytes to 0
    // modulo 256: the others add up to 0xd4, hence 0x2c. The first 0x17 is coding type 1 above
    // channels less one, the second is frequency 5 above sample size 3.
    EXPECT_THAT(packed(audio), ElementsAre(0x84, 1, 10, 0x2c, 0x17, 0x17, 0x04, 0x13, 0, 0, 0, 0, 0, 0));

    const hdmi_avi_infoframe avi{.color_format = HdmiColorFormat::ycbcr444,
                                 .picture_aspect = hdmi_avi_infoframe::Aspect::ratio_4_3,
                                 .video_code = 6,
                                 .pixel_repeat = 1};
    // The checksum really is 0 here, as the other bytes add up to 0x100.
    EXPECT_THAT(packed(avi), ElementsAre(0x82, 2, 13, 0x00, 0x50, 0x18, 0, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    // 0x6b is the checksum; the three bytes after it are the HDMI identifier, lowest byte first.
    EXPECT_THAT(packed(hdmi_vendor_infoframe{}), ElementsAre(0x81, 1, 4, 0x6b, 0x03, 0x0c, 0x00, 0x00));
}

TEST_F(Hdmi, RefusesWhatAFrameCannotCarry)
{
    // One byte short of the 14 that an audio frame takes.
    std::array<u8, 13> buffer;
    EXPECT_EQ(hdmi_infoframe_pack(hdmi_audio_infoframe{}, buffer).error(), Error::enospc);
    // The code has seven bits, so 128 is the first that does not fit. The frame is too long for
    // this buffer as well, so its fields must be checked before its size.
    EXPECT_EQ(hdmi_infoframe_pack(hdmi_avi_infoframe{.video_code = 128}, buffer).error(), Error::einval);
    // The two share one place in the frame, so only one of them can be sent.
    const hdmi_vendor_infoframe both{.hdmi_vic = 1, .stereo = hdmi_vendor_infoframe::Stereo::frame_packing};
    EXPECT_EQ(hdmi_infoframe_pack(both, buffer).error(), Error::einval);
    EXPECT_EQ(hdmi_audio_infoframe_init(9).error(), Error::einval);
    // The vendor's name has room for eight characters.
    EXPECT_EQ(hdmi_spd_infoframe_init("Nine char", "").error(), Error::einval);
    EXPECT_EQ(drm_hdmi_vendor_infoframe_from_display_mode(nullptr, mode_1080p60).error(), Error::einval);
}

TEST_F(Hdmi, NamesAModeInOneFrameOnly)
{
    struct Case {
        u8 vic;
        u32 more_flags;
        u8 avi_code, aspect, pixel_repeat, hdmi_vic;
    };
    constexpr u32 frame_packing = 1 << 14;
    // Modes 95, 93 and 98 have a number of their own in the vendor frame, so the AVI code is 0.
    // With frame packing the vendor frame is taken up by the stereo layout, and 95 moves back to
    // the AVI frame. Mode 98 has aspect 0 because the AVI field has no value for its shape.
    constexpr Case cases[] = {
        {2, 0, 2, 1, 0, 0},  {3, 0, 3, 2, 0, 0},  {6, 0, 6, 1, 1, 0},  {97, 0, 97, 2, 0, 0},
        {95, 0, 0, 2, 0, 1}, {93, 0, 0, 2, 0, 3}, {98, 0, 0, 0, 0, 4}, {95, frame_packing, 95, 2, 0, 0},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(int{expected.vic});
        drm_display_mode mode = drm_display_mode_from_cea_vic(expected.vic).value();
        mode.flags |= expected.more_flags;
        const auto avi = must(drm_hdmi_avi_infoframe_from_display_mode(&connector, mode));
        EXPECT_EQ(avi.video_code, expected.avi_code);
        EXPECT_EQ(std::to_underlying(avi.picture_aspect), expected.aspect);
        EXPECT_EQ(avi.pixel_repeat, expected.pixel_repeat);
        EXPECT_EQ(must(drm_hdmi_vendor_infoframe_from_display_mode(&connector, mode)).hdmi_vic,
                  expected.hdmi_vic);
    }
}

TEST_F(Hdmi, GathersTheEldFromAnEdid)
{
    std::vector<u8> edid(256);
    const auto put = [&](size_t offset, std::vector<u8> bytes) {
        std::ranges::copy(bytes, edid.begin() + offset);
    };
    put(8, {0x5a, 0x74, 0x34, 0x12});
    put(90, {0, 0, 0, 0xfc, 0, 'T', 'V', '\n', ' '});
    edid[126] = 1;
    put(128, {0x02, 3, 27, 0x40});
    // An audio block of seven bytes: two descriptors of three bytes, and a stray 0xff that must
    // not reach the ELD.
    put(132, {0x27, 0x0f, 0x7f, 0x07, 0x15, 0x07, 0x50, 0xff});
    put(140, {0x83, 0x4f, 0, 0});
    // The last two bytes are the video and audio latency; their difference, 21 - 6, is the 15 in
    // the ELD.
    put(144, {0x6a, 0x03, 0x0c, 0x00, 0x10, 0x00, 0x80, 0x21, 0x80, 21, 6});

    const auto eld = host::eld_of(edid);
    EXPECT_THAT(Bytes{eld}.first(29),
                ElementsAre(0x10, 0, 6, 0, 0x62, 0x22, 15, 0x4f, 0, 0, 0, 0, 0, 0, 0, 0, 0x5a, 0x74, 0x34,
                            0x12, 'T', 'V', 0x0f, 0x7f, 0x07, 0x15, 0x07, 0x50, 0));
    // Without the extension block there is no audio to describe, although byte 126 still announces
    // one.
    EXPECT_THAT(host::eld_of(Bytes{edid}.first(128)), Each(0));

    // Thirty descriptors, of which the ELD has room for fifteen.
    edid[130] = 97;
    // Each header stands for an audio block of 30 bytes, so ten descriptors, and the next follows
    // 31 bytes on. Together they fill the 93 bytes from 132 up to the new end at 128 + 97.
    for (const size_t block : {132, 163, 194})
        edid[block] = 0x3e;
    // The count is in the upper four bits. The lower ones are clear now that the vendor block is
    // swallowed by the first audio block.
    EXPECT_EQ(host::eld_of(edid)[5], 0xf0);
}

} // namespace
} // namespace vestrel::test
