// The PLL's three designs, and the arithmetic of the clock tree.
#include "sim/hardware/amlogic/hhi.h"

#include <array>

#include "base/math.h"

namespace vestrel::sim {

// Models the video PLL with the dividers and gates behind it, and computes frequencies from the
// registers when asked. A Design holds what differs between chips, and is chosen at construction.
// Releasing the PLL's reset fixes the oscillator frequency and starts the lock timer; until lock,
// the derived clocks are 0. A query runs back up the chain, from a gate through tap_hz() and
// vid_pll_hz() to after_dividers(). The changed_ callback tells the owner when to ask again.
struct Hhi::Design {
    double reference_hz;
    unsigned fraction_bits;
    /// In the second word; 0 if the fraction always counts.
    u32 fraction_enable;
    u32 enable;
    u32 reset;
    u32 lock;
    u32 divider_register;
    // Order matters: the PHY clock uses the first two dividers, and the video path all three.
    std::array<unsigned, 3> divider_shifts;
    u32 viid_input;
    u32 dac_register;
};

namespace {

constexpr u32 pll_control = 0x320, pll_fraction = 0x324, vid_pll = 0x1a0;
constexpr u32 vclk_divider = 0x164, vclk_control = 0x17c, viid_divider = 0x128, viid_control = 0x12c;
constexpr u32 gates = 0x194, hdmi_clock = 0x1cc;
constexpr Duration lock_time = 40us;

} // namespace

const Hhi::Design& Hhi::design_of(const device_node& vpu)
{
    static constexpr Design gxbb{
        .reference_hz = 48e6,
        .fraction_bits = 12,
        .fraction_enable = 0x4000,
        .enable = bit(30),
        .reset = bit(28),
        .lock = bit(31),
        .divider_register = 0x324,
        .divider_shifts = {16, 22, 18},
        .viid_input = 4,
        .dac_register = 0x2f4,
    };
    static constexpr Design gxl{
        .reference_hz = 24e6,
        .fraction_bits = 10,
        .fraction_enable = 0,
        .enable = bit(30),
        .reset = bit(28),
        .lock = bit(31),
        .divider_register = 0x328,
        .divider_shifts = {21, 23, 19},
        .viid_input = 4,
        .dac_register = 0x2f4,
    };
    static constexpr Design g12a{
        .reference_hz = 24e6,
        .fraction_bits = 17,
        .fraction_enable = 0,
        .enable = bit(28),
        .reset = bit(29),
        .lock = bit(31) | bit(30),
        .divider_register = 0x320,
        .divider_shifts = {16, 18, 20},
        .viid_input = 0,
        .dac_register = 0x2ec,
    };

    if (of_device_is_compatible(&vpu, "amlogic,meson-g12a-vpu"))
        return g12a;
    // Any chip that is neither G12A nor GXBB gets the GXL design.
    return of_device_is_compatible(&vpu, "amlogic,meson-gxbb-vpu") ? gxbb : gxl;
}

Hhi::Hhi(const device_node& vpu, std::function<void()> changed)
    : registers(vpu, "hhi"), design_(design_of(vpu)), changed_(std::move(changed)), lock_timer_([this] {
          // Lock arrives without a register write, so the owner has to be told here that the rates
          // have changed.
          locked_ = true;
          changed_();
      })
{
    registers.on_write(pll_control, [this](u32 value, u32 previous) { write_pll_control(value, previous); });
    registers.on_read(pll_control, [this] { return registers[pll_control] | (locked_ ? design_.lock : 0); });
    registers.on_write(vid_pll, [this](u32 value, u32) {
        // The pattern is taken only while bit 15 is set, but vid_pll_hz() gives 0 until that bit
        // is cleared, so loading one takes two writes.
        if (value & bit(15))
            shift_pattern_ = value & 0x37fff;
    });
    registers.on_any_write([this](u32, u32) { changed_(); });
}

void Hhi::write_pll_control(u32 value, u32 previous)
{
    // Lock bits are never stored. Reads add them from locked_, so writing them cannot fake a lock.
    registers.set(pll_control, value & ~design_.lock);
    if (!(value & design_.enable) || (value & design_.reset)) {
        locked_ = false;
        // Only a release of the reset with the PLL enabled starts a lock. Multiplier and fraction
        // are sampled at that moment, and later changes wait for the next release.
        lock_timer_.cancel();
    } else if (previous & design_.reset) {
        // An enable mask of 0 makes this comparison true at all times.
        const bool fractional =
            (registers[pll_fraction] & design_.fraction_enable) == design_.fraction_enable;
        const u32 fraction = fractional ? bits(registers[pll_fraction], design_.fraction_bits - 1, 0) : 0;
        // On GXL, a multiplier of 99 with a fraction of 512 gives 24 MHz * 99 + 12 MHz = 2388 MHz.
        oscillator_hz_ = design_.reference_hz * bits(value, 7, 0) + pll_step_hz() * fraction;
        // Each refusal uses up one attempt: with 2 set, the third release of the reset locks.
        if (refusals_ > 0)
            --refusals_;
        else
            lock_timer_.start(lock_time);
    }
}

void Hhi::wipe()
{
    registers.wipe();
    // Without this, a lock begun before the wipe would still arrive after it.
    lock_timer_.cancel();
    locked_ = false;
    shift_pattern_ = 0;
}

double Hhi::pll_step_hz() const
{
    return design_.reference_hz / bit(design_.fraction_bits);
}

double Hhi::after_dividers(size_t count) const
{
    double hz = locked_ ? oscillator_hz_ : 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned low = design_.divider_shifts[i];
        // Each two-bit field is a power of two, so 3 divides by 8.
        hz /= bit(bits(registers[design_.divider_register], low + 1, low));
    }
    return hz;
}

double Hhi::vid_pll_hz() const
{
    constexpr u32 divide_by_5 = 0x2739c;

    if (!bits(registers[vid_pll], 19) || bits(registers[vid_pll], 15))
        return 0;
    // Bit 18 bypasses the pattern divider. Otherwise only the divide-by-5 pattern is known, and
    // any other gives 0.
    if (bits(registers[vid_pll], 18))
        return after_dividers(3);
    return shift_pattern_ == divide_by_5 ? after_dividers(3) / 5 : 0;
}

/// Taps 0 to 4 are those of the VCLK chain, and 8 to 12 those of the VIID chain.
double Hhi::tap_hz(u32 tap) const
{
    constexpr std::array dividers{1, 2, 4, 6, 12};
    const bool viid = tap >= 8;
    const u32 control = viid ? viid_control : vclk_control;
    const u32 index = tap % 8;

    const u32 chain = registers[control];
    // The index test comes first because taps 5 to 7 and 13 to 15 have no divider. The tap and its
    // chain must be enabled, the chain out of reset and on the expected input.
    const bool runs = index < dividers.size() && bits(chain, index) && bits(chain, 19) && !bits(chain, 15) &&
                      bits(chain, 18, 16) == (viid ? design_.viid_input : 0) &&
                      (!viid || bits(registers[viid_divider], 17, 16) == 1);
    const u32 divider = bits(registers[viid ? viid_divider : vclk_divider], 7, 0) + 1;
    // At 297 MHz, a divider field of 1 and tap 1 give 297 / 2 / 2 = 74.25 MHz.
    return runs ? vid_pll_hz() / divider / dividers[index] : 0;
}

double Hhi::phy_hz() const
{
    return after_dividers(2);
}

double Hhi::hdmi_pixel_hz() const
{
    const u32 clock = registers[hdmi_clock];
    // The gate and the clock's own enable must both be set before the selected tap counts.
    return bits(registers[gates], 5) && bits(clock, 8) ? tap_hz(bits(clock, 19, 16)) : 0;
}

double Hhi::encp_hz() const
{
    return bits(registers[gates], 2) ? tap_hz(bits(registers[vclk_divider], 27, 24)) : 0;
}

double Hhi::enci_hz() const
{
    return bits(registers[gates], 0) ? tap_hz(bits(registers[vclk_divider], 31, 28)) : 0;
}

double Hhi::dac_hz() const
{
    return bits(registers[gates], 4) ? tap_hz(bits(registers[viid_divider], 31, 28)) : 0;
}

bool Hhi::phy_running() const
{
    // The rate test makes PLL lock a condition too, since phy_hz() is 0 without it.
    return bits(registers[0x3a4], 3, 0) == 0xe && bits(registers[0x3a0], 31, 28) != 0 && phy_hz() > 0;
}

bool Hhi::dac_on() const
{
    return bits(registers[design_.dac_register], 0) && registers[design_.dac_register + 4] == 0;
}

} // namespace vestrel::sim
