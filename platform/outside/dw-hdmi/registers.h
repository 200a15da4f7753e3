// The byte-wide registers of the simulated HDMI transmitter. The layout is this project's own; a value of
// several bytes lies lowest byte first.
#pragma once

#include "base/registers.h"

namespace vestrel::kernel::transmitter {

inline constexpr u32 last_register = 0x1ff;

namespace identity {
inline constexpr Register reg{0x00};
inline constexpr u32 expected = 0x48;
} // namespace identity

namespace events {
/// Writing 1 to a pending bit clears it.
inline constexpr Register pending{0x01}, enabled{0x02};
inline constexpr Field hot_plug{0}, ddc_done{1};
} // namespace events

namespace cable {
inline constexpr Register reg{0x03};
inline constexpr Field plugged{0};
} // namespace cable

namespace video {
inline constexpr Register control{0x10};
inline constexpr Field enable{0}, dynamic_range_infoframe{1};
/// Two bytes each, and the media-bus codes themselves.
inline constexpr Register input_format{0x12}, output_format{0x14};
inline constexpr Register width{0x16}, height{0x18};
/// Four bytes.
inline constexpr Register tmds_khz{0x1c};
inline constexpr Register dynamic_range_payload{0x40};
} // namespace video

namespace link {
inline constexpr Register reg{0x11};
inline constexpr Field scrambling{0}, high_clock_ratio{1}, rx_sense{2};
} // namespace link

namespace phy_link {
inline constexpr Register control{0x20};
inline constexpr Field power_on{0}, power_down{1}, reset{2};
inline constexpr Register address{0x21};
/// Two bytes, which are sent when the number of the PHY's register is written.
inline constexpr Register data{0x22};
inline constexpr Register target{0x24};
} // namespace phy_link

namespace ddc {
inline constexpr Register address{0x30}, length{0x31};
/// A write starts one message. `busy` falls when it is over.
inline constexpr Register command{0x32};
inline constexpr Field read{0}, stop{1}, refused{6}, busy{7};
inline constexpr Register buffer{0x100};
inline constexpr u32 max_length = 255;
} // namespace ddc

} // namespace vestrel::kernel::transmitter
