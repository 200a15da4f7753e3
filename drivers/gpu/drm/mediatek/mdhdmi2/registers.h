// The registers of the second-generation transmitter, less those of its DDC controller.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::mediatek::v2 {

namespace video_config {
inline constexpr Register reg{0x000};
inline constexpr Field test_pattern{31}, test_pattern_code{21, 16}, hdmi_mode{3};
/// For a clock of 340 MHz and more, and for one below that.
inline constexpr Bits high_rate = Field{4}(1) | Field{2}(1);
inline constexpr Bits low_rate = Field{4}(0) | Field{2}(0);
} // namespace video_config

namespace general_control {
inline constexpr Register reg{0x004};
inline constexpr Field av_mute{1, 0};
inline constexpr Bits after_unmute = Field{3, 2}(2);
} // namespace general_control

enum class AvMute { set = 1, clear = 2 };

inline constexpr Register audio_slot_map{0x00c};
inline constexpr u32 slots_in_order = 0x76543210;

/// A kind of packet has one bit in `packet_repeat`, and the same bit in both halves of `packet_enables`.
inline constexpr Register packet_enables{0x01c}, packet_repeat{0x020};
enum class Packet : unsigned { avi = 0, spd = 1, audio = 2, general_control = 5, vendor = 11 };

/// Each is followed by its payload words.
inline constexpr Register avi_header{0x024}, audio_header{0x040}, spd_header{0x054}, vendor_header{0x174};

namespace interrupts {
inline constexpr Register status{0x1a8};
inline constexpr Register enable{0x1b0}, enable2{0x1b4};
/// A source is cleared by writing its bit, and then 0.
inline constexpr Register clear{0x1b8}, clear2{0x1bc};
inline constexpr u32 all = 0xffffffff, all2 = 0x7ffff;
inline constexpr Field hot_plug{3, 0};
inline constexpr Bits while_transmitting = Field{25}(1);
} // namespace interrupts

namespace video_mute {
inline constexpr Register reg{0x1c8};
inline constexpr Field on{16};
} // namespace video_mute

namespace audio_config {
inline constexpr Register reg{0x400};
inline constexpr Field start{0}, needs_second_mute{15}, data_lines{19, 16};
inline constexpr Bits before_start = Field{8}(1);
} // namespace audio_config

inline constexpr Register audio_n{0x404}, audio_cts{0x408};

inline constexpr Register spdif_config{0x40c};

namespace i2s_config {
inline constexpr Register reg{0x410};
inline constexpr Field channel_order{7, 0};
inline constexpr u32 in_order = 0xe4;
} // namespace i2s_config

inline constexpr Register channel_status_low{0x414}, channel_status_high{0x418};

namespace audio_control {
inline constexpr Register reg{0x424};
inline constexpr Field during_setup{2, 0}, two_channels{4}, mute{5}, stopped{6}, second_mute{7};
} // namespace audio_control

namespace downsampler {
inline constexpr Register reg{0x8d0};
inline constexpr Bits on{0x71, 0x51}, off{0x71, 0x20};
inline constexpr Bits for_ycbcr444 = Field{0}(1);
} // namespace downsampler

namespace output_format {
inline constexpr Register reg{0x8fc};
inline constexpr Field ycbcr420{10};
} // namespace output_format

namespace link_status {
inline constexpr Register reg{0xc60};
inline constexpr Field hot_plug{4}, presence{5};
} // namespace link_status

/// This register lies in a different place on each chip, which the chip's record names.
namespace tx_config {
inline constexpr Register on_mt8188{0xea0}, on_mt8195{0x900};
inline constexpr Field out_of_reset{31}, ycbcr420{10};
inline constexpr Bits after_reset = Field{29}(1);
} // namespace tx_config

/// The upper half of this register belongs to the DDC controller.
inline constexpr RegisterWrite prepare_hot_plug[] = {RegisterWrite::update(0xc08, Field{3, 2}(0b11))};

inline constexpr RegisterWrite restore_after_reset[] = {RegisterWrite::update(0xc20, Field{10}(1)),
                                                        RegisterWrite::update(0xc20, Field{11}(1))};
inline constexpr RegisterWrite begin_mode_change[] = {{0xc00, 0}};
inline constexpr RegisterWrite prepare_video[] = {
    RegisterWrite::update(video_config::reg, Field{9, 8}(0)),
    RegisterWrite::update(video_config::reg, Field{12}(0)),
    RegisterWrite::update(0x1a4, Field{4}(0)),
};

inline constexpr RegisterWrite prepare_audio[] = {
    RegisterWrite::update(audio_config::reg, Field{9}(1) | Field{3, 1}(0b111)),
    RegisterWrite::update(0x428, Field{2}(0)),
    {audio_slot_map, slots_in_order},
    RegisterWrite::update(spdif_config, Field{23, 20}(0)),
    RegisterWrite::update(audio_config::reg, Field{24, 23}(0) | Field{20}(0) | Field{15, 13}(0)),
    RegisterWrite::update(audio_control::reg, audio_control::second_mute(0) | audio_control::two_channels(0)),
};
inline constexpr RegisterWrite select_i2s[] = {
    RegisterWrite::update(i2s_config::reg, Field{11, 10}(0) | Field{8}(0)),
    RegisterWrite::update(i2s_config::reg, Field{14}(1) | Field{13}(1) | Field{12}(0) | Field{9}(0)),
    RegisterWrite::update(audio_config::reg, Field{13}(0)),
};
inline constexpr RegisterWrite finish_i2s[] = {RegisterWrite::update(spdif_config, Field{23, 20}(2))};
inline constexpr RegisterWrite select_spdif[] = {
    RegisterWrite::update(spdif_config, Field{2, 0}(0)),
    RegisterWrite::update(spdif_config,
                          Field{15, 8}(0x04) | Field{23, 16}(0x09) | Field{29, 24}(0x04) | Field{30}(1)),
};

} // namespace vestrel::kernel::mediatek::v2
