// The video part of an Amlogic SoC's HHI block: the HDMI PLL, the clock tree behind it, the HDMI PHY and
// the video DAC. It works every clock out from its registers.
#pragma once

#include "sim/hardware/bits.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class Hhi : Pinned {
public:
    /// From the VPU's node, whose compatible tells the design of the PLL. `changed` hears of every write
    /// and of the lock.
    Hhi(const device_node& vpu, std::function<void()> changed);

    /// The PLL takes its multiplier as it comes out of reset, and locks a little later; except for this
    /// many times.
    void refuse_to_lock(int times) { refusals_ = times; }
    /// The smallest change of the PLL's oscillator.
    double pll_step_hz() const;

    /// Each is 0 while anything before it is stopped.
    double phy_hz() const;
    double hdmi_pixel_hz() const;
    double encp_hz() const;
    double enci_hz() const;
    double dac_hz() const;

    bool phy_running() const;
    bool dac_on() const;
    bool vsync_gate_open() const { return bits(registers[0x148], 25); }

    void wipe();

    RegisterBlock registers;

private:
    struct Design;
    static const Design& design_of(const device_node& vpu);

    void write_pll_control(u32 value, u32 previous);
    double after_dividers(size_t count) const;
    double vid_pll_hz() const;
    double tap_hz(u32 tap) const;

    const Design& design_;
    std::function<void()> changed_;
    int refusals_ = 0;
    double oscillator_hz_ = 0;
    bool locked_ = false;
    u32 shift_pattern_ = 0;
    Timer lock_timer_;
};

} // namespace vestrel::sim
