// Lays out an E-EDID 1.3 base block and, for an HDMI sink, one CEA-861 extension.
#include "sim/hardware/display/edid_builder.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string_view>

namespace vestrel::sim {

namespace {

using kernel::drm_display_mode;
using Block = std::vector<u8>;

// Builds an EDID as one or two blocks of 128 bytes. build_edid() takes the base block and, for an
// HDMI sink, adds the CEA extension; each is appended piece by piece through put() and its
// relatives, then padded and given its checksum by sealed(). Nothing checks the description
// beforehand: one that is too long shows only when sealed() throws. named_edid() supplies ready
// descriptions.
constexpr size_t block_size = 128;
constexpr size_t descriptor_size = 18;
constexpr int width_mm = 640;
constexpr int height_mm = 360;

/// Appends the low eight bits of each value.
void put(Block& block, std::initializer_list<u32> values)
{
    // The narrowing to u8 is relied on: callers pass a value and then the same value shifted right
    // by 8.
    block.insert(block.end(), values.begin(), values.end());
}

void put_detailed_timing(Block& block, const drm_display_mode& mode)
{
    // An interlaced mode is described by the field, so its vertical numbers are halved: 1080 lines
    // become 540, and a blanking of 45 becomes 22.
    const u32 fields = mode.interlaced() ? 2 : 1;
    // From kHz to units of 10 kHz: 148500 becomes 14850, or 0x3a02, stored as 0x02, 0x3a.
    const u32 clock = div_round_closest(mode.clock, 10);
    const u32 width = mode.hdisplay;
    const u32 h_blank = mode.htotal - mode.hdisplay;
    const u32 h_front = mode.hsync_start - mode.hdisplay;
    const u32 h_sync = mode.hsync_end - mode.hsync_start;
    const u32 height = mode.vdisplay / fields;
    const u32 v_blank = (mode.vtotal - mode.vdisplay) / fields;
    const u32 v_front = (mode.vsync_start - mode.vdisplay) / fields;
    const u32 v_sync = (mode.vsync_end - mode.vsync_start) / fields;
    constexpr u32 separate_digital_syncs = 0x18;

    put(block, {clock, clock >> 8});
    // Two low bytes, then both high nibbles in one byte: 1920 and 280 give 0x80, 0x18, 0x71.
    // Neither may exceed 4095.
    put(block, {width, h_blank, (width >> 8) << 4 | h_blank >> 8});
    put(block, {height, v_blank, (height >> 8) << 4 | v_blank >> 8});
    // The low four bits of each vertical number share a byte: a front porch of 4 and a sync of 5
    // give 0x45.
    put(block, {h_front, h_sync, (v_front & 0xf) << 4 | (v_sync & 0xf)});
    // The bits left over, two for each number. The horizontal ones must therefore stay below 1024
    // and the vertical ones below 64.
    put(block, {(h_front >> 8) << 6 | (h_sync >> 8) << 4 | (v_front >> 4) << 2 | v_sync >> 4});
    put(block, {width_mm, height_mm, (width_mm >> 8) << 4 | height_mm >> 8, 0, 0});
    // Only the positive flags are looked at; a sync without one counts as negative. Both positive
    // on a progressive mode give 0x1e.
    put(block, {(mode.interlaced() ? 0x80U : 0) | separate_digital_syncs |
                (mode.flags & kernel::DRM_MODE_FLAG_PVSYNC ? 0x04 : 0) |
                (mode.flags & kernel::DRM_MODE_FLAG_PHSYNC ? 0x02 : 0)});
}

// Five bytes of header leave 13 for the content. Shorter text is filled up with spaces, an empty
// one with zeros, and the resize cuts off whatever is longer.
void put_descriptor(Block& block, u8 tag, std::string_view content)
{
    const size_t end = block.size() + descriptor_size;
    put(block, {0, 0, 0, tag, 0});
    block.insert(block.end(), content.begin(), content.end());
    block.resize(end, content.empty() ? 0 : ' ');
}

Block sealed(Block block)
{
    // At most 127 bytes may come in, since the last is kept for the checksum.
    if (block.size() >= block_size)
        throw std::length_error("the description does not fit into an EDID block");
    block.resize(block_size - 1);
    // Makes the block add up to 0 modulo 256: a sum of 0x1234 gives 0xcc.
    block.push_back(static_cast<u8>(-std::accumulate(block.begin(), block.end(), 0)));
    return block;
}

Block base_block(const EdidDescription& description)
{
    Block block{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    // Maker "VSL", product 1, no serial number, made in 2020, version 1.3.
    put(block, {0x5a, 0x6c, 1, 0, 0, 0, 0, 0, 0, 30, 1, 3});
    // A digital input; gamma 2.2; an RGB display in sRGB whose first timing is the preferred one.
    put(block, {0x80, width_mm / 10, height_mm / 10, 120, 0x0e});
    put(block, {0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26, 0x0f, 0x50, 0x54});
    // Established timings: 640x480, which every sink takes, and 800x600 on a monitor. No standard ones.
    put(block, {description.hdmi ? 0x20U : 0x21U, 0, 0});
    // Eight pairs of 0x01 mark the standard timings as unused.
    block.insert(block.end(), 16, 0x01);

    for (const drm_display_mode& mode : description.detailed_timings)
        put_detailed_timing(block, mode);
    // Range limits: 23 to 121 Hz, 15 to 160 kHz, and pixels at up to 600 MHz.
    put_descriptor(block, 0xfd, {"\x17\x79\x0f\xa0\x3c\x00\n", 7});
    put_descriptor(block, 0xfc, "Vestrel sink\n");
    // The descriptors start at byte 54, and four of 18 bytes reach 126. Two timings leave nothing
    // to fill, one leaves one; a third would overrun the block and make sealed() throw.
    while (block.size() < block_size - 2)
        put_descriptor(block, 0x10, "");
    // The number of extension blocks, which has to agree with what build_edid() appends.
    put(block, {description.hdmi});
    return sealed(block);
}

void put_data_block(Block& block, u32 tag, const Block& payload)
{
    // The length has the low five bits, so a payload may have at most 31 bytes. Fourteen video
    // codes under tag 2 give 0x4e.
    put(block, {tag << 5 | static_cast<u32>(payload.size())});
    block.insert(block.end(), payload.begin(), payload.end());
}

void put_vendor_blocks(Block& block, const EdidDescription& description)
{
    constexpr u32 vendor_tag = 3;
    constexpr u32 highest_unscrambled_mhz = 340;
    const u32 max_mhz = description.max_tmds_mhz;

    Block licensing{0x03, 0x0c, 0x00};
    const u32 address = description.physical_address;
    // The rate is in units of 5 MHz and stops at 340 MHz: 165 gives 33, and 600 gives 68. The
    // block below carries the higher rate, as 120.
    put(licensing, {address >> 8, address, 0, std::min(max_mhz, highest_unscrambled_mhz) / 5});
    put_data_block(block, vendor_tag, licensing);

    if (description.scdc) {
        Block forum{0xd8, 0x5d, 0xc4, 1};
        put(forum, {max_mhz > highest_unscrambled_mhz ? max_mhz / 5 : 0, 0x88, 0});
        put_data_block(block, vendor_tag, forum);
    }
}

void put_ycbcr420_blocks(Block& block, const EdidDescription& description, u32 extended_tag)
{
    if (!description.y420_only.empty()) {
        Block codes{14};
        codes.insert(codes.end(), description.y420_only.begin(), description.y420_only.end());
        put_data_block(block, extended_tag, codes);
    }
    if (!description.y420_also.empty()) {
        // Bit i stands for the i-th entry of vics, so the map depends on their order, and a code
        // that is missing from vics gets no bit.
        Block map{15};
        map.resize(1 + div_round_up<size_t>(description.vics.size(), 8));
        for (size_t i = 0; i < description.vics.size(); ++i) {
            // With 97 and 96 first among 14 codes, the two map bytes are 0x03 and 0x00.
            if (std::ranges::count(description.y420_also, description.vics[i]))
                map[1 + i / 8] |= 1 << i % 8;
        }
        put_data_block(block, extended_tag, map);
    }
}

Block cea_extension(const EdidDescription& description)
{
    constexpr u32 audio_tag = 1, video_tag = 2, speaker_tag = 4, extended_tag = 7;
    constexpr u32 underscans = 0x80, basic_audio = 0x40, ycbcr = 0x30;

    Block block{0x02, 3, 0};
    put(block, {underscans | (description.audio ? basic_audio : 0) | (description.ycbcr ? ycbcr : 0)});
    put_data_block(block, video_tag, description.vics);
    if (description.audio) {
        // PCM on eight channels, from 32 to 192 kHz, of 16 to 24 bits; and 7.1 speakers.
        put_data_block(block, audio_tag, {0x0f, 0x7f, 0x07});
        put_data_block(block, speaker_tag, {0x4f, 0, 0});
    }
    put_vendor_blocks(block, description);
    put_ycbcr420_blocks(block, description, extended_tag);
    // Video capabilities: the quantisation range can be chosen, and nothing is overscanned.
    put_data_block(block, extended_tag, {0, static_cast<u8>(description.ycbcr ? 0xca : 0x4a)});
    // Tells where the data blocks end, 33 for "hdmi-1080p". It must be set before sealed() adds
    // the padding and sums the block.
    block[2] = static_cast<u8>(block.size());
    return sealed(block);
}

} // namespace

std::vector<u8> build_edid(const EdidDescription& description)
{
    Block edid = base_block(description);
    if (description.hdmi)
        std::ranges::copy(cea_extension(description), std::back_inserter(edid));
    return edid;
}

EdidDescription named_edid(const std::string& name)
{
    constexpr u32 positive = kernel::DRM_MODE_FLAG_PHSYNC | kernel::DRM_MODE_FLAG_PVSYNC;
    constexpr u32 negative = kernel::DRM_MODE_FLAG_NHSYNC | kernel::DRM_MODE_FLAG_NVSYNC;
    if (name == "dvi")
        return {.detailed_timings = {{65000, 1024, 1048, 1184, 1344, 768, 771, 777, 806, negative}},
                .hdmi = false};
    // What is not named keeps its default, so this sink has audio, YCbCr and a limit of 165 MHz,
    // enough for its 148.5 MHz.
    if (name == "hdmi-1080p")
        return {
            .detailed_timings = {{148500, 1920, 2008, 2052, 2200, 1080, 1084, 1089, 1125, positive}},
            .vics = {16, 31, 5, 20, 4, 19, 2, 17, 1},
        };
    if (name == "hdmi-2160p")
        return {
            .detailed_timings = {{594000, 3840, 4016, 4104, 4400, 2160, 2168, 2178, 2250, positive}},
            .vics = {97, 96, 95, 94, 93, 16, 31, 5, 20, 4, 19, 2, 17, 1},
            .y420_also = {97, 96},
            .max_tmds_mhz = 600,
            .scdc = true,
        };
    // HdmiSink's constructor passes on the name from its node, so a misspelt one ends up here.
    throw std::invalid_argument("no EDID is named " + name);
}

} // namespace vestrel::sim
