// The registers of the timing controller. A back porch here runs from the start of the sync pulse.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::sun4i {

inline constexpr u32 last_register = 0x800;

namespace global_control {
inline constexpr Register reg{0x000};
inline constexpr Field enable{31}, pins_from_channel1{0};
} // namespace global_control

/// A word known only as one that the controller is brought up with cleared.
inline constexpr Register cleared_at_bind{0x008};

namespace interrupts {
inline constexpr Register reg{0x004};
/// The three are always switched together.
inline constexpr u32 vblank_enables = Field{31, 30}.mask() | Field{27}.mask();
/// Cleared by writing 0.
inline constexpr u32 vblank_status = Field{15, 14}.mask() | Field{11}.mask();
} // namespace interrupts

namespace dither_control {
inline constexpr Register reg{0x010};
inline constexpr Field enable{31}, five_bit_red{6}, five_bit_blue{4};
/// The first of ten words of seeds and tables, each written with a fixed value whose parts are not known.
inline constexpr Register seeds_and_tables{0x014};
inline constexpr RegisterWrite fixed_seeds_and_tables[] = {
    {seeds_and_tables + 0x00, 0x11111111}, {seeds_and_tables + 0x04, 0x11111111},
    {seeds_and_tables + 0x08, 0x11111111}, {seeds_and_tables + 0x0c, 0x11111111},
    {seeds_and_tables + 0x10, 0x11111111}, {seeds_and_tables + 0x14, 0x11111111},
    {seeds_and_tables + 0x18, 0x01010000}, {seeds_and_tables + 0x1c, 0x15151111},
    {seeds_and_tables + 0x20, 0x57575555}, {seeds_and_tables + 0x24, 0x7f7f7777},
};
} // namespace dither_control

/// The layouts that both channels use. All but the vertical total hold their value less one.
namespace timing {
inline constexpr Field width{27, 16}, height{11, 0};
inline constexpr Field total{28, 16}, back_porch{11, 0};
} // namespace timing

/// What the control registers of both channels have.
namespace channel_control {
inline constexpr Field enable{31}, clock_delay{8, 4};
}

/// What the polarity registers of both channels have.
namespace polarity {
inline constexpr Field data_enable_low{27}, falling_edge{26}, hsync{25}, vsync{24};
}

/// A set bit turns a pin off.
namespace tristate {
inline constexpr u32 no_pins = 0, unused_by_serial_outputs = 0xe0000000, all_pins = 0xffffffff;
}

namespace channel0 {
inline constexpr Register control{0x040};
inline constexpr Field interface{25, 24}, engine{2, 0};
inline constexpr u32 cpu_interface = 1;
inline constexpr Register size{0x048}, horizontal{0x04c}, vertical{0x050};
inline constexpr Register sync{0x054};
inline constexpr Field hsync_width{26, 16}, vsync_width{10, 0};
inline constexpr Register io_polarity{0x088};
inline constexpr Field clock_phase{29, 28};
inline constexpr Register io_tristate{0x08c};
} // namespace channel0

namespace dot_clock {
inline constexpr Register reg{0x044};
inline constexpr Field running{31}, divider{6, 0};
} // namespace dot_clock

namespace lvds_interface {
inline constexpr Register reg{0x084};
inline constexpr Field enable{31}, eighteen_bit{26}, always_set{20};
} // namespace lvds_interface

namespace channel1 {
inline constexpr Register control{0x090};
inline constexpr Field interlaced{20}, engine{1, 0};
inline constexpr Register source_size{0x094}, scaled_size{0x098}, output_size{0x09c};
inline constexpr Register horizontal{0x0a0}, vertical{0x0a4};
inline constexpr Register sync{0x0a8};
inline constexpr Field hsync_width{25, 16}, vsync_width{9, 0};
inline constexpr Register io_polarity{0x0f0};
inline constexpr Field polarity_always_set{26};
inline constexpr Register io_tristate{0x0f4};
} // namespace channel1

/// The CPU-style interface through which channel 0 feeds the DSI host, one line at a time.
namespace dsi_path {
inline constexpr Register cpu_interface_control{0x060};
/// Two words of the path whose fields are not known, each written once with a fixed value: the first
/// as the path is chosen, the second as its set-up ends.
inline constexpr Register selecting_word{0x0f8}, finishing_word{0x1f0};
inline constexpr RegisterWrite select[] = {{selecting_word, 8}, {cpu_interface_control, 0x10010005}};
inline constexpr Register line{0x160};
inline constexpr Field gap{27, 16}, last_pixel{11, 0};
inline constexpr Register frame{0x164};
inline constexpr Field last_line{15, 0};
inline constexpr Register start{0x168};
inline constexpr Field start_delay{31, 16};
inline constexpr Bits start_constant = Field{15, 0}(10);
inline constexpr RegisterWrite finish_set_up[] = {{finishing_word, 0x0bb80003}};
} // namespace dsi_path

/// Where two timing controllers share the outputs, only that of controller 0 counts.
namespace output_mux {
inline constexpr Register reg{0x200};
inline constexpr Field hdmi_source{9, 8}, a13_tv_encoder{0};
} // namespace output_mux

namespace lvds_analog {
inline constexpr Register first{0x220}, second{0x224};
/// The A31 family's bit for each lane in the first register.
inline constexpr Field lanes{23, 20};
} // namespace lvds_analog

} // namespace vestrel::kernel::sun4i
