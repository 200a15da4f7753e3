// EDIDs and CEA-861 modes, with edid-decode as the judge of both the builder and the parser.

#include <numeric>
#include <random>
#include <regex>
#include <set>

#include "sim/hardware/display/hdmi_sink.h"
#include "tests/platform/display/fake_display.h"
#include "tests/support/command.h"

namespace vestrel::test {
namespace {

using sim::build_edid;
using sim::named_edid;
using testing::ElementsAre;
using testing::HasSubstr;

// The string is built from iterators, because an EDID contains zero bytes that would end a C
// string.
CommandResult decode(const std::string& options, const std::vector<u8>& edid)
{
    return run_command("edid-decode " + options + " {}", std::string{edid.begin(), edid.end()});
}

// Makes the bytes of each block sum to 0 modulo 256: if the first 127 add up to 0x1234, the last
// becomes 0xcc. The size has to be a multiple of 128. Call it after any edit, or the block counts
// as corrupt.
void seal(std::vector<u8>& edid)
{
    for (auto block = edid.begin(); block != edid.end(); block += 128)
        block[127] = static_cast<u8>(-std::accumulate(block, block + 127, 0));
}

// Shared by both sides, so that equal timings give equal strings: size, clock, then front porch,
// sync, back porch and polarity for each direction.
constexpr const char* timing_format = "%dx%d%s %d kHz, h %d %d %d %c, v %d %d %d %c";

/// As on the wire, where a doubled pixel counts twice and the blanking is that of one field.
std::string timing_of(const drm_display_mode& mode)
{
    // Code 6, held as 720x480i at 13500 kHz, becomes 1440x480i at 27000 kHz. The height stays that
    // of the frame, but the vertical blanking is halved, and an odd half line is dropped: a back
    // porch of 31 lines becomes 15.
    const int repeat = mode.flags & DRM_MODE_FLAG_DBLCLK ? 2 : 1;
    const int fields = mode.interlaced() ? 2 : 1;
    return host::format(timing_format, mode.hdisplay * repeat, mode.vdisplay, mode.interlaced() ? "i" : "",
                        mode.clock * repeat, (mode.hsync_start - mode.hdisplay) * repeat,
                        (mode.hsync_end - mode.hsync_start) * repeat, (mode.htotal - mode.hsync_end) * repeat,
                        mode.flags & DRM_MODE_FLAG_PHSYNC ? 'P' : 'N',
                        (mode.vsync_start - mode.vdisplay) / fields,
                        (mode.vsync_end - mode.vsync_start) / fields, (mode.vtotal - mode.vsync_end) / fields,
                        mode.flags & DRM_MODE_FLAG_PVSYNC ? 'P' : 'N');
}

/// A border counts as part of the porches.
std::set<std::string> judges_timings(const std::vector<u8>& edid)
{
    const std::string output = decode("--long-timings", edid).output;
    // Groups 1 to 5 are the size, the "i" and the clock on both sides of its point, with digits
    // beyond a kHz dropped. Groups 6 to 10 are horizontal and 11 to 15 vertical, each set ending
    // in a border that is often absent.
    const std::regex pattern{R"((\d+)x(\d+)(i?) [^\n]* (\d+)\.(\d{3})\d* MHz[^\n]*)"
                             R"(\s+Hfront +(\d+) Hsync +(\d+) Hback +(\d+) Hpol (.)(?: Hborder (\d+))?)"
                             R"(\s+Vfront +(\d+) Vsync +(\d+) Vback +(\d+) Vpol (.)(?: Vborder (\d+))?)"};
    std::set<std::string> timings;
    for (std::sregex_iterator at{output.begin(), output.end(), pattern}; at != std::sregex_iterator{}; ++at) {
        // An absent "i" or border leaves an empty group, which std::stoi would throw on, so it
        // counts as 0.
        const auto number = [&](size_t group) { return at->length(group) ? std::stoi(at->str(group)) : 0; };
        // 148.352 MHz becomes 148 * 1000 + 352. The border lies on both sides of the picture, so
        // it is added to the front and to the back porch.
        timings.insert(host::format(timing_format, number(1), number(2), at->str(3).c_str(),
                                    number(4) * 1000 + number(5), number(6) + number(10), number(7),
                                    number(8) + number(10), at->str(9)[0], number(11) + number(15),
                                    number(12), number(13) + number(15), at->str(14)[0]));
    }
    return timings;
}

/// The i.MX8MP board, whose bridge reads the sink over real wires.
struct SinkBoard : TestBoard {
    // The members below are initialised before this body runs, so the connector is already bound.
    // Without the flag, modes that exist only in 4:2:0 would be filtered out of the lists.
    SinkBoard() : TestBoard("imx8mp-hdmi") { connector.ycbcr_420_allowed = true; }

    // Reading the modes also renews connector.display_info from the new bytes, which the later
    // tests rely on.
    std::vector<drm_display_mode> modes_of(std::vector<u8> edid)
    {
        sink.set_edid_bytes(std::move(edid));
        return display.modes(connector);
    }

    host::Display display = bring_up_display(*this);
    drm_connector& connector = display.connector();
    sim::HdmiSink& sink = model<sim::HdmiSink>("sink");
};

TEST(Edid, TheJudgeAcceptsWhatTheSinksServe)
{
    for (const char* name : {"hdmi-1080p", "hdmi-2160p", "dvi"}) {
        const CommandResult verdict = decode("--check", build_edid(named_edid(name)));
        EXPECT_THAT(verdict.output, HasSubstr("EDID conformity: PASS")) << name;
    }
    std::vector<u8> damaged = build_edid(named_edid("dvi"));
    // Spoils the checksum, to show that the judge can say no and that the passes above mean
    // something.
    ++damaged[127];
    EXPECT_THAT(decode("--check", damaged).output, HasSubstr("EDID conformity: FAIL"));
}

TEST(Edid, TheJudgeAgreesOnEveryMode)
{
    std::vector<std::vector<u8>> edids;
    for (const char* name : {"hdmi-1080p", "hdmi-2160p", "dvi"})
        edids.push_back(build_edid(named_edid(name)));

    // Four EDIDs starting at codes 1, 28, 55 and 82. The first three hold 27 codes each and the
    // last 108 - 82 = 26, so codes 1 to 107 are covered once.
    for (u8 first = 1; first <= 107; first += 27) {
        sim::EdidDescription description = named_edid("hdmi-1080p");
        description.detailed_timings.push_back(*drm_display_mode_from_cea_vic(5));
        description.vics.resize(std::min(27, 108 - first));
        std::iota(description.vics.begin(), description.vics.end(), first);
        description.y420_only = {102};
        edids.push_back(build_edid(description));
    }

    // Every established timing, and twelve standard ones.
    for (const auto& standard :
         {std::vector<u8>{0x71, 0x4f, 0x81, 0xc0, 0x81, 0x00, 0x81, 0x40, 0x81, 0x80, 0x90, 0x40},
          std::vector<u8>{0x95, 0x00, 0xa9, 0xc0, 0xa9, 0x40, 0xb3, 0x00, 0xd1, 0xc0, 0xd1, 0x00}}) {
        std::vector<u8>& edid = edids.emplace_back(build_edid(named_edid("dvi")));
        // The bytes are written over a finished EDID, so its checksum no longer holds until seal()
        // runs. Standard timings take two bytes each from offset 38, so twelve need two EDIDs.
        std::ranges::copy(std::array{0xff, 0xff, 0x80}, edid.begin() + 35);
        std::ranges::copy(standard, edid.begin() + 38);
        seal(edid);
    }

    // A border lies in the blanking, between the picture and the porches, and in each field of an
    // interlaced mode. The first timing also needs the high bits of its porch and sync fields.
    sim::EdidDescription bordered = named_edid("dvi");
    // The porch of 1580 - 1280 = 300 and the sync of 260 pixels do not fit in 8 bits, nor do the
    // 20 and 17 lines fit in 4, so the upper bits, stored in a byte apart, have to be used.
    bordered.detailed_timings = {{92660, 1280, 1580, 1840, 1980, 720, 740, 757, 780},
                                 *drm_display_mode_from_cea_vic(5)};
    std::vector<u8>& with_borders = edids.emplace_back(build_edid(bordered));
    // Offsets of the first two detailed descriptors, 18 bytes each. Their bytes 15 and 16 hold the
    // border in pixels and in lines.
    for (const size_t descriptor : {54, 72}) {
        with_borders[descriptor + 15] = 8;
        with_borders[descriptor + 16] = 2;
    }
    seal(with_borders);

    SinkBoard board;
    for (const std::vector<u8>& edid : edids) {
        std::set<std::string> ours;
        for (const drm_display_mode& mode : board.modes_of(edid))
            ours.insert(timing_of(mode));
        // Both sides are sets, so order and repeated timings do not matter, but a timing that one
        // side lacks fails the test.
        EXPECT_THAT(ours, testing::ContainerEq(judges_timings(edid)));
    }
}

TEST(Cea, EveryCodeHasTheJudgesShapeAndIsFoundAgainAtBothRates)
{
    const std::string listing = run_command("edid-decode --list-vics < {}", "").output;
    // Indexed by the value of PictureAspect, so the order has to be that of the enumeration.
    constexpr const char* shapes[] = {"", "4:3", "16:9", "64:27", "256:135"};
    for (u8 vic = 1; vic <= 107; ++vic) {
        const drm_display_mode mode = *drm_display_mode_from_cea_vic(vic);
        // Codes such as 2 and 3 have the same timing and differ in shape alone, so finding the
        // code again needs the picture aspect as well.
        EXPECT_EQ(drm_match_cea_mode(mode), vic);
        const char* shape = shapes[std::to_underlying(mode.picture_aspect_ratio)];
        EXPECT_THAT(listing,
                    testing::ContainsRegex(host::format("VIC +%d: +[^ ]+ +[^ ]+ Hz +%s ", vic, shape)));
    }

    const auto at_clock = [](u8 vic, int clock) {
        drm_display_mode mode = *drm_display_mode_from_cea_vic(vic);
        mode.clock = clock;
        // With no shape given, the first code that has the timing is found: 16 for the timing of
        // 76, and 2 for that of 3.
        mode.picture_aspect_ratio = PictureAspect::none;
        return drm_match_cea_mode(mode);
    };
    // 148500 * 1000 / 1001 rounds to 148352, the slower rate of code 16. For code 2 the listed
    // 27000 is the slower one, and 27000 * 1001 / 1000 = 27027 the faster. 148000 is neither rate
    // of code 16.
    EXPECT_EQ(at_clock(76, 148352), 16);
    EXPECT_EQ(at_clock(3, 27027), 2);
    EXPECT_EQ(at_clock(31, 148352), 0) << "50 Hz has no slower rate";
    EXPECT_EQ(at_clock(16, 148000), 0);
    EXPECT_FALSE(drm_display_mode_from_cea_vic(0));
}

TEST(Edid, TellsWhatTheSinkCanDo)
{
    SinkBoard board;
    // A reference to the live structure, so it shows the facts of whichever EDID was read last.
    const drm_display_info& info = board.connector.display_info;
    sim::EdidDescription television = named_edid("hdmi-2160p");
    television.physical_address = 0x2100;
    television.y420_only = {102};
    television.detailed_timings = {*drm_display_mode_from_cea_vic(16)};
    // An EDID stores this clock in units of 10 kHz, as 148350. The exact value can come back only
    // by recognising the mode as code 16 at its slower rate.
    television.detailed_timings[0].clock = 148352;

    const drm_display_mode preferred = board.modes_of(build_edid(television)).front();
    EXPECT_EQ(preferred, television.detailed_timings[0]) << "the clock was left rounded to 10 kHz";
    EXPECT_TRUE(info.is_hdmi && info.has_audio && info.hdmi.scdc.supported && info.hdmi.scdc.scrambling);
    EXPECT_EQ(info.max_tmds_clock, 600000);
    EXPECT_EQ(info.source_physical_address, 0x2100);
    EXPECT_EQ(info.color_formats, 0xfU);
    EXPECT_TRUE(drm_mode_is_420_also(info, *drm_display_mode_from_cea_vic(96)));
    EXPECT_FALSE(drm_mode_is_420_also(info, *drm_display_mode_from_cea_vic(95)));
    // Code 102 was offered as 4:2:0 only, so a connector that cannot send that has no way left to
    // show it.
    board.connector.ycbcr_420_allowed = false;
    EXPECT_EQ(board.display.validate(board.connector, *drm_display_mode_from_cea_vic(102)), MODE_NO_420);

    // Nothing that the television claimed may linger once a DVI sink has taken its place.
    board.modes_of(build_edid(named_edid("dvi")));
    EXPECT_FALSE(info.is_hdmi || info.has_audio || info.hdmi.scdc.supported);
    EXPECT_EQ(info.source_physical_address, CEC_PHYS_ADDR_INVALID);
}

TEST(Edid, ReadsLaterSegmentsAndLeavesCorruptBlocksOut)
{
    SinkBoard board;
    std::vector<u8> edid = build_edid(named_edid("hdmi-1080p"));
    const std::vector<u8> other = build_edid(named_edid("hdmi-2160p"));
    // Appends the other sink's extension as block 2, at byte 256 and so in the second segment of
    // 256 bytes. Byte 126 is the number of extensions and has to follow, as does the checksum.
    edid.insert(edid.end(), other.begin() + 128, other.end());
    edid[126] = 2;
    seal(edid);

    // Damages block 1 without sealing it again. The 600000 kHz can then come from block 2 alone,
    // which proves both that it was fetched and that a bad block before it does no harm.
    ++edid[130];
    board.modes_of(edid);
    EXPECT_EQ(board.connector.display_info.max_tmds_clock, 600000);
    // The damage adds up: now both extensions are bad and the base block alone counts. Once byte
    // 20 changes too, no block is left and there are no modes.
    ++edid[258];
    EXPECT_EQ(board.modes_of(edid).size(), 2U) << "the base block has a detailed and an established timing";
    ++edid[20];
    EXPECT_THAT(board.modes_of(edid), ElementsAre());
}

TEST(Edid, NoDamageTakesTheParserOutsideItsBytes)
{
    FakeDisplay fake;
    // The default seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937 random;
    const std::vector<u8> sound = build_edid(named_edid("hdmi-2160p"));
    for (int round = 0; round < 300; ++round) {
        const drm_edid edid{
            must(Array<u8>::allocate(round % 10 ? sound.size() : random() % sound.size() + 1))};
        std::copy_n(sound.begin(), edid.raw.size(), edid.raw.begin());
        // The checksums are not mended. Nothing is expected of the result: the test passes if the
        // parser survives.
        for (int i = 0; i < 40; ++i)
            edid.raw[random() % edid.raw.size()] = static_cast<u8>(random());

        drm_edid_connector_update(*fake.connector, edid);
        drm_edid_connector_add_modes(*fake.connector, edid);
    }
}

} // namespace
} // namespace vestrel::test
