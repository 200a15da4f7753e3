// The PHY of the H3, R40 and A64, with its own PLL and a resistor calibration.

#include "drivers/gpu/drm/sun4i/arithmetic.h"
#include "drivers/gpu/drm/sun4i/awhdmi/phy.h"
#include "drivers/gpu/drm/sun4i/awhdmi/registers.h"
#include "platform/include/time.h"

namespace vestrel::kernel::sun4i {
namespace {

// Programs the H3 family's PHY: sun8i_hdmi_phy_init_h3() unlocks it, brings up the analog part and
// stores the resistor calibration, and each mode set then picks a row by pixel rate. The mode set
// tunes the PHY clock, relocks the PLL and writes the analog words last. The PLL registers are
// shared with the PHY clock, whose parent and divider bits are masked out here. Disabling clears
// the parent bit too, which is why every mode set starts with sun8i_phy_clk_tune().
struct Tuning {
    u64 up_to_hz;
    u32 analog_first;
    u32 analog_second;
    /// Whether the resistor calibration goes into the second word.
    bool calibrated;
    u32 analog_third;
    u32 pll_control;
    u32 pll_divider;
    // Added to the lock value that the PLL reports, before it is written back.
    u32 lock_offset;
};

constexpr Tuning tunings[] = {
    {27'000'000, 0x11ffff7f, 0x80623000, true, 0x0f80c285, 0x39dc5fc0, 0x80084300, 0},
    {74'250'000, 0x11ffff7f, 0x80623000, true, 0x0f814385, 0x39dc5fc0, 0x80084340, 0},
    {148'500'000, 0x01ffff7f, 0x8063a800, false, 0x0f81c485, 0x39dc5fc0, 0x80084380, 0},
    {any_rate, 0x01ffff7f, 0x8063b000, false, 0x0f8246b5, 0x31dc5fc0, 0x800863c0, 2},
};

/// The analog stages come up one at a time; the last of them starts the calibration.
void power_up_analog(regmap& regs)
{
    // Starts from all stages off, so the bits below come up in this order even if the register
    // held something else.
    regs.write(analog::first, 0);
    regs.set_bits(analog::first, bit(0));
    udelay(5);
    regs.set_bits(analog::first, bit(16));
    regs.set_bits(analog::first, bit(1));
    usleep_range(10, 20);
    regs.set_bits(analog::first, bit(2));
    udelay(5);
    regs.set_bits(analog::first, bit(3));
    usleep_range(40, 100);
    regs.set_bits(analog::first, bit(19));
    usleep_range(100, 200);
    regs.set_bits(analog::first, bit(18));
    regs.set_bits(analog::first, Field{6, 4}.mask());
}

/// An uncalibrated PHY still gives a picture, so running out of time is no error.
void wait_for_calibration(regmap& regs)
{
    // A failed read also ends the wait, as there would be nothing more to learn from polling.
    const auto over = [&regs] {
        const auto status = regs.try_read(phy_status::reg);
        return !status || phy_status::calibrated.from(*status);
    };
    std::ignore = poll_until(over, {.sleep_us = 100, .timeout_us = 2000});
}

/// The parent and the divider are left alone: they belong to the PHY clock.
void lock_pll(regmap& regs, const Tuning& tuning)
{
    // The rows leave the start bit and the lock value fields at zero, so this write also clears
    // what the previous mode left there. Setting the start bit below is then a fresh start.
    regs.update(pll_control::reg, Bits{~pll_control::parent.mask(), tuning.pll_control});
    regs.update(pll_divider::reg, Bits{pll_divider::tuning.mask(), tuning.pll_divider});
    usleep_range(10'000, 15'000);

    regs.write(pll_prepare_start);
    regs.update(pll_control::reg, pll_control::start(true));
    msleep(100);

    // The field has six bits. With the last row's offset of 2, a reading of 62 becomes 64, which
    // would not fit and is capped at 63.
    const u32 lock_value = regs.read_field(phy_status::reg, phy_status::lock_value) + tuning.lock_offset;
    regs.set_bits(pll_control::reg, pll_control::set_with_lock_value.mask());
    regs.update(pll_control::reg,
                pll_control::lock_value(std::min(lock_value, pll_control::lock_value.max())));
    msleep(100);
}

Result<> sun8i_h3_hdmi_phy_config(dw_hdmi&, void* data, const drm_display_info&, const drm_display_mode& mode)
{
    auto& phy = *static_cast<sun8i_hdmi_phy*>(data);
    regmap& regs = *phy.regs;
    const u64 rate = hz_from_khz(mode.crtc_clock);
    const Tuning& tuning = row_for_rate(tunings, rate);

    sun8i_phy_clk_tune(phy, rate);
    sun8i_hdmi_phy_set_polarity(phy, mode);

    // Every row's first word has these four bits set, so the write of analog_first after the PLL
    // has locked turns them on again.
    regs.update(analog::first, analog::off_while_tuning(0));
    lock_pll(regs, tuning);

    regs.write(analog::first, tuning.analog_first);
    // The calibration is at most 15 and the calibrated rows end in zero bits: 0x80623000 with a
    // calibration of 9 becomes 0x80623009.
    regs.write(analog::second, tuning.analog_second | (tuning.calibrated ? phy.resistor_calibration : 0));
    regs.write(analog::third, tuning.analog_third);
    return {};
}

void sun8i_h3_hdmi_phy_disable(dw_hdmi&, void* data)
{
    regmap& regs = *static_cast<sun8i_hdmi_phy*>(data)->regs;
    regs.write(analog::first, analog::standby);
    regs.write(pll_control::reg, 0);
}

} // namespace

constexpr dw_hdmi_phy_ops sun8i_h3_hdmi_phy_ops{
    .init = sun8i_h3_hdmi_phy_config,
    .disable = sun8i_h3_hdmi_phy_disable,
    .read_hpd = dw_hdmi_phy_read_hpd,
    .update_hpd = dw_hdmi_phy_update_hpd,
    .setup_hpd = dw_hdmi_phy_setup_hpd,
};

void sun8i_hdmi_phy_init_h3(sun8i_hdmi_phy& phy)
{
    regmap& regs = *phy.regs;

    regs.write(phy_unlock);
    power_up_analog(regs);
    wait_for_calibration(regs);

    regs.set_bits(analog::first, bit(7) | Field{11, 8}.mask());
    regs.set_bits(analog::third, bit(0) | bit(2));
    regs.update(pll_control::reg, pll_control::parent(0));
    regs.write(phy_finish_init);

    // Read only after the wait above, and kept because later mode sets merge it into the second
    // analog word.
    phy.resistor_calibration = regs.read_field(phy_status::reg, phy_status::calibration);
}

} // namespace vestrel::kernel::sun4i
