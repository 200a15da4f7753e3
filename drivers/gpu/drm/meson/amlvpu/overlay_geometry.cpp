// Clipping and scaling of the video layer.
#include "drivers/gpu/drm/meson/amlvpu/overlay_geometry.h"

#include <algorithm>
#include <array>

#include "base/math.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "platform/include/log.h"

namespace vestrel::kernel::meson {
namespace {

// Works out which source pixels to fetch and which screen pixels they fill, then packs the result
// into register words. place_overlay is the way in: it derives a ratio for each axis, has
// place_axis clip them one at a time, and adds phase and skip. The functions that make words read
// the finished OverlayGeometry, share no state and can be called in any order.
constexpr unsigned ratio_shift = 18;
constexpr u32 unscaled = 1 << ratio_shift;

/// By the number of times that the reduction holds a factor of four.
constexpr std::array<u32, 6> skip_tab{0x24, 0x04, 0x68, 0x48, 0x28, 0x08};

// A size too large for an int has turned negative in the request and counts as empty too. Catching
// 0 here keeps the divisions in place_overlay defined.
constexpr bool is_empty(const AxisRequest& axis)
{
    return axis.source_size == 0 || axis.size <= 0;
}

std::optional<AxisWindow> place_axis(const AxisRequest& axis, u32 ratio)
{
    // Rounding the ratio leaves the scaled picture a little off the size asked for; it is centred.
    const i64 source = axis.source_size;
    // With 1000 source pixels on 300 the horizontal ratio is rounded up to 873814, and the scaled
    // picture comes to 299 pixels. Half of it is 149, so start is position + 150 - 149, and the
    // window runs from position + 1 to position + 299.
    const i64 start = i64{axis.position} + axis.size / 2 - (source << (ratio_shift - 1)) / ratio;
    const i64 end = start + (source << ratio_shift) / ratio - 1;

    const i64 near_edge = std::max(axis.position, 0);
    const i64 far_edge = std::min<i64>(i64{axis.position} + axis.size, axis.screen_size) - 1;
    const i64 first = std::max(near_edge, start);
    const i64 last = std::min(far_edge, end);
    if (first > last)
        return std::nullopt;

    const i64 visible = axis.position < 0 ? far_edge : far_edge - near_edge + 1;
    // Screen pixels cut off at the near side become source pixels to skip. An unscaled picture of
    // 1920 at position -100 has start -100 and first 0, so 100 are skipped and the fetch runs from
    // 100 to 1919. The min below keeps the fetch inside the source.
    const i64 skipped = (first - start) * ratio >> ratio_shift;
    const i64 fetched_last = std::min(source - 1, skipped + (visible * ratio >> ratio_shift));
    return AxisWindow{
        .ratio = ratio,
        .source_size = axis.source_size,
        .source_first = static_cast<u32>(axis.crop + skipped),
        .source_last = static_cast<u32>(axis.crop + fetched_last),
        .screen_first = static_cast<u32>(first),
        .screen_last = static_cast<u32>(last),
    };
}

constexpr u32 fetched_size(const AxisWindow& axis)
{
    return axis.source_last - axis.source_first + 1;
}

/// The decoder works in blocks of 32 by 4 pixels.
struct DecodedArea {
    u32 right;
    u32 top;
    u32 bottom;
    u32 source_bottom;
};

constexpr DecodedArea decoded_area(const OverlayGeometry& geometry)
{
    const AxisWindow& x = geometry.horizontal;
    const AxisWindow& y = geometry.vertical;
    const bool within_source = x.source_first != 0 || x.source_last < x.source_size;
    // Lines are widened to whole blocks: 5 to 1078 gives a top of 4 and a bottom of 1080. The
    // bottom is one past the last line, unlike source_last.
    return {
        .right = within_source ? align_up(x.source_size, 32) : (x.source_last | 31) + 1,
        .top = align_down(y.source_first, 4),
        .bottom = (y.source_last | 3) + 1,
        .source_bottom = (y.source_size | 3) + 1,
    };
}

void trace(const OverlayGeometry& geometry)
{
    const AxisWindow& x = geometry.horizontal;
    const AxisWindow& y = geometry.vertical;
    const DecodedArea area = decoded_area(geometry);

    pr_debug("ratio x 0x%x y 0x%x\n", x.ratio, y.ratio);
    pr_debug("vphase 0x%x skip %d\n", geometry.vertical_phase, geometry.vertical_skip);
    pr_debug("vsc startp %d endp %d start_lines %d end_lines %d\n", y.screen_first, y.screen_last,
             y.source_first, y.source_last);
    pr_debug("afbc top %d (src %d) bottom %d (src %d)\n", area.top, 0, area.bottom, area.source_bottom);
    pr_debug("hsc startp %d endp %d start_lines %d end_lines %d\n", x.screen_first, x.screen_last,
             x.source_first, x.source_last);
    pr_debug("afbc left %d right %d\n", 0, area.right);
}

} // namespace

std::optional<OverlayGeometry> place_overlay(const OverlayRequest& request)
{
    const AxisRequest& x = request.horizontal;
    const AxisRequest& y = request.vertical;

    pr_debug("crtc_width %d crtc_height %d interlace %d\n", x.screen_size, y.screen_size, request.interlaced);
    pr_debug("w_in %d h_in %d crop_top %d crop_left %d\n", x.source_size, y.source_size, y.crop, x.crop);
    pr_debug("video top %d left %d width %d height %d\n", y.position, x.position, x.size, y.size);
    if (is_empty(x) || is_empty(y))
        return std::nullopt;

    // The plane's check has kept both within a factor of five, so neither is 0.
    const u32 ratio_x = div_round_up(x.source_size << ratio_shift, x.size);
    // Rounded down where the horizontal ratio is rounded up: 1000 on 300 gives 873813 here, and
    // the scaled picture keeps all 300 lines.
    const u32 ratio_y = (y.source_size << ratio_shift) / y.size;
    const auto horizontal = place_axis(x, ratio_x);
    const auto vertical = place_axis(y, ratio_y);
    if (!horizontal || !vertical)
        return std::nullopt;

    OverlayGeometry geometry{*horizontal, *vertical, 0, skip_tab[0]};
    // Screen lines become those of a field, so 0 to 1079 turns into 0 to 539, while the source
    // lines stay those of the frame.
    if (request.interlaced) {
        geometry.vertical.screen_first /= 2;
        geometry.vertical.screen_last /= 2;
    } else if (ratio_y > unscaled) {
        geometry.vertical_phase = Field{19, 12}.from(ratio_y);
        // Shifting by 20 counts whole fours in the ratio: 2.5 is 0xa0000 and picks entry 0, 4.5 is
        // 0x120000 and picks entry 1.
        geometry.vertical_skip = skip_tab[std::min<size_t>(ratio_y >> 20, skip_tab.size() - 1)];
    }
    trace(geometry);
    return geometry;
}

Vd1FetchWords fetch_words_for(const OverlayGeometry& geometry)
{
    const AxisWindow& x = geometry.horizontal;
    const AxisWindow& y = geometry.vertical;
    // The halved width is counted from the halved ends, not taken as half the width: columns 1 to
    // 4 are four, but their halves 0 to 2 are three.
    return {
        .columns = halves(x.source_last, x.source_first, 15),
        .lines = halves(y.source_last, y.source_first, 13),
        .halved_columns = halves(x.source_last / 2, x.source_first / 2, 15),
        .halved_lines = halves(y.source_last / 2, y.source_first / 2, 13),
        .widths = halves(fetched_size(x), x.source_last / 2 - x.source_first / 2 + 1, 12),
    };
}

Vd1FbcWords fbc_words_for(const OverlayGeometry& geometry)
{
    const AxisWindow& x = geometry.horizontal;
    const AxisWindow& y = geometry.vertical;
    const DecodedArea area = decoded_area(geometry);
    const u32 height = area.bottom - area.top;
    return {
        .widths = halves(area.right, area.right / 2, 12),
        .halved_height = halves(0, height / 2, 13),
        .block_columns = halves(0, area.right / 32 - 1, 10),
        .block_lines = halves(area.top / 4, 0, 12) | halves(0, area.bottom / 4 - 1, 10),
        .decoded_size = halves(area.right, height, 13),
        .columns = halves(x.source_first, x.source_last, 13),
        .lines = halves(y.source_first - area.top, y.source_last - area.top, 13),
        .source_size = halves(area.right, area.source_bottom, 13),
    };
}

VdScalerWords scaler_words_for(const OverlayGeometry& geometry)
{
    const AxisWindow& x = geometry.horizontal;
    const AxisWindow& y = geometry.vertical;
    const u32 horizontal_span = x.screen_last - x.screen_first;
    const u32 vertical_span = y.screen_last - y.screen_first;
    // Spans are last minus first, one below the pixel count. The shift by 6 takes the ratio from
    // 18 to 24 fraction bits, so an unscaled axis steps by 0x1000000.
    return {
        .source_height = y.source_size,
        .output_columns = halves(x.screen_first, x.screen_last, 12),
        .output_lines = halves(y.screen_first, y.screen_last, 12),
        .horizontal_start = halves(0, x.screen_first, 12),
        .horizontal_start_and_span = halves(x.screen_first, horizontal_span, 12),
        .horizontal_span = horizontal_span,
        .horizontal_step = x.ratio << 6,
        .fetched_width = fetched_size(x),
        .vertical_span_twice = halves(vertical_span, vertical_span, 12),
        .vertical_span = vertical_span,
        .vertical_step = y.ratio << 6,
        .vertical_phase = geometry.vertical_phase << 8,
        .vertical_skip = 0x2400 | geometry.vertical_skip,
        .source_columns = halves(x.source_first, x.source_last, 12),
        .source_last_lines = halves((y.source_last + 1) / 2, y.source_last, 12),
    };
}

} // namespace vestrel::kernel::meson
