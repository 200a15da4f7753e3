// What the HDMI PHY reports, and what it insists on.
#include "sim/hardware/allwinner/hdmi_phy.h"

#include "sim/hardware/allwinner/block.h"
#include "sim/hardware/bits.h"

namespace vestrel::sim {
namespace {

// Answers status reads from the analog and PLL settings, works out the pixel clock, and reports
// writes made before the unlock. All of it is computed from the current registers.
constexpr u32 unlock_first = 0x10, unlock_second = 0x14, analog = 0x20, pll = 0x2c, pll_divider = 0x30,
              status_word = 0x38;
constexpr u32 pll_started = 0x0200'0000;

const ModelFor<AllwinnerHdmiPhy> hdmi_phy_model{
    "allwinner,sun8i-a83t-hdmi-phy", "allwinner,sun8i-h3-hdmi-phy", "allwinner,sun8i-r40-hdmi-phy",
    "allwinner,sun50i-a64-hdmi-phy", "allwinner,sun50i-h6-hdmi-phy"};

} // namespace

AllwinnerHdmiPhy::AllwinnerHdmiPhy(device_node& node)
    : registers(node), plls_{clock_of(node, "pll-0"), clock_of(node, "pll-1")}
{
    wire_up(registers, clock_of(node, "bus"), reset_of(node, "phy"));
    registers.on_read(status_word, [this] { return status(); });
    // H6 models skip the unlock check below.
    if (compatible_has(node, "-h6-"))
        return;

    registers.on_any_write([this](u32 offset, u32) {
        const bool unlocked =
            registers[unlock_first] == 0x5452'4545 && registers[unlock_second] == 0x4249'4e47;
        // Only the first word may be written while locked, so the unlock words have to come in
        // order.
        if (offset != unlock_first && !unlocked)
            host::violation("the HDMI PHY is written at %#x before it is unlocked", offset);
    });
}

u32 AllwinnerHdmiPhy::status() const
{
    constexpr u32 needed_for_calibration = 0x000d'007f;

    // With the defaults, a started PLL gives 0x21 << 11 = 0x10800, and finished calibration adds
    // 0xb << 2 | 0x80 = 0xac.
    u32 word = registers[pll] & pll_started ? lock_value << 11 : 0;
    if ((registers[analog] & needed_for_calibration) == needed_for_calibration)
        word |= calibration << 2 | (calibration_ends ? 0x80 : 0);
    return word;
}

u64 AllwinnerHdmiPhy::pixel_rate() const
{
    const Clock* input = plls_[bits(registers[pll], 26)];
    if (!input || !input->on() || !(registers[pll] & pll_started))
        return 0;
    // The field holds the divisor less one: 1 turns 297 MHz into 148.5 MHz.
    return input->rate() / (bits(registers[pll_divider], 3, 0) + 1);
}

} // namespace vestrel::sim
