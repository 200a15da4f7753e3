// The registers of the MIPI-DSI host, and the programs of its instruction sequencer.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::sun4i {

inline constexpr u32 last_register = 0x6fc;

inline constexpr Register controller_enable{0x000};

namespace basic_control {
inline constexpr Register reg{0x00c};
inline constexpr u32 non_burst = 0, burst = 7, burst_on_four_lanes = 0xcf;
} // namespace basic_control

namespace sequencer {
inline constexpr Register control{0x010};
/// Going from 0 to 1 starts the program; it falls back when that is done.
inline constexpr Field running{0};

/// Eight words.
inline constexpr Register instructions{0x020};
/// Of the first instruction.
inline constexpr Field cleared_for_video{4};
inline constexpr RegisterWrite set_up[] = {{0x04c, 0x00560001}, {0x2f8, 0xff}};

/// The jumps from one instruction to the next.
inline constexpr Register program{0x048};
enum class Program : u32 {
    send_command = 0x000f0004,
    read_response = 0x100700f4,
    prepare_video = 0x00000f02,
    stream_video = 0x63f07006,
};
} // namespace sequencer

inline constexpr RegisterWrite controller_start_up[] = {
    {controller_enable, 1}, {sequencer::control, 0x30000}, {0x060, 10}, {0x078, 0}};

namespace start_delay {
inline constexpr Register reg{0x014};
inline constexpr Field lines{16, 4};
inline constexpr Bits constant = Field{3, 0}(7);
} // namespace start_delay

namespace vertical_blanking {
inline constexpr Register reg{0x018};
inline constexpr Field back_porch{27, 16}, sync{11, 0};
} // namespace vertical_blanking

namespace vertical_size {
inline constexpr Register reg{0x01c};
inline constexpr Field total{27, 16}, active{11, 0};
} // namespace vertical_size

/// The timing of the change to high speed.
namespace transition {
inline constexpr RegisterWrite set_up[] = {{0x040, 0x30000002}};
inline constexpr Register first{0x044}, second{0x054};
inline constexpr Field delay{27, 16}, base_delay{11, 0};
} // namespace transition

namespace front_porch_fill {
inline constexpr Register reg{0x07c};
inline constexpr Field enable{28}, amount{9, 0};
} // namespace front_porch_fill

namespace pixel_stream {
inline constexpr Register control{0x080};
inline constexpr Field enable{16}, format{3, 0};
inline constexpr Register header{0x090};
inline constexpr RegisterWrite footer_set_up[] = {{0x098, 0xffff}, {0x09c, 0xffffffff}};
} // namespace pixel_stream

/// Packet headers.
namespace sync_event {
inline constexpr Register hsync_start{0x0b0}, hsync_end{0x0b4}, vsync_start{0x0b8}, vsync_end{0x0bc};
}

/// Each is a packet header, with the packet's checksum in the word behind it.
namespace blanking {
inline constexpr Register hsync{0x0c0}, back_porch{0x0c8}, front_porch{0x0d0}, line{0x0e0}, vertical{0x0e8};
inline constexpr Field checksum{31, 16};
} // namespace blanking

namespace burst {
inline constexpr Register line{0x0f0};
inline constexpr u32 line_constant = 0x280000;
inline constexpr Register edges{0x0f4};
inline constexpr Field edge1{31, 16}, edge0{15, 0};
} // namespace burst

namespace command {
inline constexpr Register control{0x200};
inline constexpr u32 before_transfer = 0x06000200;
/// The length counts the whole packet, and is held less one.
inline constexpr Field read_error{26}, length{7, 0};
inline constexpr Register response{0x240};
inline constexpr Field response_type{7, 0}, response_byte{15, 8};
inline constexpr Register header{0x300}, payload{0x304};
} // namespace command

} // namespace vestrel::kernel::sun4i
