// Programming the LCDIF's formats, colour conversion, timings and buffer.
#include "drivers/gpu/drm/nxplcd/lcdif_scanout.h"

#include <algorithm>

#include "drivers/gpu/drm/nxplcd/registers.h"
#include "platform/include/outside/drm_dma_helper.h"
#include "platform/include/time.h"

namespace vestrel::kernel::lcdif {

namespace {

// Turns a checked mode and plane state into register writes. Starting resets the block and then
// programs bus format, layer format, colour conversion, timings, pitch and address before it
// switches the display and the layer on. A later flip goes through lcdif_set_address alone, and
// its caller requests the shadow load. Stopping requests its own load and waits for it. None of
// this checks the clocks, so callers have to make sure that they run.
struct PixelFormat {
    u32 format;
    u32 code;
};

constexpr PixelFormat pixel_formats[] = {
    {fourcc("RG16"), 0x04000000}, {fourcc("XR15"), 0x05000000}, {fourcc("XR12"), 0x06000000},
    {fourcc("RG24"), 0x08000000}, {fourcc("XR24"), 0x09000000}, {fourcc("XB24"), 0x0a000000},
    {fourcc("UYVY"), 0x07000000}, {fourcc("VYUY"), 0x07004000}, {fourcc("YUYV"), 0x07008000},
    {fourcc("YVYU"), 0x0700c000},
};
// Stops the build when a format is added to the plane's list without a row above.
static_assert(each_has_a_row(lcdif_primary_plane_formats, pixel_formats, &PixelFormat::format),
              "the plane offers a format that the layer has no code for");

using Coefficients = std::array<u32, 6>;

/// By colour encoding (BT.601, BT.709, BT.2020) and range (limited, full).
constexpr Coefficients lcdif_yuv2rgb_coeffs[3][2] = {
    {
        {0x0000012a, 0x012a0199, 0x0730079c, 0x0204012a, 0x01f00000, 0x01800180},
        {0x00000100, 0x01000167, 0x074907a8, 0x01c60100, 0x00000000, 0x01800180},
    },
    {
        {0x0000012a, 0x012a01cb, 0x077807c9, 0x021d012a, 0x01f00000, 0x01800180},
        {0x00000100, 0x01000193, 0x078807d0, 0x01db0100, 0x00000000, 0x01800180},
    },
    {
        {0x0000012a, 0x012a01ae, 0x075907d0, 0x0224012a, 0x01f00000, 0x01800180},
        {0x00000100, 0x01000179, 0x076e07d6, 0x01e20100, 0x00000000, 0x01800180},
    },
};

// There is one set for this direction, so the plane's encoding and range have no effect on RGB
// sent out as YUV.
constexpr Coefficients rgb2yuv_coeffs{0x00810041, 0x07db0019, 0x007007b6, 0x07a20070, 0x001007ee, 0x00800080};

/// Each read makes sure that the write before it has arrived.
void reset_block(Mmio regs)
{
    regs.write(control::set, control::soft_reset(1));
    regs.read(control::reg);
    regs.write(control::clear, control::soft_reset(1));
    regs.read(control::reg);
}

// Each case replaces the whole display register, so the display's on bit has to be set afterwards,
// as lcdif_start_scanout does.
void set_output_format(const lcdif_drm_private& lcdif, u32 bus_format)
{
    switch (bus_format) {
    case MEDIA_BUS_FMT_RGB565_1X16:
        return lcdif.regs.write(display::reg, display::output_rgb565);
    case MEDIA_BUS_FMT_RGB888_1X24:
        return lcdif.regs.write(display::reg, display::output_rgb888);
    case MEDIA_BUS_FMT_UYVY8_1X16:
        return lcdif.regs.write(display::reg, display::output_yuv422);
    default:
        dev_err(*lcdif.drm->dev, "Unknown media bus format 0x%x\n", bus_format);
    }
}

/// Returns whether the layer now reads YUV.
bool set_pixel_format(const lcdif_drm_private& lcdif, const drm_format_info& format)
{
    // The assertion above gives every format the plane offers a row. For one without, the layer
    // register stays as it is and the conversion treats the layer as RGB.
    const auto* row = std::ranges::find(pixel_formats, format.format, &PixelFormat::format);
    if (row == std::end(pixel_formats)) {
        dev_err(*lcdif.drm->dev, "Unknown pixel format 0x%x\n", format.format);
        return false;
    }
    // Replaces the whole layer register, so the layer's on and load bits can be set only after
    // this.
    lcdif.regs.write(layer::reg, row->code);
    return format.is_yuv;
}

// Conversion is needed just when layer and bus differ. XR24 on an RGB888 bus bypasses it, YUYV on
// that bus uses the table entry for the plane's encoding and range, and XR24 on a UYVY8 bus uses
// the RGB to YUV set.
void set_conversion(Mmio regs, bool yuv_in, bool yuv_out, const drm_plane_state& plane)
{
    if (yuv_in == yuv_out)
        return regs.write(conversion::reg, conversion::bypass);

    const Coefficients& words = yuv_in ? lcdif_yuv2rgb_coeffs[std::to_underlying(plane.color_encoding)]
                                                             [std::to_underlying(plane.color_range)]
                                       : rgb2yuv_coeffs;
    regs.write(conversion::reg, yuv_in ? conversion::yuv_to_rgb : conversion::rgb_to_yuv);
    // The six words go to consecutive registers, at offsets 0 to 20 from the first.
    for (u32 i = 0; i < words.size(); ++i)
        regs.write(conversion::first_coefficient + 4 * i, words[i]);
}

// Porches and sync widths are differences between the mode's positions. For 1920x1080 with hsync
// from 2008 to 2052 and a total of 2200, the front porch is 88, the sync 44 and the back porch
// 148.
void set_timings(Mmio regs, const drm_display_mode& mode, u32 bus_flags)
{
    regs.write(control::reg,
               control::hsync_low((mode.flags & DRM_MODE_FLAG_NHSYNC) != 0) |
                   control::vsync_low((mode.flags & DRM_MODE_FLAG_NVSYNC) != 0) |
                   control::data_enable_low((bus_flags & DRM_BUS_FLAG_DE_LOW) != 0) |
                   control::falling_edge((bus_flags & DRM_BUS_FLAG_PIXDATA_DRIVE_NEGEDGE) != 0));

    // Display and layer get the same size, so the layer covers the full screen and the buffer has
    // to supply all of it.
    const Bits active = size::height(mode.vdisplay) | size::width(mode.hdisplay);
    regs.write(size::of_display, active);
    regs.write(porches::horizontal, porches::back(mode.htotal - mode.hsync_end) |
                                        porches::front(mode.hsync_start - mode.hdisplay));
    regs.write(porches::vertical, porches::back(mode.vtotal - mode.vsync_end) |
                                      porches::front(mode.vsync_start - mode.vdisplay));
    regs.write(sync_width::reg, sync_width::vertical(mode.vsync_end - mode.vsync_start) |
                                    sync_width::horizontal(mode.hsync_end - mode.hsync_start));
    regs.write(size::of_layer, active);
}

} // namespace

// The plane must have a framebuffer, which the atomic checks ensure for an enabled CRTC. The reset
// comes first, as it would undo anything written before it.
void lcdif_start_scanout(const lcdif_drm_private& lcdif, const lcdif_crtc_state& crtc,
                         const drm_plane_state& plane)
{
    const Mmio regs = lcdif.regs;
    reset_block(regs);

    set_output_format(lcdif, crtc.bus_format);
    const bool yuv_in = set_pixel_format(lcdif, *plane.fb->format);
    set_conversion(regs, yuv_in, crtc.bus_format == MEDIA_BUS_FMT_UYVY8_1X16, plane);
    set_timings(regs, crtc.adjusted_mode, crtc.bus_flags);
    regs.write(pitch::reg, pitch::bytes(plane.fb->pitches[0]) | pitch::fixed_part);
    lcdif_set_address(lcdif, plane);

    regs.write(scanout_start);
    // The display and then the layer are switched on last, when everything they use is in place.
    // These updates keep the format bits written earlier.
    regs.update(display::reg, display::on(1));
    regs.update(layer::reg, layer::on(1));
}

// A buffer address of 0 leaves the previous one in place. An address of 0x940000000 is split into
// 0x40000000 for the low register and 0x9 for the high one. The flush requests the load after both
// writes, so the two halves are latched together.
void lcdif_set_address(const lcdif_drm_private& lcdif, const drm_plane_state& plane)
{
    const dma_addr_t buffer = drm_fb_dma_get_gem_addr(*plane.fb, plane, 0);
    if (!buffer)
        return;
    lcdif.regs.write(address::low, low_32_bits(buffer));
    lcdif.regs.write(address::high, address::bits_35_to_32(high_32_bits(buffer)));
}

void lcdif_stop_scanout(const lcdif_drm_private& lcdif)
{
    const Mmio regs = lcdif.regs;
    // The layer stops fetching only at a vblank, so the display has to run until then.
    regs.update(layer::reg, layer::on(0) | layer::shadow_load(1));
    // The load bit reads 0 once a vblank has latched the layer's off state. At 60 Hz a frame takes
    // about 17 ms, so the 50 ms limit spans almost three. A timeout is logged, and the display is
    // switched off all the same.
    const auto latched = [&] { return !regs.read_field(layer::reg, layer::shadow_load); };
    if (!poll_until(latched, {.sleep_us = 200, .timeout_us = 50'000}))
        drm_err(*lcdif.drm, "Timed out waiting for final vblank!\n");

    regs.update(display::reg, display::on(0));
    regs.write(scanout_stop);
}

} // namespace vestrel::kernel::lcdif
