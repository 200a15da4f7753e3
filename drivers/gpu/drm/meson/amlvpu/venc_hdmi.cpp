// The encoders as the source of HDMI: ENCP's record, and the data-enable and sync signals that either
// encoder has to make for the transmitter.
#include "drivers/gpu/drm/meson/amlvpu/encoder_access.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "drivers/gpu/drm/meson/amlvpu/vpp.h"

namespace vestrel::kernel::meson {
namespace {

// Subtracts the total once at most, so the position must be below twice the total. On a line of
// 2200, 2202 becomes 2 and 2200 becomes 0.
constexpr u32 wrap(u32 position, u32 total)
{
    return position >= total ? position - total : position;
}

/// A line as the encoder counts it, which is in half pixels if it repeats them.
struct LineShape {
    u32 total;
    u32 active;
    u32 front_porch;
    u32 sync;
    /// Clocks by which the pixels trail the encoder's own active window.
    u32 latency;
};

LineShape line_shape(const drm_display_mode& mode, bool hdmi_repeat, bool venc_repeat)
{
    // The 480p mode of VIC 2, with an htotal of 858, is repeated by the encoder and counts 1716
    // clocks. The division comes first and drops a remainder, so with both repeats a porch of 19
    // comes out as 18.
    const auto clocks = [&](u32 pixels) { return pixels / (hdmi_repeat ? 2 : 1) * (venc_repeat ? 2 : 1); };
    return {
        .total = clocks(mode.htotal),
        .active = clocks(mode.hdisplay),
        .front_porch = clocks(mode.hsync_start - mode.hdisplay),
        .sync = clocks(mode.hsync_end - mode.hsync_start),
        .latency = hdmi_repeat ? 1u : 2u,
    };
}

/// The vertical blanking of one field, or of the frame if there are no fields.
struct Blanking {
    u32 front_porch;
    u32 sync;
    u32 back_porch;
};

Blanking blanking_of(const drm_display_mode& mode)
{
    // Whole-number division drops a half line. For 1080i, with vsync from 1084 to 1094 and 1125
    // lines in all, a field gets 2 lines of front porch, 5 of sync and 31 / 2 = 15 of back porch.
    const u32 fields = mode.interlaced() ? 2 : 1;
    return {
        .front_porch = (mode.vsync_start - mode.vdisplay) / fields,
        .sync = (mode.vsync_end - mode.vsync_start) / fields,
        .back_porch = (mode.vtotal - mode.vsync_end) / fields,
    };
}

struct LineSignals {
    Range data;
    Range sync;
    /// 1 if the sync pulse falls into the encoder's next line.
    u32 lines_late;
    /// Where the vertical sync of every second field begins and ends.
    u32 half_line_after_sync;
};

// Each edge is found from the one before and wrapped into the line. Take 2200 clocks, 1920 active,
// a front porch of 88, sync of 44, latency 2 and first active pixel 192: data runs from 194 to
// 2114, and sync would begin at 2202, which wraps to 2. So the pulse is {2, 46}, lines_late is 1,
// and the half-line position is 2 + 1100 = 1102.
LineSignals line_signals(const LineShape& line, u32 first_active_pixel)
{
    const u32 data_begin = wrap(first_active_pixel + line.latency, line.total);
    const u32 data_end = wrap(data_begin + line.active, line.total);
    const u32 sync_begin = wrap(data_end + line.front_porch, line.total);
    return {
        .data = {data_begin, data_end},
        .sync = {sync_begin, wrap(sync_begin + line.sync, line.total)},
        .lines_late = data_end + line.front_porch >= line.total,
        .half_line_after_sync = wrap(sync_begin + line.total / 2, line.total),
    };
}

void write_vsync(Mmio io, const VsyncRegisters& registers, Range lines, u32 pixel)
{
    store(io, registers.lines, lines);
    // Both edges lie at the same pixel, so the pulse lasts a whole number of lines.
    store(io, registers.pixels, {pixel, pixel});
}

/// ENCI counts lines by the field, so an edge that lies past the end of a field belongs to the next.
struct EnciField {
    const VsyncRegisters& own;
    const VsyncRegisters& next;
    u32 lines;
};

void write_enci_vsync(Mmio io, const EnciField& field, u32 line, u32 length, u32 pixel)
{
    if (line >= field.lines) {
        write_vsync(io, field.next, {line - field.lines, line - field.lines + length}, pixel);
        return;
    }

    const VsyncRegisters& ending = line + length < field.lines ? field.own : field.next;
    io.write(field.own.lines.begin, line);
    io.write(field.own.pixels.begin, pixel);
    io.write(ending.lines.end, wrap(line + length, field.lines));
    io.write(ending.pixels.end, pixel);
}

void write_enci_signals(Mmio io, const drm_display_mode& mode, const LineShape& shape)
{
    // The active area is read back from the registers, so start_enci_for_hdmi must have written it
    // before.
    const LineSignals line = line_signals(shape, io.read(enci::active_pixels.begin));
    const Blanking blanking = blanking_of(mode);
    const u32 top_begin = io.read(enci::top_field.begin);
    const u32 bottom_begin = io.read(enci::bottom_field.begin);
    const Range top{top_begin, top_begin + mode.vdisplay};
    const Range bottom{bottom_begin, bottom_begin + mode.vdisplay};
    const u32 half_lines = mode.vtotal / 2;

    store(io, enci::data_pixels, line.data);
    store(io, enci::top_data_lines, top);
    store(io, enci::bottom_data_lines, bottom);
    store(io, enci::hsync, line.sync);
    // The bottom field counts one line more than the top one, which splits 525 lines into 263 and
    // 262. Its sync starts level with the horizontal pulse, and the top field's starts half a line
    // after it, the offset that interlacing needs.
    write_enci_vsync(io, {enci::bottom_vsync, enci::top_vsync, half_lines + 1},
                     bottom.end + blanking.front_porch - 1 + line.lines_late, blanking.sync, line.sync.begin);
    write_enci_vsync(io, {enci::top_vsync, enci::bottom_vsync, half_lines}, top.end + blanking.front_porch,
                     blanking.sync, line.half_line_after_sync);
}

// Used when there is no ENCP record to take. Positions count from the start of the sync pulses:
// 1080p with htotal 2200 and hsync_start 2008 gives active pixels 192 to 2111, both included. No
// odd field is laid out, so this suits progressive modes.
EncpTiming timing_from_mode(const drm_display_mode& mode)
{
    const u32 first_pixel = mode.htotal - mode.hsync_start;
    const u32 first_line = mode.vtotal - mode.vsync_start;
    return {
        .first_setting = 0x21,
        .mode = 0x4040,
        .second_mode = 0x18,
        .max_pixel = mode.htotal - 1u,
        .active_pixels = {first_pixel, first_pixel + mode.hdisplay - 1},
        .active_lines = {first_line, first_line + mode.vdisplay - 1},
        .hsync_out = {0, static_cast<u32>(mode.hsync_end - mode.hsync_start)},
        .vsync_out = {30, 50},
        .vsync_out_end_line = mode.vsync_end - mode.vsync_start,
        .max_line = mode.vtotal - 1u,
    };
}

// The caller has stopped ENCP before this, and it is enabled only after the whole record is
// written. The mode_complete bit is added last, with a read-modify-write that keeps the mode from
// the record.
void start_encp(Mmio io, const EncpTiming& timing)
{
    io.write(encp::first_setting, timing.first_setting);
    io.write(encp::mode, timing.mode);
    io.write(encp::second_mode, timing.second_mode);
    store(io, encp::options, timing.options);
    store(io, encp::odd_field, timing.odd_field);
    store(io, encp::settings, timing.settings);
    io.write(encp::max_pixel, timing.max_pixel);
    store(io, encp::horizontal_pulses, timing.horizontal_pulses);
    store(io, encp::vertical_pulses, timing.vertical_pulses);
    store(io, encp::optional_pulses, timing.optional_pulses);
    store(io, encp::active_pixels, timing.active_pixels);
    store(io, encp::active_lines, timing.active_lines);
    store(io, encp::hsync_out, timing.hsync_out);
    store(io, encp::vsync_out, timing.vsync_out);
    io.write(encp::vsync_out_lines.begin, timing.vsync_out_begin_line);
    store(io, encp::vsync_out_lines.end, timing.vsync_out_end_line);
    store(io, encp::last_options, timing.last_options);
    io.write(encp::max_line, timing.max_line);

    io.write(encp_enable, 1);
    io.set_bits(encp::mode, encp::mode_complete);
}

/// How far the odd field lies from half a frame after the even one, in four bits with a sign.
int odd_field_offset(Mmio io)
{
    const int lines = static_cast<int>(io.read_field(encp::odd_field, encp::odd_field_lines));
    // Undoes four-bit two's complement: 7 stays 7, 8 becomes -8 and 15 becomes -1.
    return lines < 8 ? lines : lines - 16;
}

void write_encp_signals(Mmio io, const drm_display_mode& mode, const LineShape& shape)
{
    // Reads back what start_encp wrote, so it works alike for a table record and for a derived
    // one, but only after that call.
    const LineSignals line = line_signals(shape, io.read(encp::active_pixels.begin));
    const Blanking blanking = blanking_of(mode);
    const bool interlaced = mode.interlaced();
    const u32 field_lines = interlaced ? mode.vdisplay / 2 : mode.vdisplay;
    const u32 even = io.read(encp::active_lines.begin);
    // For 1080i the odd field starts (1125 - 1) / 2 = 562 lines after the even one, plus the
    // signed offset: an even start of 20 gives 582 if the offset is 0. A progressive mode never
    // uses the value.
    const u32 odd = interlaced ? even + (mode.vtotal - 1) / 2 + odd_field_offset(io) : 0;

    store(io, encp::data_pixels, line.data);
    store(io, encp::even_data_lines, {even, even + field_lines});
    if (interlaced)
        store(io, encp::odd_data_lines, {odd, odd + field_lines});
    store(io, encp::hsync, line.sync);

    // Lines from the start of vertical sync to the first active line. For 1080p with a back porch
    // of 36, sync of 5 and lines_late 1, that is 36 + 5 + 1 - 1 = 41.
    const u32 lead = blanking.back_porch + blanking.sync + 1 - line.lines_late;
    const u32 sync_line = even < lead ? even + mode.vtotal - lead : even - lead;
    write_vsync(io, encp::even_vsync, {sync_line, wrap(sync_line + blanking.sync, mode.vtotal)},
                line.sync.begin);
    if (interlaced) {
        const u32 end = odd - blanking.sync - 1;
        write_vsync(io, encp::odd_vsync, {end - blanking.back_porch, end}, line.half_line_after_sync);
    }
}

} // namespace

drm_mode_status meson_venc_hdmi_supported_mode(const drm_display_mode& mode)
{
    constexpr u32 polarities =
        DRM_MODE_FLAG_PHSYNC | DRM_MODE_FLAG_NHSYNC | DRM_MODE_FLAG_PVSYNC | DRM_MODE_FLAG_NVSYNC;

    // Interlaced and double-clocked modes fail here, as does any flag other than the sync
    // polarities, because timing_from_mode knows nothing of them.
    if (mode.flags & ~polarities)
        return MODE_BAD;
    // The limits themselves are allowed. Only flags and picture size are tested, not the clock or
    // the blanking.
    if (mode.hdisplay < 400 || mode.hdisplay > 3840)
        return MODE_BAD_HVALUE;
    if (mode.vdisplay < 480 || mode.vdisplay > 2160)
        return MODE_BAD_VVALUE;
    return MODE_OK;
}

bool meson_venc_hdmi_supported_vic(int vic)
{
    return find_vic_timing(vic) != nullptr;
}

bool meson_venc_hdmi_venc_repeat(int vic)
{
    // Everything up to 720p and 1080i, at 60 Hz and at 50 Hz.
    return (vic >= 2 && vic <= 7) || (vic >= 17 && vic <= 22);
}

void meson_venc_hdmi_mode_set(amlvpu_priv& priv, int vic, u32 ycrcb_map, bool yuv420,
                              const drm_display_mode& mode)
{
    const Mmio io = priv.io_base;
    const bool hdmi_repeat = mode.flags & DRM_MODE_FLAG_DBLCLK;
    const bool venc_repeat = meson_venc_hdmi_venc_repeat(vic);
    const LineShape line = line_shape(mode, hdmi_repeat, venc_repeat);

    // ENCI's records are for double-clocked modes, ENCP's for the others. One of the wrong kind is no use.
    const VicTiming* record = find_vic_timing(vic);
    // A record may lack the kind that is wanted, which leaves the pointer null. A double-clocked
    // mode without an ENCI record therefore runs on ENCP, with timing derived from the mode.
    const EnciTiming* enci_timing = record && hdmi_repeat ? record->enci : nullptr;
    const EncpTiming* encp_timing = record && !hdmi_repeat ? record->encp : nullptr;

    // The composite output is switched off and both encoders are stopped before either is
    // programmed, since the previous mode may have used the other one.
    io.set_bits(composite_switch::reg, composite_switch::off);
    io.write(enci_enable, 0);
    io.write(encp_enable, 0);
    if (enci_timing) {
        start_enci_for_hdmi(priv, *enci_timing);
        // Has to follow the start of the encoder, whose active-area registers it reads.
        write_enci_signals(io, mode, line);
    } else {
        start_encp(io, encp_timing ? *encp_timing : timing_from_mode(mode));
        write_encp_signals(io, mode, line);
        // Only ENCP needs this here; start_enci_for_hdmi has already switched the mux for ENCI.
        meson_vpp_setup_mux(priv, VppOutput::encp);
    }

    using namespace hdmi_output;
    // The encoder's repeat bit is also set for YUV 4:2:0, even if the encoder does not repeat
    // pixels for this mode. In that case venc_repeat below stays false.
    const Bits setting = source(enci_timing ? HdmiSource::enci : HdmiSource::encp) |
                         positive_hsync((mode.flags & DRM_MODE_FLAG_PHSYNC) != 0) |
                         positive_vsync((mode.flags & DRM_MODE_FLAG_PVSYNC) != 0) |
                         encoder_repeat(venc_repeat || yuv420) | transmitter_repeat(hdmi_repeat);
    // The map is merged in without a shift, so the caller passes it already in its place in the
    // register, clear of the other bits.
    io.write(reg, setting.value | ycrcb_map);

    priv.hdmi_repeat = hdmi_repeat;
    priv.venc_repeat = venc_repeat;
    priv.hdmi_use_enci = enci_timing != nullptr;
    priv.current_mode = EncoderMode::hdmi;
}

} // namespace vestrel::kernel::meson
