// ENCL, the encoder that feeds the DSI host, and its gamma tables.
#include "drivers/gpu/drm/meson/amlvpu/encoder_access.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"
#include "drivers/gpu/drm/meson/amlvpu/vpp.h"
#include "platform/include/time.h"

namespace vestrel::kernel::meson {
namespace {

using GammaTable = std::array<u16, 256>;

/// A straight line up to ten bits.
constexpr GammaTable meson_encl_gamma_table = [] {
    GammaTable ramp{};
    // The last entry is 255 * 4 = 1020, so the ramp stops three short of the ten-bit maximum of
    // 1023.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = i * 4;
    return ramp;
}();

// ENCL is stopped by the first entry, and the last entry of start_encoder enables it again, so its
// limits, active area and sync are written while it stands still.
constexpr RegisterWrite stop_and_set_mode[] = {
    {encl::enable, 0}, {0x729c, 0x8000}, {0x72a0, 0x418}, {0x7308, 0x1000}};

constexpr RegisterWrite start_encoder[] = {
    {0x731c, 0x3},
    {0x7264, 0},
    {0x7268, 0},
    {0x726c, 0},
    {0x7270, 0},
    {0x7260, 0x1},
    RegisterWrite::clear_bits(0x72a0, 0x8),
    {encl::enable, 1},
};

constexpr RegisterWrite prepare_lcd_timing[] = {{0x5014, 0}, {0x5018, 0x400}, {0x5020, 0x400}};
constexpr RegisterWrite finish_lcd_timing[] = {{0x5100, 0}, {0x5104, 0x30}};

// A window is four registers in a row, 4 bytes apart: first and last pixel position, then first
// and last line position.
void write_window(Mmio io, Register first, Range pixels, Range lines)
{
    store(io, {first, first + 4}, pixels);
    store(io, {first + 8, first + 12}, lines);
}

/// A negative pulse is made by exchanging its edges.
constexpr Range with_polarity(Range pulse, bool positive)
{
    // A pulse of {0, 44} becomes {44, 0}, so the signal is active from 44 round to the start of
    // the next line and inactive during the pulse itself.
    return positive ? pulse : Range{pulse.end, pulse.begin};
}

bool gamma_port_ready(Mmio io, Field ready)
{
    // Polls every 10 us for at most 10 ms. False means that the time ran out, and the callers then
    // warn and carry on.
    const auto is_ready = [&] { return io.read_field(gamma::control, ready) != 0; };
    return bool{poll_until(is_ready, {.sleep_us = 10, .timeout_us = 10'000})};
}

// Gamma correction is switched off first and left off, so that a half-written table is not
// applied; meson_encl_load_gamma turns it on after the last channel. The address is written once,
// with auto-increment, and the 256 entries then go to the same data register in order.
void meson_encl_set_gamma_table(amlvpu_priv& priv, const GammaTable& table, u32 channel)
{
    // Shared by all channels and all later calls, so the data port is warned of once at most,
    // while the address port is warned of at each timeout.
    static bool warned_of_write;
    const Mmio io = priv.io_base;
    // The name is captured because __func__ inside the lambda would name the lambda's own call
    // operator.
    const auto write_address = [&, function = __func__](u32 word) {
        if (!gamma_port_ready(io, gamma::address_ready))
            dev_warn(*priv.dev, "%s: GAMMA ADR_RDY timeout\n", function);
        io.write(gamma::address, channel | word);
    };

    io.update(gamma::control, gamma::enable(0));
    write_address(gamma::auto_increment);
    for (const u16 entry : table) {
        if (!gamma_port_ready(io, gamma::write_ready) && !std::exchange(warned_of_write, true))
            dev_warn(*priv.dev, "%s: GAMMA WR_RDY timeout\n", __func__);
        io.write(gamma::data, entry);
    }
    write_address(gamma::end_of_table);
}

} // namespace

void meson_venc_mipi_dsi_mode_set(amlvpu_priv& priv, const drm_display_mode& mode)
{
    const Mmio io = priv.io_base;
    // Positions count from the start of the sync pulse, so the picture begins after sync and back
    // porch. With htotal 2200 and hsync_start 2008 that is pixel 192, or 44 of sync and 148 of
    // back porch.
    const u32 first_pixel = mode.htotal - mode.hsync_start;
    const u32 first_line = mode.vtotal - mode.vsync_start;
    // The end of the pixels is one past the last, but the end of the lines is the last line
    // itself: 1920 pixels from 192 give {192, 2112}, and 1080 lines from 41 give {41, 1120}.
    const Range pixels{first_pixel, first_pixel + mode.hdisplay};
    const Range lines{first_line, first_line + mode.vdisplay - 1};
    const Range hsync{0, static_cast<u32>(mode.hsync_end - mode.hsync_start)};
    const Range vsync{0, static_cast<u32>(mode.vsync_end - mode.vsync_start)};
    const Range every_line{0, mode.vtotal - 1u};
    const Range line_start{0, 0};

    meson_vpp_setup_mux(priv, VppOutput::encl);
    io.write(stop_and_set_mode);
    io.write(encl::max_pixel, mode.htotal - 1);
    io.write(encl::max_line, every_line.end);
    // This register takes the last active pixel, hence the 1 subtracted; the LCD windows below
    // take the end as it is.
    store(io, encl::active_pixels, {pixels.begin, pixels.end - 1});
    store(io, encl::active_lines, lines);
    store(io, encl::hsync, hsync);
    write_window(io, encl::vsync_window, line_start, vsync);
    io.write(start_encoder);

    using namespace lcd_timing;
    io.write(prepare_lcd_timing);
    write_window(io, data_window, pixels, lines);
    write_window(io, second_data_window, pixels, lines);
    // Only this pair of sync windows follows the polarity flags of the mode. The plain ones below
    // always get the pulse with its edges in order.
    write_window(io, hsync_window, with_polarity(hsync, mode.flags & DRM_MODE_FLAG_PHSYNC), every_line);
    write_window(io, vsync_window, line_start, with_polarity(vsync, mode.flags & DRM_MODE_FLAG_PVSYNC));
    write_window(io, plain_data_window, pixels, lines);
    write_window(io, plain_hsync_window, hsync, every_line);
    write_window(io, plain_vsync_window, line_start, vsync);
    io.write(finish_lcd_timing);

    // Keeps a later composite mode set from taking its old tag for the current state and returning
    // early.
    priv.current_mode = EncoderMode::dsi;
}

void meson_encl_load_gamma(amlvpu_priv& priv)
{
    // Every channel gets the same ramp. The enable bit has to wait until after the loop, because
    // each table load clears it.
    for (const u32 channel : gamma::channels)
        meson_encl_set_gamma_table(priv, meson_encl_gamma_table, channel);
    priv.io_base.update(gamma::control, gamma::enable(1));
}

} // namespace vestrel::kernel::meson
