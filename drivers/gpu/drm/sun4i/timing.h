// The timing controller, and what awtiming exports. Channel 0 drives panels: RGB, LVDS and the DSI host.
// Channel 1 drives HDMI and the TV encoder.
#pragma once

#include <array>

#include "platform/include/clk_provider.h"
#include "platform/include/drm/encoder.h"
#include "platform/include/list.h"
#include "platform/include/module.h"
#include "platform/include/regmap.h"
#include "platform/include/reset.h"

namespace vestrel::kernel::sun4i {

struct awtiming_dev;
struct sun4i_crtc;

struct awtiming_quirks {
    bool has_channel_0 = false;
    bool has_channel_1 = false;
    bool has_lvds_alt = false;
    bool needs_engine_mux = false;
    bool needs_edp_reset = false;
    bool supports_lvds = false;
    /// Channel 1 takes its sync polarities from channel 0's register.
    bool polarity_in_ch0 = false;
    /// For the RGB output.
    u8 dclk_min_div = 0;
    Result<> (*set_mux)(awtiming_dev&, const drm_encoder&) = nullptr;
    void (*setup_lvds_phy)(awtiming_dev&, const drm_encoder&) = nullptr;
};

/// What a channel holds of its clock while it is on.
struct ChannelClockHold {
    RunningClock running;
    ExclusiveRate rate;
};

struct awtiming_dev {
    device* dev;
    drm_device* drm;
    regmap* regs;

    clk* bus_clock;
    clk* channel0_clock;
    clk* channel1_clock;
    clk* lvds_pll;
    RegisteredClock dclk;
    /// What the dot clock's rate search may use. Whoever asks it for a rate sets them first.
    u8 dclk_max_div;
    u8 dclk_min_div;
    ChannelClockHold channel0_hold;
    ChannelClockHold channel1_hold;

    reset_control* lcd_reset;
    reset_control* lvds_reset;

    const awtiming_quirks* quirks;
    sun4i_crtc* crtc;
    /// That of its engine.
    int id;
    ListNode link;
};

/// The endpoint of the output port that leads to channel 0's panel or bridge.
inline constexpr int panel_endpoint = 0;

EXPORT const std::array<of_device_id, 17> awtiming_of_table;

EXPORT void awtiming_mode_set(awtiming_dev&, drm_encoder&, const drm_display_mode& adjusted);
EXPORT void awtiming_enable_vblank(awtiming_dev&, bool enable);

EXPORT Result<> sun4i_dclk_create(device&, awtiming_dev&);
EXPORT void sun4i_dclk_free(awtiming_dev&);

/// Both succeed, without creating anything, when there is neither a panel nor a bridge.
EXPORT Result<> sun4i_rgb_init(drm_device&, awtiming_dev&);
EXPORT Result<> sun4i_lvds_init(drm_device&, awtiming_dev&);

} // namespace vestrel::kernel::sun4i
