// The video stream: the sequencer's instructions, and the timing and packets that make up a frame.
#include <algorithm>

#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awdsi/awdsi.h"
#include "drivers/gpu/drm/sun4i/awdsi/packet.h"

namespace vestrel::kernel::sun4i {
namespace {

/// The attached device, in the terms of the formulas.
struct Link {
    explicit Link(const mipi_dsi_device& peripheral)
        : lanes(static_cast<int>(peripheral.lanes)), bits(bits_per_pixel(peripheral)), bytes(bits / 8),
          channel(peripheral.channel), format(peripheral.format),
          burst(peripheral.mode_flags & MIPI_DSI_MODE_VIDEO_BURST)
    {}

    /// The byte clocks that so many pixels take.
    int clocks_for(int pixels) const { return quotient_or_zero(pixels * bytes, lanes); }

    int lanes;
    /// Of one pixel.
    int bits, bytes;
    u8 channel;
    DsiPixelFormat format;
    bool burst;
};

/// The payloads of the blanking packets, in bytes.
struct BlankingSizes {
    int hsync = 0;
    int back_porch = 0;
    int front_porch = 0;
    int line;
};

void load_instructions(regmap& regs, const Link& link)
{
    // One bit per data lane: 4 lanes give 0xf, 2 give 0x3. The clamp keeps the shift in range, and
    // 0 lanes give an empty mask.
    const u32 lanes = bit(std::clamp(link.lanes, 0, 4)) - 1;
    const u32 instructions[] = {
        0x00000010 | lanes, 0x10000001, 0x20000010, 0x20000000 | lanes,
        0x30100001,         0x40000010, lanes,      0x50000010 | lanes,
    };
    for (u32 i = 0; i < std::size(instructions); ++i)
        regs.write(sequencer::instructions + 4 * i, instructions[i]);
    regs.write(sequencer::set_up);
}

// Takes the frame less its front porch, plus one. With vdisplay 1280, vsync_start 1290 and vtotal
// 1310 that is 1310 - 10 + 1 = 1301. Without a front porch it would be 1311, one past the frame,
// and wraps to 1. A vtotal of 0 skips the modulo, which could not divide by it.
u16 start_delay_lines(const drm_display_mode& mode)
{
    u16 lines = mode.vtotal - (mode.vsync_start - mode.vdisplay) + 1;
    if (lines > mode.vtotal && mode.vtotal)
        lines %= mode.vtotal;
    return std::max<u16>(lines, 1);
}

// Works in byte clocks within a line. With 720 active pixels, a back porch of 40, htotal 800 and 3
// bytes on 4 lanes, line is 600. edge1 comes to 585 + 40 = 625 and is held at 600; edge0 is then
// 600 + 380 = 980, which falls in the next line and is stored as 380. An edge0 that does not pass
// the end of the line is stored as 1.
void set_burst_timing(regmap& regs, const Link& link, const drm_display_mode& mode)
{
    const int line = link.clocks_for(mode.htotal);
    const int edge1 = std::min(link.clocks_for(mode.hdisplay + 20 + mode.htotal - mode.hsync_end) + 40, line);
    const u16 edge0 = edge1 + (mode.hdisplay + 40) / 2;

    regs.write(burst::edges, burst::edge1(edge1) | burst::edge0(edge0 > line ? edge0 - line : 1));
    regs.write(burst::line, burst::line_constant | line);
    regs.write(front_porch_fill::reg, front_porch_fill::enable(true));
}

Bits front_porch_fill_of(const Link& link, const drm_display_mode& mode)
{
    // The first 20 pixels of the front porch do not count. A porch of 48 pixels at 24 bits gives
    // 28 * 24 / 32 = 21 words of 32 bits; one of 20 or less leaves the fill disabled.
    const int spare_pixels = mode.hsync_start - mode.hdisplay - 20;
    if (spare_pixels <= 0)
        return {};
    return front_porch_fill::enable(true) | front_porch_fill::amount(spare_pixels * link.bits / 32);
}

Bits transition_timing(const Link& link, const drm_display_mode& mode)
{
    constexpr int base_delay = 0x31;
    // mode.clock is in kHz, so the divisor is eight times the whole MHz. In burst mode, a blanking
    // of 400 pixels at 74250 kHz gives 60000 / 592 = 101, less 50 is 51. Below 1000 kHz the
    // divisor is zero, which a plain division could not take.
    const int delay = link.burst
                          ? quotient_or_zero((mode.htotal - mode.hdisplay) * 150, mode.clock / 1000 * 8) - 50
                          : base_delay;
    // A short blanking makes the delay negative, which the field holds as a two's complement.
    return transition::delay.signed_value(delay) | transition::base_delay(base_delay);
}

/// The controller has no pixel stream of 30 bits.
void set_pixel_stream(regmap& regs, const Link& link, const drm_display_mode& mode)
{
    // Indexed by the value of DsiPixelFormat, so the order must follow that enum. A format past
    // the end returns with the pixel stream registers untouched.
    constexpr u8 data_types[] = {0x3e, 0x2e, 0x1e, 0x0e};
    const size_t format = std::to_underlying(link.format);
    if (format >= std::size(data_types))
        return;

    // The word count is in bytes: 720 pixels of 24 bits give 2160.
    regs.write(pixel_stream::header,
               packet_header(data_types[format], link.channel, mode.hdisplay * link.bits / 8));
    regs.write(pixel_stream::footer_set_up);
    regs.write(pixel_stream::control, pixel_stream::enable(true) | pixel_stream::format(format + 8));
}

u32 basic_control_of(const Link& link)
{
    if (!link.burst)
        return basic_control::non_burst;
    return link.lanes == 4 ? basic_control::burst_on_four_lanes : basic_control::burst;
}

// In burst mode just line gets a size, the bytes of the active pixels, and the other three stay 0.
// Otherwise a sync of 40 pixels at 3 bytes gives 120 - 10 = 110. Short periods are raised to the
// overhead itself, so a sync of 4 pixels, with 2 bytes left, yields 10; this also keeps a size
// from going negative.
BlankingSizes blanking_sizes(const Link& link, const drm_display_mode& mode)
{
    if (link.burst)
        return {.line = mode.hdisplay * link.bytes};

    // The headers and checksums of the packets take their share of each period.
    const auto payload = [&](int pixels, int overhead) {
        return std::max(pixels * link.bytes - overhead, overhead);
    };
    const int hsync = mode.hsync_end - mode.hsync_start;
    return {
        .hsync = payload(hsync, 10),
        .back_porch = payload(mode.htotal - mode.hsync_end, 6),
        .front_porch = payload(mode.hsync_start - mode.hdisplay, 16),
        .line = payload(mode.htotal - hsync, 10),
    };
}

void set_sync_events(regmap& regs, const Link& link, const drm_display_mode& mode)
{
    regs.write(sync_event::hsync_start, packet_header(MIPI_DSI_H_SYNC_START, link.channel, 0));
    regs.write(sync_event::hsync_end, packet_header(MIPI_DSI_H_SYNC_END, link.channel, 0));
    regs.write(sync_event::vsync_start, packet_header(MIPI_DSI_V_SYNC_START, link.channel, 0));
    regs.write(sync_event::vsync_end, packet_header(MIPI_DSI_V_SYNC_END, link.channel, 0));

    regs.write(vertical_blanking::reg, vertical_blanking::back_porch(mode.vtotal - mode.vsync_end) |
                                           vertical_blanking::sync(mode.vsync_end - mode.vsync_start));
    regs.write(vertical_size::reg, vertical_size::total(mode.vtotal) | vertical_size::active(mode.vdisplay));
}

void set_frame_packets(regmap& regs, const Link& link, const drm_display_mode& mode)
{
    const BlankingSizes sizes = blanking_sizes(link, mode);
    // One buffer as long as the largest payload serves the checksums of all the blanking packets,
    // each taken over its first bytes. If it cannot be allocated, neither the sync events nor the
    // blanking packets are programmed.
    const auto zeros =
        Array<u8>::allocate(std::max({sizes.hsync, sizes.back_porch, sizes.front_porch, sizes.line}));
    if (warn_on(!zeros))
        return;

    set_sync_events(regs, link, mode);

    const auto set_blanking = [&](Register packet, int size) {
        regs.write(packet, packet_header(MIPI_DSI_BLANKING_PACKET, link.channel, size));
        regs.write(packet + 4, blanking::checksum(packet_checksum(zeros->span().first(size))));
    };
    set_blanking(blanking::hsync, sizes.hsync);
    set_blanking(blanking::back_porch, sizes.back_porch);
    set_blanking(blanking::front_porch, sizes.front_porch);
    set_blanking(blanking::line, sizes.line);
    // An empty payload leaves the checksum at its starting value, 0xffff.
    set_blanking(blanking::vertical, 0);
}

} // namespace

// Programs the registers for a mode but starts nothing, which is left to start_stream. The
// controller has to be powered and out of reset before.
void sun6i_dsi_setup_video(regmap& regs, const mipi_dsi_device& peripheral, const drm_display_mode& mode)
{
    const Link link{peripheral};

    load_instructions(regs, link);
    regs.write(start_delay::reg, start_delay::lines(start_delay_lines(mode)) | start_delay::constant);
    if (link.burst)
        set_burst_timing(regs, link, mode);
    else
        regs.write(front_porch_fill::reg, front_porch_fill_of(link, mode));

    const Bits to_high_speed = transition_timing(link, mode);
    regs.write(transition::set_up);
    regs.write(transition::first, to_high_speed);
    regs.write(transition::second, to_high_speed);

    set_pixel_stream(regs, link, mode);
    regs.write(basic_control::reg, basic_control_of(link));
    set_frame_packets(regs, link, mode);
}

} // namespace vestrel::kernel::sun4i
