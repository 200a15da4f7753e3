// What awtimingmux exports: how to recognise a TCON TOP, and its two routing switches. A port is the
// index of a timing controller, as the endpoints of the TCON TOP's output ports number them.
#pragma once

#include <array>

#include "platform/include/device.h"
#include "platform/include/module.h"

namespace vestrel::kernel::sun4i {

EXPORT const std::array<of_device_id, 3> awtimingmux_of_table;

/// Routes a mixer to a port, and moves the other mixer away if it was there.
EXPORT Result<> awtimingmux_de_config(device& tcon_top, int mixer, int port);
/// Chooses the TV timing controller, at port 2 or 3, that feeds HDMI.
EXPORT Result<> awtimingmux_set_hdmi_src(device& tcon_top, int port);

inline bool node_is_tcon_top(const device_node* node)
{
    return of_match_node(awtimingmux_of_table, node) != nullptr;
}

/// The graph ports of a TCON TOP.
namespace tcon_top_port {
inline constexpr u32 mixer0_output = 1, mixer1_output = 3, hdmi_input = 4, hdmi_output = 5;
}

} // namespace vestrel::kernel::sun4i
