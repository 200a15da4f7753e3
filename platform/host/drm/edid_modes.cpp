// The modes that an E-EDID lists: detailed, established and standard timings, and CEA-861's codes.
#include "base/registers.h"
#include "platform/host/drm/core.h"
#include "platform/host/drm/edid_blocks.h"

namespace vestrel::kernel {

namespace {

using Modes = std::vector<drm_display_mode>;

// Gathers the modes that a sink offers from the sections of its EDID and appends them to the
// connector's list. drm_edid_connector_add_modes checks the size once, and the helpers rely on
// that when they index the base block. Each helper adds to one shared vector: detailed timings are
// decoded from their bits, while the short forms are looked up in the two tables here or by CEA
// code. The base block's detailed timings have to come first, because the preferred mode is taken
// from the front of the vector. Flags common to all modes and the names are set at the end, in one
// pass.
constexpr size_t established_timings_start = 35;
constexpr size_t standard_timings_start = 38;
// Four descriptors of 18 bytes fill bytes 54 to 125, right up to the extension count.
constexpr size_t descriptors_start = 54;
constexpr size_t descriptor_size = 18;

constexpr u32 h_plus_v_plus = DRM_MODE_FLAG_PHSYNC | DRM_MODE_FLAG_PVSYNC;
constexpr u32 h_minus_v_plus = DRM_MODE_FLAG_NHSYNC | DRM_MODE_FLAG_PVSYNC;
constexpr u32 h_minus_v_minus = DRM_MODE_FLAG_NHSYNC | DRM_MODE_FLAG_NVSYNC;

/// In the order of their bits, from the top of the first byte.
constexpr drm_display_mode established_modes[] = {
    {28320, 720, 738, 846, 900, 400, 421, 423, 449, h_minus_v_plus},
    {35500, 720, 738, 846, 900, 400, 412, 414, 449, h_minus_v_plus},
    {25175, 640, 656, 752, 800, 480, 490, 492, 525, h_minus_v_minus},
    {30240, 640, 704, 768, 864, 480, 483, 486, 525, h_minus_v_minus},
    {31500, 640, 664, 704, 832, 480, 489, 492, 520, h_minus_v_minus},
    {31500, 640, 656, 720, 840, 480, 481, 484, 500, h_minus_v_minus},
    {36000, 800, 824, 896, 1024, 600, 601, 603, 625, h_plus_v_plus},
    {40000, 800, 840, 968, 1056, 600, 601, 605, 628, h_plus_v_plus},
    {50000, 800, 856, 976, 1040, 600, 637, 643, 666, h_plus_v_plus},
    {49500, 800, 816, 896, 1056, 600, 601, 604, 625, h_plus_v_plus},
    {57284, 832, 864, 928, 1152, 624, 625, 628, 667, h_minus_v_minus},
    {44900, 1024, 1032, 1208, 1264, 768, 768, 776, 817, h_plus_v_plus | DRM_MODE_FLAG_INTERLACE},
    {65000, 1024, 1048, 1184, 1344, 768, 771, 777, 806, h_minus_v_minus},
    {75000, 1024, 1048, 1184, 1328, 768, 771, 777, 806, h_minus_v_minus},
    {78750, 1024, 1040, 1136, 1312, 768, 769, 772, 800, h_plus_v_plus},
    {135000, 1280, 1296, 1440, 1688, 1024, 1025, 1028, 1066, h_plus_v_plus},
    {100000, 1152, 1200, 1328, 1456, 870, 873, 876, 915, h_plus_v_plus},
};

/// The other VESA monitor timings that a standard timing commonly names. One that is in neither list is
/// left out, and not made up from a formula.
constexpr drm_display_mode monitor_modes[] = {
    {108000, 1152, 1216, 1344, 1600, 864, 865, 868, 900, h_plus_v_plus},
    {74250, 1280, 1390, 1430, 1650, 720, 725, 730, 750, h_plus_v_plus},
    {83500, 1280, 1352, 1480, 1680, 800, 803, 809, 831, h_minus_v_plus},
    {108000, 1280, 1376, 1488, 1800, 960, 961, 964, 1000, h_plus_v_plus},
    {108000, 1280, 1328, 1440, 1688, 1024, 1025, 1028, 1066, h_plus_v_plus},
    {121750, 1400, 1488, 1632, 1864, 1050, 1053, 1057, 1089, h_minus_v_plus},
    {106500, 1440, 1520, 1672, 1904, 900, 903, 909, 934, h_minus_v_plus},
    {108000, 1600, 1624, 1704, 1800, 900, 901, 904, 1000, h_plus_v_plus},
    {162000, 1600, 1664, 1856, 2160, 1200, 1201, 1204, 1250, h_plus_v_plus},
    {146250, 1680, 1784, 1960, 2240, 1050, 1053, 1059, 1089, h_minus_v_plus},
    {148500, 1920, 2008, 2052, 2200, 1080, 1084, 1089, 1125, h_plus_v_plus},
    {193250, 1920, 2056, 2256, 2592, 1200, 1203, 1209, 1245, h_minus_v_plus},
};

/// Nothing for a descriptor of another kind.
std::optional<drm_display_mode> parse_detailed_timing(Bytes bytes)
{
    // A number's low bits lie in one place, and its high bits in another.
    const auto number = [&](u32 low, unsigned low_width, size_t high_byte, Field high) {
        // For a width of 1920, the low byte 0x80 and a high field of 7 give 0x80 | 7 << 8. Where
        // the low part is only a nibble, low_width is 4.
        return static_cast<u16>(low | high.from(bytes[high_byte]) << low_width);
    };
    // The clock is stored in units of 10 kHz: 14850 becomes 148500 kHz. A zero marks a descriptor
    // that holds something else, and also the padding after an extension's last timing.
    drm_display_mode mode{.clock = *read_at<le16>(bytes) * 10};
    if (mode.clock == 0)
        return std::nullopt;

    // A border lies inside the blanking, between the picture and the front porch, which it joins.
    const u16 hborder = bytes[15];
    const u16 vborder = bytes[16];
    mode.hdisplay = number(bytes[2], 8, 4, Field{7, 4});
    // Sync positions are stored relative to the end of the picture, so each value builds on the
    // one before it and the order of these assignments matters.
    mode.hsync_start = mode.hdisplay + hborder + number(bytes[8], 8, 11, Field{7, 6});
    mode.hsync_end = mode.hsync_start + number(bytes[9], 8, 11, Field{5, 4});
    // The blanking already includes the borders, so they aren't added again: 1920 and a blanking
    // of 280 make 2200.
    mode.htotal = mode.hdisplay + number(bytes[3], 8, 4, Field{3, 0});
    mode.width_mm = number(bytes[12], 8, 14, Field{7, 4});
    mode.height_mm = number(bytes[13], 8, 14, Field{3, 0});

    // An interlaced timing describes one field, less its half line.
    const u8 signal = bytes[17];
    // The vertical numbers are doubled for an interlaced mode, to describe the whole frame.
    const u16 fields = signal & 0x80 ? 2 : 1;
    mode.vdisplay = fields * number(bytes[5], 8, 7, Field{7, 4});
    mode.vsync_start = mode.vdisplay + fields * (vborder + number(bytes[10] >> 4, 4, 11, Field{3, 2}));
    mode.vsync_end = mode.vsync_start + fields * number(bytes[10] & 0xf, 4, 11, Field{1, 0});
    // Two half lines make up the odd line of the frame: 540 lines and a blanking of 22 per field
    // give 1080 + 44 + 1 = 1125.
    mode.vtotal = mode.vdisplay + fields * number(bytes[6], 8, 7, Field{3, 0}) + (fields - 1);

    mode.flags = (signal & 0x02 ? DRM_MODE_FLAG_PHSYNC : DRM_MODE_FLAG_NHSYNC) |
                 (signal & 0x04 ? DRM_MODE_FLAG_PVSYNC : DRM_MODE_FLAG_NVSYNC) |
                 (fields == 2 ? DRM_MODE_FLAG_INTERLACE : 0);
    // Comes last, when all timings and flags are filled in. The 10 kHz steps can't express a clock
    // such as 25175 kHz exactly.
    host::snap_clock_to_cea_mode(mode);
    return mode;
}

void add_detailed_timings(Bytes descriptors, Modes& modes)
{
    // A remainder shorter than a descriptor is ignored, so callers may pass all the space that is
    // left in a block.
    for (; descriptors.size() >= descriptor_size; descriptors = descriptors.subspan(descriptor_size)) {
        if (const auto mode = parse_detailed_timing(descriptors.first(descriptor_size)))
            modes.push_back(*mode);
    }
}

void add_established_timings(Bytes edid, Modes& modes)
{
    for (size_t i = 0; i < std::size(established_modes); ++i) {
        // Bits run from the top of each byte: entry 9 is 0x40 of byte 36, and the last one, 16, is
        // the top bit of byte 37. The table's order is therefore part of the format and mustn't
        // change.
        if (edid[established_timings_start + i / 8] & (0x80 >> i % 8))
            modes.push_back(established_modes[i]);
    }
}

// Each of the eight byte pairs names a size and a rate but no timings, so a full mode has to be
// found in the tables.
void add_standard_timings(Bytes edid, Modes& modes)
{
    constexpr std::pair<int, int> shapes[] = {{16, 10}, {4, 3}, {5, 4}, {16, 9}};
    for (size_t at = standard_timings_start; at < descriptors_start; at += 2) {
        // The top two bits of the second byte choose the shape, and the height follows from the
        // width. The pair d1 c0 gives (209 + 31) * 8 = 1920 across, 16:9 and so 1080 down, at 60
        // Hz.
        const auto [across, down] = shapes[edid[at + 1] >> 6];
        const int width = (edid[at] + 31) * 8;
        const auto is_named = [&](const drm_display_mode& mode) {
            // The unused pair 01 01 works out as 256x160 at 61 Hz, which no table entry matches,
            // so it needs no check of its own.
            return mode.hdisplay == width && mode.vdisplay == width * down / across &&
                   drm_mode_vrefresh(mode) == (edid[at + 1] & 0x3f) + 60;
        };
        // Both tables are searched, as the second leaves out modes that the first has, such as
        // 1280x1024 at 75 Hz.
        std::ranges::copy_if(established_modes, std::back_inserter(modes), is_named);
        std::ranges::copy_if(monitor_modes, std::back_inserter(modes), is_named);
    }
}

void add_cea_modes(Bytes edid, Modes& modes)
{
    for (const Bytes extension : host::cea_extensions(edid)) {
        const size_t start = extension[2];
        // The block's last byte is its checksum and must not be read as part of a timing.
        const size_t checksum_at = extension.size() - 1;
        // A start below 4 would lie in the block's own header; 0 thus means that there are no
        // detailed timings.
        if (start >= 4 && start < checksum_at)
            add_detailed_timings(extension.first(checksum_at).subspan(start), modes);
    }

    const host::CeaVideoCodes codes = host::cea_video_codes(edid);
    // The codes in y420_also are left out because they are all in the ordinary list already, and
    // would be added twice.
    for (const auto* list : {&codes.ordinary, &codes.y420_only}) {
        for (const u8 vic : *list) {
            // A code without a known mode is skipped.
            if (const auto mode = drm_display_mode_from_cea_vic(vic))
                modes.push_back(*mode);
        }
    }
}

} // namespace

// Returns how many modes were added, with a timing counted again for each section that lists it.
// Modes already on the connector stay, so a caller that wants a fresh list has to empty it first.
size_t drm_edid_connector_add_modes(drm_connector& connector, const drm_edid& edid)
{
    const Bytes bytes = edid.bytes();
    // Covers every fixed offset that is used into the base block, here and in the helpers; an
    // empty EDID ends here too.
    if (bytes.size() < host::edid_block_size)
        return 0;

    Modes modes;
    add_detailed_timings(bytes.subspan(descriptors_start, 4 * descriptor_size), modes);
    // The first descriptor that decodes as a timing is preferred, even if others come before it.
    // This has to happen before the extensions are added, or one of their modes could be marked
    // when the base block has none.
    if (!modes.empty())
        modes.front().type = DRM_MODE_TYPE_PREFERRED;
    add_cea_modes(bytes, modes);
    add_standard_timings(bytes, modes);
    add_established_timings(bytes, modes);

    for (drm_display_mode& mode : modes) {
        // Added with |=, so that the preferred mark set above survives.
        mode.type |= DRM_MODE_TYPE_DRIVER;
        drm_mode_set_name(mode);
        connector.core->modes.push_back(mode);
    }
    return modes.size();
}

} // namespace vestrel::kernel
