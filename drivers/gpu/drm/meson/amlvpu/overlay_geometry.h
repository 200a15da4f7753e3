// Which part of a video frame VD1 fetches and where on the screen it lands, and the register words
// that say so. Nothing here touches hardware.
#pragma once

#include <optional>

#include "drivers/gpu/drm/meson/shadow_words.h"

namespace vestrel::kernel::meson {

/// What is asked for along one axis, in whole pixels. The destination may reach past the screen.
struct AxisRequest {
    u32 crop;
    u32 source_size;
    int position;
    int size;
    int screen_size;
};

struct OverlayRequest {
    AxisRequest horizontal;
    AxisRequest vertical;
    bool interlaced;
};

/// Both ranges include their last pixel.
struct AxisWindow {
    /// Source pixels for each one on the screen, in 2.18 fixed point.
    u32 ratio;
    u32 source_size;
    u32 source_first;
    u32 source_last;
    u32 screen_first;
    u32 screen_last;
};

struct OverlayGeometry {
    AxisWindow horizontal;
    /// On an interlaced screen its lines are those of a field.
    AxisWindow vertical;
    u32 vertical_phase;
    u32 vertical_skip;
};

/// Nothing if no pixel would show.
std::optional<OverlayGeometry> place_overlay(const OverlayRequest&);

/// Each leaves 0 in the words that depend on the buffer and not on the geometry.
Vd1FetchWords fetch_words_for(const OverlayGeometry&);
Vd1FbcWords fbc_words_for(const OverlayGeometry&);
VdScalerWords scaler_words_for(const OverlayGeometry&);

} // namespace vestrel::kernel::meson
