// Search and programming of the HDMI PLL in its three designs: GXBB's, that of GXL and GXM, and G12A's.
#include "drivers/gpu/drm/meson/amlvpu/pll.h"

#include <bit>

#include "drivers/gpu/drm/meson/amlvpu/clock_registers.h"
#include "platform/include/log.h"
#include "platform/include/time.h"

namespace vestrel::kernel::meson {
namespace {

// Either bound gives the PLL some 10 ms.
constexpr Polling lock_wait{.sleep_us = 10, .timeout_us = 10'000};
// Short, because start_g12a pulses the reset anew before each attempt: 100 attempts of 100 us make
// up the 10 ms.
constexpr Polling g12a_lock_attempt{.sleep_us = 10, .timeout_us = 100};
constexpr int g12a_lock_attempts = 100;

constexpr RegisterWrite gxbb_tuning[] = {
    {0x328, 0xd5c5091}, {0x32c, 0x801da72c}, {0x330, 0x71486980}, {0x334, 0xe55}};
constexpr RegisterWrite gxl_tuning[] = {
    {pll::gxl_dividers, 0x860f30c4}, {0x32c, 0xc8e0000}, {0x330, 0x1fa729}, {0x334, 0x1a31500}};
constexpr RegisterWrite g12a_tuning[] = {
    {0x328, 0}, {0x32c, 0xa691c00}, {0x330, 0x33771290}, {0x334, 0x39270000}, {0x338, 0x50540000}};
/// For the highest multiplier, with a fraction below a half and with one from there on.
constexpr RegisterWrite g12a_fast_tuning[] = {
    {0x328, 0}, {0x32c, 0x6a685c00}, {0x330, 0x11551293}, {0x334, 0x39272000}, {0x338, 0x55540000}};
constexpr RegisterWrite g12a_fastest_tuning[] = {
    {0x328, 0}, {0x32c, 0xea68dc00}, {0x330, 0x65771290}, {0x334, 0x39272000}, {0x338, 0x55540000}};

constexpr RegisterWrite gxl_composite[] = {
    {pll::control, 0x4000027b}, {pll::fraction, 0x800cb300}, {pll::gxl_dividers, 0xa6212844},
    {0x32c, 0xc4d000c},         {0x330, 0x1fa729},           {0x334, 0x1a31500}};
// The entries rely on their order: the last two raise and drop bit 29 of the control register
// after the tuning values are in place.
constexpr RegisterWrite g12a_composite[] = {
    {pll::control, 0x1a0504f7}, {pll::fraction, 0x10000},   {0x328, 0},
    {0x32c, 0x6a28dc00},        {0x330, 0x65771290},        {0x334, 0x39272000},
    {0x338, 0x56540000},        {pll::control, 0x3a0504f7}, {pll::control, 0x1a0504f7}};

/// A register that cannot be read ends the wait too, as a failure.
bool wait_for_lock(regmap& hhi, u32 lock_bits, Polling polling)
{
    bool locked = false;
    const auto settled = [&] {
        const Result<u32> control = hhi.try_read(pll::control);
        locked = control && (*control & lock_bits) == lock_bits;
        return locked || !control;
    };
    // A failed read also ends the polling early, so success of poll_until alone does not mean a
    // lock; locked tells the two apart.
    return poll_until(settled, polling) && locked;
}

bool reset_and_lock_gxl(regmap& hhi)
{
    hhi.pulse(pll::control, pll::gx_reset);
    return wait_for_lock(hhi, pll::gx_locked, lock_wait);
}

bool start_gxbb(regmap& hhi, PllMultiplier rate)
{
    hhi.write(pll::control, 0x58000200 | rate.m);
    hhi.write(pll::fraction, rate.frac ? 0x4000 | rate.frac : 0);
    hhi.write(gxbb_tuning);
    hhi.update(pll::control, pll::gxbb_run);
    return wait_for_lock(hhi, pll::gx_locked, lock_wait);
}

bool start_gxl(regmap& hhi, PllMultiplier rate)
{
    hhi.write(pll::control, 0x40000200 | rate.m);
    hhi.write(pll::fraction, 0x800cb000 | rate.frac);
    hhi.write(gxl_tuning);
    return reset_and_lock_gxl(hhi);
}

bool start_g12a(regmap& hhi, PllMultiplier rate)
{
    hhi.write(pll::control, 0xb3a0400 | rate.m);
    hhi.set_bits(pll::control, pll::g12a_start);
    hhi.write(pll::fraction, rate.frac);
    // The search admits no m above 0xf7, so the two fast tables serve that one value. Half of
    // frac_max is 0x10000, which makes 0xffff the last fraction for g12a_fast_tuning.
    if (rate.m < 0xf7)
        hhi.write(g12a_tuning);
    else
        hhi.write(rate.frac > 0xffff ? g12a_fastest_tuning : g12a_fast_tuning);

    for (int attempt = 0; attempt < g12a_lock_attempts; ++attempt) {
        hhi.pulse(pll::control, pll::g12a_reset);
        if (wait_for_lock(hhi, pll::g12a_locked, g12a_lock_attempt))
            return true;
    }
    return false;
}

bool start_gxbb_composite(regmap& hhi)
{
    hhi.write(pll::control, 0x5800023d);
    hhi.write(pll::fraction, 0x404e00);
    hhi.write(gxbb_tuning);
    hhi.write(pll::control, 0x4800023d);
    return wait_for_lock(hhi, pll::gx_locked, lock_wait);
}

bool start_gxl_composite(regmap& hhi)
{
    hhi.write(gxl_composite);
    return reset_and_lock_gxl(hhi);
}

bool start_g12a_composite(regmap& hhi)
{
    hhi.write(g12a_composite);
    return wait_for_lock(hhi, pll::g12a_locked, lock_wait);
}

// What the search and the programming need to know of one PLL. The oscillator runs at reference_hz
// times m + frac / frac_max, and the output dividers bring that down to the rate asked for.
struct PllDesign {
    u64 reference_hz;
    /// The fraction that would be a whole step of m.
    u32 frac_max;
    // Both limits are included. They bound the oscillator, and the designs agree on the lower end:
    // 53 * 48 MHz and 106 * 24 MHz are both 2544 MHz.
    u32 min_m;
    u32 max_m;
    /// Both return whether it locked.
    bool (*start)(regmap&, PllMultiplier);
    bool (*start_composite)(regmap&);
    Register dividers;
    std::array<Field, 3> divider_fields;
};

constexpr PllDesign gxbb_pll{
    .reference_hz = 48'000'000,
    .frac_max = 4096,
    .min_m = 53,
    .max_m = 123,
    .start = start_gxbb,
    .start_composite = start_gxbb_composite,
    .dividers = pll::fraction,
    .divider_fields = pll::gxbb_output_dividers,
};

constexpr PllDesign gxl_pll{
    .reference_hz = 24'000'000,
    .frac_max = 1024,
    .min_m = 106,
    .max_m = 247,
    .start = start_gxl,
    .start_composite = start_gxl_composite,
    .dividers = pll::gxl_dividers,
    .divider_fields = pll::gxl_output_dividers,
};

constexpr PllDesign g12a_pll{
    .reference_hz = 24'000'000,
    .frac_max = 0x20000,
    .min_m = 106,
    .max_m = 247,
    .start = start_g12a,
    .start_composite = start_g12a_composite,
    .dividers = pll::control,
    .divider_fields = pll::g12a_output_dividers,
};

const PllDesign& design_of(const amlvpu_priv& priv)
{
    if (priv.is_g12a())
        return g12a_pll;
    return priv.is_gxl_or_gxm() ? gxl_pll : gxbb_pll;
}

// The base-two logarithm of 1, 2, 4 or 8, so 0 to 3. Any other value gives 0, the same as a
// divider of 1.
constexpr u32 od_to_reg(u32 divider)
{
    return std::has_single_bit(divider) && divider <= 8 ? std::countr_zero(divider) : 0;
}

void report_lock(const amlvpu_priv& priv, bool locked)
{
    if (!locked)
        dev_err(*priv.dev, "HDMI PLL failed to lock\n");
}

} // namespace

std::optional<PllParameters> meson_hdmi_pll_find_params(const amlvpu_priv& priv, u64 hz)
{
    const PllDesign& design = design_of(priv);

    // Tries the largest divider first. For 594 MHz on a 24 MHz reference, 16 needs m = 396, above
    // max_m, while 8 gives 4752 MHz and m = 198. If 2 does not fit either, nothing is returned.
    for (u32 od = 16; od > 1; od /= 2) {
        const u64 oscillator_hz = hz * od;
        const u32 m = oscillator_hz / design.reference_hz;
        if (m == 0)
            continue;
        // The remainder as a share of the reference, rounded down and so below frac_max. On the
        // GXL, 370 MHz times 16 is 246 steps with 16 MHz left over, and 16 * 1024 / 24 gives 682.
        const u32 frac = oscillator_hz % design.reference_hz * design.frac_max / design.reference_hz;
        pr_debug("PLL params for %luHz: m=%x frac=%x od=%d\n", hz, m, frac, od);
        if (m >= design.min_m && m <= design.max_m)
            return PllParameters{{m, frac}, od};
    }
    return std::nullopt;
}

void meson_hdmi_pll_set_params(amlvpu_priv& priv, PllMultiplier rate, const PllDividers& dividers)
{
    const PllDesign& design = design_of(priv);

    // Has to come before the dividers, because in all three designs it writes the register that
    // holds them: the fraction register on GXBB, gxl_dividers in the tuning table on GXL and GXM,
    // the control register on G12A. A failure to lock is reported, and the dividers are set all
    // the same.
    report_lock(priv, design.start(*priv.hhi, rate));
    // od_to_reg has no code above 8, so the caller must spread an od of 16 over more than one
    // divider.
    for (size_t i = 0; i < dividers.size(); ++i)
        priv.hhi->update(design.dividers, design.divider_fields[i](od_to_reg(dividers[i])));
}

void set_pll_for_composite(amlvpu_priv& priv)
{
    report_lock(priv, design_of(priv).start_composite(*priv.hhi));
}

} // namespace vestrel::kernel::meson
