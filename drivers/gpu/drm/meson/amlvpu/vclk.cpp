// The dividers, selectors and gates between the HDMI PLL and the encoders.
#include "drivers/gpu/drm/meson/amlvpu/vclk.h"

#include <algorithm>

#include "drivers/gpu/drm/meson/amlvpu/clock_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/pll.h"
#include "platform/include/drm/device.h"

namespace vestrel::kernel::meson {
namespace {

/// An oscillator frequency that the CEA modes need, by design of PLL; and the same slowed by 1000/1001.
struct FixedPll {
    struct Rates {
        PllMultiplier nominal;
        PllMultiplier alternate;
    };

    Rates gxbb;
    Rates gxl;
    Rates g12a;
};

constexpr FixedPll pll_2970_mhz{
    .gxbb = {{61, 0xe00}, {61, 0xd02}},
    .gxl = {{123, 0x300}, {123, 0x281}},
    .g12a = {{123, 0x18000}, {123, 0x140b4}},
};

constexpr FixedPll pll_4320_mhz{
    .gxbb = {{90, 0}, {89, 0xe8f}},
    .gxl = {{180, 0}, {179, 0x347}},
    .g12a = {{180, 0}, {179, 0x1a3ee}},
};

constexpr FixedPll pll_5940_mhz{
    .gxbb = {{123, 0xc00}, {123, 0xa05}},
    .gxl = {{247, 0x200}, {247, 0x102}},
    .g12a = {{247, 0x10000}, {247, 0x8148}},
};

constexpr u32 vid_pll_bypass = 0;
constexpr u32 vid_pll_divide_by_5 = 7;

struct ShiftPattern {
    u32 pattern;
    u32 selector;
};

/// By divider code, from 1.
constexpr ShiftPattern vid_pll_patterns[] = {
    {0xaaa, 0}, {0x5294, 2}, {0xdb6, 0},  {0x36cc, 1}, {0x6666, 2}, {0xccc, 0},  {0x739c, 2},
    {0xe38, 0}, {0, 3},      {0x3c78, 1}, {0x78f0, 2}, {0xfc0, 0},  {0x3f80, 1}, {0x7f80, 2},
};

/// What each tap of the VCLK chain divides by.
constexpr std::array<u32, 5> tap_dividers{1, 2, 4, 6, 12};

/// What a row asks of a mode besides its two frequencies.
enum class RowUse { any, with_enci, without_enci, hdmi_below_vclk, hdmi_at_vclk };

struct meson_vclk_params {
    const FixedPll& pll;
    u64 phy_hz;
    u64 vclk_hz;
    PllDividers od;
    u32 vid_pll_code;
    u32 vclk_divider;
    RowUse use = RowUse::any;
};

constexpr meson_vclk_params params[] = {
    {pll_4320_mhz, 270'000'000, 54'000'000, {4, 4, 1}, vid_pll_divide_by_5, 1, RowUse::with_enci},
    {pll_4320_mhz, 270'000'000, 54'000'000, {4, 4, 1}, vid_pll_divide_by_5, 1, RowUse::without_enci},
    {pll_2970_mhz, 742'500'000, 148'500'000, {4, 1, 1}, vid_pll_divide_by_5, 1, RowUse::hdmi_below_vclk},
    {pll_2970_mhz, 742'500'000, 74'250'000, {2, 2, 2}, vid_pll_divide_by_5, 1},
    {pll_2970_mhz, 1'485'000'000, 148'500'000, {1, 2, 2}, vid_pll_divide_by_5, 1, RowUse::hdmi_at_vclk},
    {pll_5940_mhz, 2'970'000'000, 297'000'000, {2, 1, 1}, vid_pll_divide_by_5, 2},
    {pll_5940_mhz, 5'940'000'000, 594'000'000, {1, 1, 2}, vid_pll_divide_by_5, 1},
    {pll_5940_mhz, 2'970'000'000, 594'000'000, {2, 1, 1}, vid_pll_divide_by_5, 1},
};

struct PllSetting {
    PllMultiplier multiplier;
    PllDividers od;
};

struct ClockPlan {
    /// Without one the PLL stays as it is.
    std::optional<PllSetting> pll;
    u32 vid_pll_code;
    u32 vclk_divider;
    u32 hdmi_tx_divider;
    u32 venc_divider;
    bool use_enci;
};

constexpr u64 alternate_of(u64 hz)
{
    return (hz * 1000 + 500) / 1001;
}

bool meson_vclk_freqs_are_matching_param(unsigned index, u64 phy_hz, u64 vclk_hz)
{
    const meson_vclk_params& row = params[index];

    pr_debug("i = %d vclk_freq = %luHz alt = %luHz\n", index, row.vclk_hz, alternate_of(row.vclk_hz));
    pr_debug("i = %d phy_freq = %luHz alt = %luHz\n", index, row.phy_hz, alternate_of(row.phy_hz));
    if (phy_hz == row.phy_hz && vclk_hz == row.vclk_hz)
        return true;
    // A mode's clock comes in whole kHz, which the alternate rates are not.
    return abs_difference(vclk_hz, alternate_of(row.vclk_hz)) < 1000 &&
           abs_difference(phy_hz, alternate_of(row.phy_hz)) < 10'000;
}

constexpr bool suits(RowUse use, bool use_enci, bool hdmi_at_vclk)
{
    switch (use) {
    case RowUse::any:
        return true;
    case RowUse::with_enci:
        return use_enci;
    case RowUse::without_enci:
        return !use_enci;
    case RowUse::hdmi_below_vclk:
        return !hdmi_at_vclk;
    case RowUse::hdmi_at_vclk:
        return hdmi_at_vclk;
    }
    std::unreachable();
}

bool exceeds_phy_limit(const amlvpu_priv& priv, u64 phy_hz)
{
    return priv.limits && priv.limits->max_hdmi_phy_hz && phy_hz > priv.limits->max_hdmi_phy_hz;
}

PllMultiplier multiplier_for(const amlvpu_priv& priv, const FixedPll& pll, bool alternate)
{
    const FixedPll::Rates& gx = priv.is_gxl_or_gxm() ? pll.gxl : pll.gxbb;
    const FixedPll::Rates& rates = priv.is_g12a() ? pll.g12a : gx;
    return alternate ? rates.alternate : rates.nominal;
}

std::optional<ClockPlan> plan_cea_mode(const amlvpu_priv& priv, u64 phy_hz, u64 vclk_hz, u32 venc_hz,
                                       u32 hdmi_hz, bool use_enci)
{
    if (hdmi_hz == 0 || vclk_hz < hdmi_hz) {
        pr_err("Fatal Error, invalid HDMI-TX freq %luHz\n", u64{hdmi_hz});
        return std::nullopt;
    }
    if (venc_hz == 0 || vclk_hz < venc_hz) {
        pr_err("Fatal Error, invalid HDMI venc freq %luHz\n", u64{venc_hz});
        return std::nullopt;
    }

    for (unsigned i = 0; i < std::size(params); ++i) {
        const meson_vclk_params& row = params[i];
        if (!meson_vclk_freqs_are_matching_param(i, phy_hz, vclk_hz) ||
            !suits(row.use, use_enci, hdmi_hz == vclk_hz))
            continue;
        return ClockPlan{
            .pll = PllSetting{multiplier_for(priv, row.pll, vclk_hz != row.vclk_hz), row.od},
            .vid_pll_code = row.vid_pll_code,
            .vclk_divider = row.vclk_divider,
            .hdmi_tx_divider = static_cast<u32>(vclk_hz / hdmi_hz),
            .venc_divider = static_cast<u32>(vclk_hz / venc_hz),
            .use_enci = use_enci,
        };
    }
    pr_err("Fatal Error, invalid HDMI vclk freq %luHz\n", vclk_hz);
    return std::nullopt;
}

std::optional<PllSetting> search_pll(const amlvpu_priv& priv, u64 hz)
{
    const auto found = meson_hdmi_pll_find_params(priv, hz);
    if (!found) {
        drm_error("Fatal, unable to find parameters for PLL freq %luHz\n", hz);
        return std::nullopt;
    }

    const u32 second = std::max(found->od / 4, 1u);
    const PllSetting setting{found->multiplier, {found->od / second, second, 1}};
    pr_debug("PLL params for %luHz: m=%x frac=%x od=%d/%d/%d\n", hz, setting.multiplier.m,
             setting.multiplier.frac, setting.od[0], setting.od[1], setting.od[2]);
    return setting;
}

ClockPlan plan_monitor_mode(const amlvpu_priv& priv, u64 phy_hz)
{
    return {
        .pll = search_pll(priv, phy_hz),
        .vid_pll_code = vid_pll_divide_by_5,
        .vclk_divider = 2,
        .hdmi_tx_divider = 1,
        .venc_divider = 1,
        .use_enci = false,
    };
}

void meson_vid_pll_set(amlvpu_priv& priv, u32 code)
{
    using namespace vid_pll;
    regmap& hhi = *priv.hhi;

    hhi.update(reg, enable(0));
    hhi.update(reg, load(0));
    if (code == vid_pll_bypass) {
        hhi.update(reg, bypass(1));
    } else {
        const ShiftPattern shift =
            code <= std::size(vid_pll_patterns) ? vid_pll_patterns[code - 1] : ShiftPattern{};
        for (const Bits step : std::array{bypass(0), selector(0), load(0), pattern(0),
                                          selector(shift.selector), load(1), pattern(shift.pattern), load(0)})
            hhi.update(reg, step);
    }
    hhi.update(reg, enable(1));
}

/// Starts the tap of the VCLK chain that divides so, if there is one, and has a selector take it.
void select_tap(regmap& hhi, u32 divider, Register reg, Field selector)
{
    for (unsigned tap = 0; tap < tap_dividers.size(); ++tap) {
        if (tap_dividers[tap] == divider) {
            hhi.update(chain::vclk_control, chain::tap_enable(tap)(1));
            hhi.update(reg, selector(tap));
        }
    }
}

void meson_vclk_set(amlvpu_priv& priv, const ClockPlan& plan)
{
    regmap& hhi = *priv.hhi;

    hhi.update(hhi::hdmi_clock_control, hdmi_clock::input(0));
    hhi.update(hhi::hdmi_clock_control, hdmi_clock::divider(0));
    hhi.update(hhi::hdmi_clock_control, hdmi_clock::enable(1));

    if (plan.pll)
        meson_hdmi_pll_set_params(priv, plan.pll->multiplier, plan.pll->od);
    meson_vid_pll_set(priv, plan.vid_pll_code);
    hhi.update(chain::vclk_control, chain::input(0));
    hhi.update(chain::vclk_divider, chain::divider(plan.vclk_divider - 1));

    select_tap(hhi, plan.hdmi_tx_divider, hhi::hdmi_clock_control, hdmi_clock::pixel_tap);
    hhi.update(clock_gates::reg, clock_gates::hdmi_pixel(1));

    select_tap(hhi, plan.venc_divider, chain::vclk_divider,
               plan.use_enci ? chain::enci_tap : chain::encp_tap);
    hhi.update(clock_gates::reg, plan.use_enci ? clock_gates::enci(1) : clock_gates::encp(1));

    hhi.update(chain::vclk_control, chain::enable(1));
}

/// 27 MHz for ENCI and the video DAC, through the VIID chain.
void set_composite_clocks(amlvpu_priv& priv)
{
    using namespace chain;
    regmap& hhi = *priv.hhi;

    set_pll_for_composite(priv);
    hhi.update(viid_control, enable(0));
    meson_vid_pll_set(priv, vid_pll_bypass);
    hhi.update(viid_divider, divider(55 - 1));
    hhi.update(viid_control, input(priv.is_g12a() ? 0 : 4));
    hhi.update(viid_control, enable(1));

    hhi.update(vclk_divider, enci_tap(first_viid_tap));
    hhi.update(viid_divider, dac_tap(first_viid_tap));
    hhi.update(viid_divider, divider_run(1));
    hhi.update(viid_control, tap_enable(0)(1));
    hhi.pulse(viid_control, reset);

    hhi.update(clock_gates::reg, clock_gates::enci(1));
    hhi.update(clock_gates::reg, clock_gates::dac(1));
}

} // namespace

drm_mode_status meson_vclk_vic_supported_freq(const amlvpu_priv& priv, u64 phy_hz, u64 vclk_hz)
{
    pr_debug("phy_freq = %luHz vclk_freq = %luHz\n", phy_hz, vclk_hz);
    if (exceeds_phy_limit(priv, phy_hz))
        return MODE_CLOCK_HIGH;
    for (unsigned i = 0; i < std::size(params); ++i) {
        if (meson_vclk_freqs_are_matching_param(i, phy_hz, vclk_hz))
            return MODE_OK;
    }
    return MODE_CLOCK_RANGE;
}

drm_mode_status meson_vclk_dmt_supported_freq(const amlvpu_priv& priv, u64 pixel_hz)
{
    const u64 phy_hz = phy_bits_per_pixel * pixel_hz;

    if (exceeds_phy_limit(priv, phy_hz))
        return MODE_CLOCK_HIGH;
    return meson_hdmi_pll_find_params(priv, phy_hz) ? MODE_OK : MODE_CLOCK_RANGE;
}

void meson_vclk_setup(amlvpu_priv& priv, VclkTarget target, u64 phy_hz, u64 vclk_hz, u32 venc_hz, u32 hdmi_hz,
                      bool hdmi_use_enci)
{
    if (target == VclkTarget::composite)
        set_composite_clocks(priv);
    else if (target == VclkTarget::dmt)
        meson_vclk_set(priv, plan_monitor_mode(priv, phy_hz));
    else if (const auto plan = plan_cea_mode(priv, phy_hz, vclk_hz, venc_hz, hdmi_hz, hdmi_use_enci))
        meson_vclk_set(priv, *plan);
}

} // namespace vestrel::kernel::meson
