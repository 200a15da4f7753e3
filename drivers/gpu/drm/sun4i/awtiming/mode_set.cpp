// Programs the timings of a mode, in the way that each kind of output needs them.
#include <algorithm>

#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awtiming/awtiming.h"
#include "drivers/gpu/drm/sun4i/awtiming/registers.h"
#include "drivers/gpu/drm/sun4i/dsi.h"

namespace vestrel::kernel::sun4i {
namespace {

constexpr u8 lvds_divider = 7;
constexpr u8 dsi_divider = 4;

Bits active_size(const drm_display_mode& mode)
{
    return timing::width(mode.crtc_hdisplay - 1) | timing::height(mode.crtc_vdisplay - 1);
}

/// In lines: the vertical blanking of one field, which channel 1 needs two lines of for itself.
Bits clock_delay(const drm_display_mode& mode, int channel)
{
    const int blanking = (mode.vtotal - mode.vdisplay) / (mode.interlaced() ? 2 : 1);
    const int delay = std::min(channel == 1 ? blanking - 2 : blanking, 30);
    pr_debug("TCON %d clock delay %u\n", channel, delay);
    return channel_control::clock_delay(delay);
}

/// The outputs differ in which of the mode's two totals they program and which they trace.
Bits horizontal_timing(const drm_display_mode& mode, int total, int traced_total)
{
    const int back_porch = mode.crtc_htotal - mode.crtc_hsync_start;
    pr_debug("Setting horizontal total %d, backporch %d\n", traced_total, back_porch);
    return timing::total(total - 1) | timing::back_porch(back_porch - 1);
}

Bits vertical_timing(const drm_display_mode& mode, int half_lines)
{
    const int back_porch = mode.crtc_vtotal - mode.crtc_vsync_start;
    pr_debug("Setting vertical total %d, backporch %d\n", mode.crtc_vtotal, back_porch);
    return timing::total(half_lines) | timing::back_porch(back_porch - 1);
}

Bits sync_widths(const drm_display_mode& mode, Field horizontal, Field vertical)
{
    const int hsync = mode.crtc_hsync_end - mode.crtc_hsync_start;
    const int vsync = mode.crtc_vsync_end - mode.crtc_vsync_start;
    pr_debug("Setting HSYNC %d, VSYNC %d\n", hsync, vsync);
    return horizontal(hsync - 1) | vertical(vsync - 1);
}

Bits positive_syncs(const drm_display_mode& mode)
{
    return polarity::hsync((mode.flags & DRM_MODE_FLAG_PHSYNC) != 0) |
           polarity::vsync((mode.flags & DRM_MODE_FLAG_PVSYNC) != 0);
}

/// A bus format with fewer than 24 bits decides; failing that, the sink's colour depth does.
Bits dithering_for(const drm_display_info& sink)
{
    switch (only_bus_format(&sink).value_or(0)) {
    case MEDIA_BUS_FMT_RGB565_1X16:
        return dither_control::enable(true) | dither_control::five_bit_red(true) |
               dither_control::five_bit_blue(true);
    case MEDIA_BUS_FMT_RGB666_1X18:
    case MEDIA_BUS_FMT_RGB666_1X7X3_SPWG:
        return dither_control::enable(true);
    default:
        return dither_control::enable(sink.bpc == 6);
    }
}

struct DotClock {
    u8 min_divider;
    u8 max_divider;
    u64 rate;
};

/// What every output of channel 0 begins with.
void start_channel0(awtiming_dev& tcon, const drm_display_info* sink, const drm_display_mode& mode,
                    DotClock clock)
{
    tcon.dclk_min_div = clock.min_divider;
    tcon.dclk_max_div = clock.max_divider;
    std::ignore = clk_set_rate(tcon.dclk.get(), clock.rate);

    tcon.regs->write(channel0::size, active_size(mode));
    if (sink) {
        tcon.regs->write(dither_control::fixed_seeds_and_tables);
        tcon.regs->write(dither_control::reg, dithering_for(*sink));
    }
}

void set_rgb_mode(awtiming_dev& tcon, const drm_display_info* sink, const drm_display_mode& mode)
{
    regmap& regs = *tcon.regs;
    warn_on(!tcon.quirks->has_channel_0);
    start_channel0(tcon, sink, mode,
                   {tcon.quirks->dclk_min_div, dot_clock::divider.max(), hz_from_khz(mode.crtc_clock)});

    regs.update(channel0::control, clock_delay(mode, 0));
    regs.write(channel0::horizontal, horizontal_timing(mode, mode.crtc_htotal, mode.crtc_htotal));
    regs.write(channel0::vertical, vertical_timing(mode, 2 * mode.crtc_vtotal));
    regs.write(channel0::sync, sync_widths(mode, channel0::hsync_width, channel0::vsync_width));

    const u32 bus_flags = sink ? sink->bus_flags : 0;
    regs.update(channel0::io_polarity,
                positive_syncs(mode) | polarity::data_enable_low((bus_flags & DRM_BUS_FLAG_DE_LOW) != 0) |
                    polarity::falling_edge((bus_flags & DRM_BUS_FLAG_PIXDATA_DRIVE_NEGEDGE) != 0));

    regs.update(global_control::reg, global_control::pins_from_channel1(false));
    regs.write(channel0::io_tristate, tristate::no_pins);
}

void set_lvds_mode(awtiming_dev& tcon, const drm_display_info* sink, const drm_display_mode& mode)
{
    regmap& regs = *tcon.regs;
    warn_on(!tcon.quirks->has_channel_0);
    start_channel0(tcon, sink, mode, {lvds_divider, lvds_divider, hz_from_khz(mode.crtc_clock)});

    regs.update(channel0::control, clock_delay(mode, 0));
    regs.write(channel0::horizontal, horizontal_timing(mode, mode.htotal, mode.crtc_htotal));
    regs.write(channel0::vertical, vertical_timing(mode, 2 * mode.crtc_vtotal));

    const auto format = only_bus_format(sink);
    const bool full_depth =
        format == MEDIA_BUS_FMT_RGB888_1X7X4_SPWG || format == MEDIA_BUS_FMT_RGB888_1X7X4_JEIDA;
    regs.write(lvds_interface::reg,
               lvds_interface::always_set(true) | lvds_interface::eighteen_bit(!full_depth));

    // The LVDS transmitter takes the polarity bits the other way round.
    const Bits syncs = positive_syncs(mode);
    regs.write(channel0::io_polarity, syncs.mask & ~syncs.value);

    regs.update(global_control::reg, global_control::pins_from_channel1(false));
    regs.write(channel0::io_tristate, tristate::unused_by_serial_outputs);
}

void set_channel1_mode(awtiming_dev& tcon, const drm_display_mode& mode)
{
    regmap& regs = *tcon.regs;
    warn_on(!tcon.quirks->has_channel_1);
    std::ignore = clk_set_rate(tcon.channel1_clock, hz_from_khz(mode.crtc_clock));

    regs.update(channel1::control, clock_delay(mode, 1));
    regs.update(channel1::control, channel1::interlaced(mode.interlaced()));
    for (const Register size : {channel1::source_size, channel1::scaled_size, channel1::output_size})
        regs.write(size, active_size(mode));

    regs.write(channel1::horizontal, horizontal_timing(mode, mode.crtc_htotal, mode.htotal));
    // The CRTC's total has lost the half line that ends each field of an interlaced mode.
    regs.write(channel1::vertical, vertical_timing(mode, mode.interlaced() ? mode.vtotal : 2 * mode.vtotal));
    regs.write(channel1::sync, sync_widths(mode, channel1::hsync_width, channel1::vsync_width));

    if (tcon.quirks->polarity_in_ch0)
        regs.write(channel0::io_polarity, positive_syncs(mode));
    else
        regs.write(channel1::io_polarity, positive_syncs(mode) | channel1::polarity_always_set(true));
    regs.update(global_control::reg, global_control::pins_from_channel1(true));
}

/// How long the CPU interface waits before the first line of a frame.
i64 dsi_start_delay(const drm_display_mode& mode)
{
    const i64 blank_pixels = i64{mode.crtc_vtotal - mode.crtc_vdisplay - 11} * mode.crtc_htotal;
    return quotient_or_zero(blank_pixels * 149, mode.crtc_clock / 1000) / 8;
}

void set_dsi_mode(awtiming_dev& tcon, const drm_display_info* sink, const drm_display_mode& mode,
                  const mipi_dsi_device& peripheral)
{
    regmap& regs = *tcon.regs;
    const u32 bpp = bits_per_pixel(peripheral);
    const u64 bit_rate = quotient_or_zero(bpp, peripheral.lanes) * hz_from_khz(mode.crtc_clock);
    start_channel0(tcon, sink, mode, {dsi_divider, dsi_divider, bit_rate / dsi_divider});

    regs.update(channel0::control, channel0::interface(channel0::cpu_interface));
    regs.write(dsi_path::select);

    const u32 divider = regs.read_field(dot_clock::reg, dot_clock::divider);
    const u32 clocks_a_line = quotient_or_zero(mode.htotal * bpp, peripheral.lanes * divider);
    // The field takes the gap's low 12 bits, whatever its sign. It is no two's complement: two lanes of
    // 16-bit pixels on a 1080p line make the gap 2439. Without lanes it is negative, and two lanes of 24-bit
    // pixels there make it wider than the field.
    regs.write(dsi_path::line, dsi_path::gap.truncating(clocks_a_line - mode.hdisplay - 41) |
                                   dsi_path::last_pixel(mode.hdisplay - 1));
    regs.write(dsi_path::frame, dsi_path::last_line(mode.vdisplay - 1));
    regs.write(dsi_path::start, dsi_path::start_delay(dsi_start_delay(mode)) | dsi_path::start_constant);

    regs.write(dsi_path::finish_set_up);
    regs.write(channel0::io_tristate, tristate::unused_by_serial_outputs);
}

/// Most routes need no mux, and are reported as failures; so the result is only traced.
void awtiming_set_mux(awtiming_dev& tcon, const drm_encoder& encoder)
{
    const Result<> muxed = tcon.quirks->set_mux ? tcon.quirks->set_mux(tcon, encoder) : Error::enotsupp;
    pr_debug("Muxing encoder %s to CRTC %s: %d\n", encoder.name, tcon.crtc->name, errno_of(muxed.error()));
}

} // namespace

void awtiming_mode_set(awtiming_dev& tcon, drm_encoder& encoder, const drm_display_mode& adjusted)
{
    switch (encoder.encoder_type) {
    case EncoderType::none:
        set_rgb_mode(tcon, sink_of(encoder), adjusted);
        break;
    case EncoderType::lvds:
        set_lvds_mode(tcon, sink_of(encoder), adjusted);
        break;
    case EncoderType::tmds:
    case EncoderType::tvdac:
        set_channel1_mode(tcon, adjusted);
        break;
    case EncoderType::dsi:
        // A client may light a connector that is disconnected.
        if (const mipi_dsi_device* peripheral = dsi_of(encoder).attached)
            set_dsi_mode(tcon, sink_of(encoder), adjusted, *peripheral);
        break;
    default:
        pr_debug("Unknown encoder type, doing nothing...\n");
        return;
    }
    awtiming_set_mux(tcon, encoder);
}

} // namespace vestrel::kernel::sun4i
