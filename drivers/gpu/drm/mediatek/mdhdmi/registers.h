// The registers of the first-generation transmitter, and its two words in the system controller.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::mediatek::v1 {

namespace infoframe_enables {
inline constexpr Register reg{0x01c};
inline constexpr Field spd{3}, audio{5}, avi{6};
} // namespace infoframe_enables

namespace audio_format {
inline constexpr Register reg{0x024};
inline constexpr Bits i2s = Field{5, 4}(0) | Field{1, 0}(2);
inline constexpr Bits spdif = Field{5, 4}(0) | Field{1, 0}(1);
} // namespace audio_format

namespace link_config {
inline constexpr Register reg{0x028};
inline constexpr Field spdif_input{1}, dvi{2};
} // namespace link_config

namespace scan_config {
inline constexpr Register reg{0x02c};
inline constexpr Field not_1080i{3};
} // namespace scan_config

/// Both commands are given by a change of their field.
namespace av_mute {
inline constexpr Register reg{0x034};
inline constexpr Field mute{7}, unmute{6, 5};
inline constexpr u32 arm_unmute = 0b01, send_unmute = 0b10;
} // namespace av_mute

namespace audio_clock {
inline constexpr Register reg{0x038};
inline constexpr Field ratio{6, 4};
} // namespace audio_clock

/// Three copies, with a register for each byte. The first has only the bytes that are in use.
namespace channel_status {
inline constexpr Register copies[] = {{0x140}, {0x200}, {0x260}};
inline constexpr u32 used_bytes = 5, all_bytes = 24;
} // namespace channel_status

/// The data lines that carry samples, for each layout of channels.
namespace audio_data_lines {
inline constexpr Register reg{0x154};
inline constexpr u32 for_two = 0x04, for_four = 0x14, for_six = 0x1c, for_eight = 0x3c;
} // namespace audio_data_lines

namespace vendor_infoframe {
inline constexpr Register reg{0x158};
inline constexpr Field enable{0};
} // namespace vendor_infoframe

namespace audio_setup {
inline constexpr Register reg{0x160};
inline constexpr Field in_progress{0};
} // namespace audio_setup

namespace audio_control {
inline constexpr Register reg{0x17c};
inline constexpr Field mute{0};
} // namespace audio_control

/// The ports take one byte with each write.
inline constexpr Register ncts_port{0x184};
inline constexpr Register infoframe_port{0x188};
inline constexpr Register infoframe_version{0x19c}, infoframe_type{0x1a0}, infoframe_length{0x1a4};

namespace audio_packets {
inline constexpr Register reg{0x1b0};
inline constexpr Field off{6};
} // namespace audio_packets

namespace audio_source {
inline constexpr Register reg{0x1b4};
inline constexpr Field enable{0};
} // namespace audio_source

inline constexpr RegisterWrite prepare_ncts[] = {RegisterWrite::update(0x304, Field{1}(1))};

namespace video_output {
inline constexpr Register reg{0x390};
inline constexpr Field enable{7};
} // namespace video_output

inline constexpr RegisterWrite leave_reset_first[] = {RegisterWrite::update(0x030, Field{6}(0))};
inline constexpr RegisterWrite leave_reset_last[] = {RegisterWrite::update(scan_config::reg, Field{6}(1)),
                                                     {0x018, 0xff}};
inline constexpr RegisterWrite prepare_link[] = {
    RegisterWrite::update(audio_setup::reg, Field{6}(1)),
    RegisterWrite::update(av_mute::reg, av_mute::mute(0)),
};

inline constexpr RegisterWrite prepare_audio_input[] = {
    RegisterWrite::update(0x198, Field{7, 0}(2)),
    RegisterWrite::update(audio_source::reg, Field{7}(1)),
};
inline constexpr RegisterWrite finish_audio_input[] = {
    RegisterWrite::update(0x1c4, Field{1, 0}(0)),
    RegisterWrite::update(0x1c4, Field{7, 6}(0)),
    RegisterWrite::update(audio_control::reg, Field{7}(0) | Field{3, 1}(0)),
};
inline constexpr RegisterWrite route_data_lines[] = {{0x18c, 0x50}, {0x190, 0xc6}, {0x194, 0xfa}};
inline constexpr RegisterWrite quiet_source[] = {
    RegisterWrite::update(audio_source::reg, audio_source::enable(0)),
    {0x1c0, 0},
    RegisterWrite::update(scan_config::reg, Field{7}(0)),
};

/// The offsets of these two count from where the devicetree says that the pair lies.
namespace system_power {
inline constexpr Register reg{0x0};
inline constexpr Field reset{1};
inline constexpr Bits after_reset = Field{2}(1);
inline constexpr Bits on{0x5, 0x5}, off{0x5, 0x0};
} // namespace system_power

namespace system_config {
inline constexpr Register reg{0x4};
inline constexpr Field writable{31};
/// For a chip whose lock is not the secure firmware's.
inline constexpr Bits unlock{0x80008005, 0x80000005}, lock{0x80008005, 0x8000};
inline constexpr Bits while_unlocked = Field{11}(0);
inline constexpr Bits pause_for_new_clock = Field{28}(0) | Field{16}(0);
inline constexpr Bits run_on_new_clock[] = {Field{16}(1), Field{2, 0}(0)};
} // namespace system_config

} // namespace vestrel::kernel::mediatek::v1
