// The HDMI PLL, at the root of every video clock but DSI's.
#pragma once

#include <array>
#include <optional>

#include "drivers/gpu/drm/meson/amlvpu_priv.h"

namespace vestrel::kernel::meson {

/// The oscillator runs at the reference times m and a fraction, whose unit depends on the SoC.
struct PllMultiplier {
    u32 m;
    u32 frac;
};

/// The HDMI PHY takes its clock after the second of them, the rest of the tree after the third.
using PllDividers = std::array<u32, 3>;

struct PllParameters {
    PllMultiplier multiplier;
    /// What the first two dividers have to do between them.
    u32 od;
};

/// The setting with the fastest oscillator in range that gives this frequency.
std::optional<PllParameters> meson_hdmi_pll_find_params(const amlvpu_priv&, u64 hz);

/// Both wait for the lock. The callers can do nothing about a PLL that fails to, so that is only logged.
void meson_hdmi_pll_set_params(amlvpu_priv&, PllMultiplier, const PllDividers&);
/// 1485 MHz, of which composite video takes a 55th.
void set_pll_for_composite(amlvpu_priv&);

} // namespace vestrel::kernel::meson
