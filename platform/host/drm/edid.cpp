// Reading an E-EDID over E-DDC, and what its blocks say of the sink apart from its modes.
#include "platform/include/drm/edid.h"

#include <numeric>

#include "platform/host/drm/core.h"
#include "platform/host/drm/edid_blocks.h"
#include "platform/host/drm/hdmi.h"
#include "platform/include/i2c.h"

namespace vestrel::kernel {

namespace {

using host::CeaTag;
using host::edid_block_size;

// Fetches a sink's EDID block by block over I2C and turns the bytes into a connector's
// display_info and ELD. Reading goes from drm_edid_read through append_block, which retries, and
// read_block, which checks, down to read_ddc, which makes the transfer. Parsing works only on the
// bytes: cea_extensions finds the extension blocks, cea_data_blocks walks the collections in them,
// and cea_video_codes and parse_display_info build on those. The Bytes that the walkers return
// point into the caller's EDID, so it has to outlive them. No state is kept between calls, and
// each query parses the EDID anew.
constexpr u16 ddc_address = 0x50;
constexpr u16 segment_address = 0x30;
constexpr int read_attempts = 3;

constexpr std::array<u8, 8> edid_header{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};

namespace base_block {
constexpr size_t revision = 19;
constexpr size_t video_input = 20;
constexpr size_t width_cm = 21;
constexpr size_t height_cm = 22;
constexpr size_t extension_count = 126;
} // namespace base_block

namespace cea_block {
constexpr u8 tag = 0x02;
constexpr size_t revision = 1;
constexpr size_t timings_start = 2;
constexpr size_t support = 3;
constexpr size_t data_start = 4;
constexpr u8 basic_audio = 0x40, ycbcr444 = 0x20, ycbcr422 = 0x10;
} // namespace cea_block

constexpr u32 hdmi_licensing_oui = 0x000c03;
constexpr u32 hdmi_forum_oui = 0xc45dd8;
constexpr int tmds_clock_unit_khz = 5000;

Result<> read_ddc(i2c_adapter& adapter, size_t block, MutableBytes into)
{
    // A segment spans two blocks of 128 bytes, and the offset picks one of them: block 3 is
    // segment 1, offset 128.
    u8 segment = static_cast<u8>(block / 2);
    u8 offset = static_cast<u8>(block % 2 * edid_block_size);
    i2c_msg messages[] = {
        {segment_address, 0, 1, &segment},
        {ddc_address, 0, 1, &offset},
        {ddc_address, I2C_M_RD, static_cast<u16>(into.size()), into.data()},
    };
    // A sink with no more than two blocks need not answer at the segment pointer.
    const auto sent = std::span{messages}.subspan(segment ? 0 : 1);
    // A transfer that stops after some of the messages is a failure too, since `into` may then not
    // have been filled.
    return TRY(i2c_transfer(adapter, sent)) == sent.size() ? Error::none : Error::eio;
}

/// eproto for a block that arrives, but is not sound.
Result<> read_block(i2c_adapter& adapter, size_t block, MutableBytes into)
{
    // A bus error returns from here unchanged, so that callers can tell it from eproto.
    TRY(read_ddc(adapter, block, into));
    // The sum is taken in an int, so it doesn't wrap before the modulo. Only block 0 starts with
    // the fixed header; extensions have just the checksum.
    const bool sound = std::accumulate(into.begin(), into.end(), 0) % 256 == 0 &&
                       (block > 0 || std::ranges::equal(into.first(edid_header.size()), edid_header));
    return sound ? Error::none : Error::eproto;
}

// Appends the block only if it is sound, so `edid` stays a whole number of blocks. Otherwise the
// error of the last attempt is returned, and that decides whether the caller goes on.
Result<> append_block(const drm_connector& connector, i2c_adapter& adapter, size_t block,
                      std::vector<u8>& edid)
{
    std::array<u8, edid_block_size> bytes{};
    // Starts as a failure so that the loop is entered; any error, from the bus or the checksum,
    // uses up one attempt.
    Result<> read = Error::eio;
    for (int attempt = 0; attempt < read_attempts && !read; ++attempt)
        read = read_block(adapter, block, bytes);
    if (read)
        edid.insert(edid.end(), bytes.begin(), bytes.end());
    else if (read.error() == Error::eproto)
        dev_info(*connector.dev->dev, "[drm] %s: EDID block %zu is corrupt\n", connector.name, block);
    return read;
}

/// Blocks may end early, and what they leave out is 0.
u8 byte_at(Bytes payload, size_t index)
{
    return read_at<u8>(payload, index).value_or(0);
}

void parse_vendor_block(Bytes payload, drm_display_info& info)
{
    // The identifier is stored with its lowest byte first: 03 0c 00 gives 0x000c03.
    const u32 oui = byte_at(payload, 0) | byte_at(payload, 1) << 8 | byte_at(payload, 2) << 16;
    // The address takes up bytes 3 and 4, so the size check is what allows read_at to be
    // dereferenced below. Later bytes are optional and go through byte_at.
    if (oui == hdmi_licensing_oui && payload.size() >= 5) {
        info.is_hdmi = true;
        info.source_physical_address = *read_at<be16>(payload, 3);
        const u8 deep_color = byte_at(payload, 5);
        // The deepest format on offer wins, and 8 stands for none. This replaces a depth found in
        // the base block.
        info.bpc = deep_color & 0x40 ? 16 : deep_color & 0x20 ? 12 : deep_color & 0x10 ? 10 : 8;
        // The two kinds of vendor block can come in either order, so each only ever raises the
        // limit. With 68 here and 120 in the other, it ends at 600000 kHz.
        info.max_tmds_clock = std::max(info.max_tmds_clock, byte_at(payload, 6) * tmds_clock_unit_khz);
    } else if (oui == hdmi_forum_oui) {
        const int max_rate = byte_at(payload, 4) * tmds_clock_unit_khz;
        info.max_tmds_clock = std::max(info.max_tmds_clock, max_rate);
        auto& scdc = info.hdmi.scdc;
        scdc.supported = byte_at(payload, 5) & 0x80;
        scdc.scrambling_low_rates = scdc.supported && (byte_at(payload, 5) & 0x08);
        // Scrambling needs SCDC in either case: with it, a rate above 340000 kHz is enough, as is
        // support at the low rates.
        scdc.scrambling = scdc.scrambling_low_rates || (scdc.supported && max_rate > 340000);
    }
}

void parse_ycbcr420_blocks(Bytes edid, drm_display_info& info)
{
    const host::CeaVideoCodes codes = host::cea_video_codes(edid);
    // Code 0 names no mode, so its entry stays false.
    for (const u8 vic : codes.y420_only)
        info.hdmi.y420_only[vic] = vic != 0;
    for (const u8 vic : codes.y420_also)
        info.hdmi.y420_also[vic] = vic != 0;
    if (!codes.y420_only.empty() || !codes.y420_also.empty())
        info.color_formats |= DRM_COLOR_FORMAT_YCBCR420;
}

drm_display_info parse_display_info(Bytes edid)
{
    drm_display_info info;
    if (edid.size() < edid_block_size)
        return info;
    // The base block gives whole centimetres.
    info.width_mm = edid[base_block::width_cm] * 10;
    info.height_mm = edid[base_block::height_cm] * 10;
    info.color_formats = DRM_COLOR_FORMAT_RGB444;

    const u8 input = edid[base_block::video_input];
    const u32 depth_code = input >> 4 & 7;
    // The depth field counts only for a digital input, and its codes 0 and 7 give no depth. An
    // input byte of 0xa5 has code 2, which makes 8 bits.
    if (input & 0x80 && edid[base_block::revision] >= 4 && depth_code >= 1 && depth_code <= 6)
        info.bpc = 4 + 2 * depth_code;

    // Extensions only add to what is known: a later one without audio or YCbCr doesn't take back
    // what an earlier one declared.
    for (const Bytes extension : host::cea_extensions(edid)) {
        const u8 support = extension[cea_block::support];
        info.has_audio |= (support & cea_block::basic_audio) != 0;
        info.color_formats |= support & cea_block::ycbcr444 ? DRM_COLOR_FORMAT_YCBCR444 : 0;
        info.color_formats |= support & cea_block::ycbcr422 ? DRM_COLOR_FORMAT_YCBCR422 : 0;
    }
    for (const auto& [tag, payload] : host::cea_data_blocks(edid)) {
        info.has_audio |= tag == CeaTag::audio;
        if (tag == CeaTag::vendor)
            parse_vendor_block(payload, info);
    }
    // Runs over the whole EDID at once, because a 4:2:0 map may refer to codes in another data
    // block.
    parse_ycbcr420_blocks(edid, info);
    return info;
}

/// Codes up to 64 have their top bit set to say that the format is native.
u8 vic_of(u8 descriptor)
{
    return descriptor >= 129 && descriptor <= 192 ? descriptor & 0x7f : descriptor;
}

} // namespace

std::vector<Bytes> host::cea_extensions(Bytes edid)
{
    std::vector<Bytes> extensions;
    // Starts past the base block and ends at the first block that isn't there in full.
    for (size_t offset = edid_block_size; const auto block = slice(edid, offset, edid_block_size);
         offset += edid_block_size) {
        if (block->front() == cea_block::tag)
            extensions.push_back(*block);
    }
    return extensions;
}

std::vector<host::CeaDataBlock> host::cea_data_blocks(Bytes edid)
{
    std::vector<CeaDataBlock> blocks;
    for (const Bytes extension : cea_extensions(edid)) {
        // The byte gives where the detailed timings start, which is where the data blocks end. A
        // value of 4 means an empty collection.
        const size_t end = extension[cea_block::timings_start];
        if (extension[cea_block::revision] < 3 || end < cea_block::data_start || end >= edid_block_size)
            continue;
        for (Bytes rest = extension.first(end).subspan(cea_block::data_start); !rest.empty();) {
            // The low five bits are the length and the top three the tag: 0x23 is an audio block
            // with three bytes of payload, and the next block starts four bytes on. Even an empty
            // payload advances by one, so the walk ends.
            const auto payload = slice(rest, 1, rest[0] & 0x1f);
            if (!payload)
                break;
            blocks.push_back({static_cast<CeaTag>(rest[0] >> 5), *payload});
            rest = rest.subspan(1 + payload->size());
        }
    }
    return blocks;
}

host::CeaVideoCodes host::cea_video_codes(Bytes edid)
{
    constexpr u8 y420_video_tag = 14;
    constexpr u8 y420_map_tag = 15;

    CeaVideoCodes codes;
    std::optional<Bytes> map;
    for (const auto& [tag, payload] : cea_data_blocks(edid)) {
        // An empty extended block gives 0 here and matches neither tag, so subspan(1) below has a
        // byte to skip.
        const u8 extended_tag = tag == CeaTag::extended ? byte_at(payload, 0) : 0;
        if (tag == CeaTag::video)
            std::ranges::transform(payload, std::back_inserter(codes.ordinary), vic_of);
        else if (extended_tag == y420_video_tag)
            std::ranges::transform(payload.subspan(1), std::back_inserter(codes.y420_only), vic_of);
        else if (extended_tag == y420_map_tag)
            map = payload.subspan(1);
    }
    // The map has a bit for each ordinary code; an empty one stands for all of them.
    for (size_t i = 0; map && i < codes.ordinary.size(); ++i) {
        // Bits count positions in the joined list, not codes: the tenth code has bit 1 of byte 1.
        // A map that is too short reads as 0 for the rest.
        if (map->empty() || byte_at(*map, i / 8) & bit(i % 8))
            codes.y420_also.push_back(codes.ordinary[i]);
    }
    return codes;
}

// One byte from block 0 is enough to see whether a sink answers; its value isn't looked at.
bool drm_probe_ddc(i2c_adapter& adapter)
{
    u8 first = 0;
    return static_cast<bool>(read_ddc(adapter, 0, {&first, 1}));
}

drm_edid drm_edid_read_ddc(drm_connector& connector, i2c_adapter& adapter)
{
    std::vector<u8> bytes;
    if (!append_block(connector, adapter, 0, bytes))
        return {};
    // The count is in the base block, which later appends don't alter. As corrupt extensions are
    // skipped, the result can have fewer blocks than it says, so readers have to go by the size.
    for (size_t block = 1; block <= bytes[base_block::extension_count]; ++block) {
        // A corrupt extension is left out, but a bus that fails leaves nothing to trust.
        const Result<> appended = append_block(connector, adapter, block, bytes);
        if (!appended && appended.error() != Error::eproto)
            return {};
    }

    // A failed allocation gives an empty EDID, just as an unreadable sink does.
    drm_edid edid{Array<u8>::allocate(bytes.size()).value_or({})};
    if (edid)
        std::ranges::copy(bytes, edid.raw.begin());
    return edid;
}

drm_edid drm_edid_read(drm_connector& connector)
{
    // A connector without a DDC bus gets the same empty result as a failed read.
    return connector.ddc ? drm_edid_read_ddc(connector, *connector.ddc) : drm_edid{};
}

void drm_edid_connector_update(drm_connector& connector, const drm_edid& edid)
{
    // Replaces the whole structure, so nothing of an earlier sink remains; an empty EDID resets it
    // to the defaults.
    connector.display_info = parse_display_info(edid.bytes());
    connector.eld = host::eld_of(edid.bytes());
}

bool drm_detect_monitor_audio(const drm_edid& edid)
{
    // True for the basic audio bit of an extension or for an audio data block; either is enough.
    return parse_display_info(edid.bytes()).has_audio;
}

u16 drm_edid_physical_address(const drm_edid& edid)
{
    return parse_display_info(edid.bytes()).source_physical_address;
}

} // namespace vestrel::kernel
