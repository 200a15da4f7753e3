// The module dw-hdmi: the library that runs an HDMI transmitter as a DRM bridge. The glue of a chip gives it
// the registers, a PHY and the limits.
//
// The bridge is registered for the glue's node, and detects, reads EDIDs and reports hot-plugs. The library
// shares the device's interrupt 0, and holds what it takes as managed resources of the device.
#pragma once

#include <array>

#include "platform/include/drm/bridge.h"
#include "platform/include/module.h"
#include "platform/include/regmap.h"

namespace vestrel::kernel {

struct dw_hdmi;

/// `data` is the platform data's `phy_data`. The library calls `init` and `disable` one at a time.
struct dw_hdmi_phy_ops {
    Result<> (*init)(dw_hdmi&, void* data, const drm_display_info&, const drm_display_mode&);
    void (*disable)(dw_hdmi&, void* data);
    ConnectorStatus (*read_hpd)(dw_hdmi&, void* data);
    /// Optional. Tells whether the receiver is sensed.
    void (*update_hpd)(dw_hdmi&, void* data, bool rx_sense) = nullptr;
    /// Optional. Turns the hot-plug interrupt on, at probe and at resume.
    void (*setup_hpd)(dw_hdmi&, void* data) = nullptr;
};

/// The pixel clock of the row that ends each of the three tables below. The other rows serve pixel clocks
/// up to their own, in Hz, and their arrays are for 8, 10 and 12 bits per colour.
inline constexpr u64 dw_hdmi_table_end = ~u64{0};

struct dw_hdmi_mpll_config {
    struct Setting {
        u16 cpce;
        u16 gmp;
    };

    u64 pixel_clock;
    Setting by_depth[3] = {};
};

struct dw_hdmi_curr_ctrl {
    u64 pixel_clock;
    std::array<u16, 3> by_depth = {};
};

struct dw_hdmi_phy_config {
    u64 pixel_clock;
    u16 symbol_control = 0;
    u16 termination = 0;
    u16 voltage_level = 0;
};

/// What the chip feeds the transmitter with: RGB, or YCbCr of this encoding.
enum class HdmiInputEncoding { rgb = 0, bt709 = 2 };

/// It has to outlive the instance.
struct dw_hdmi_plat_data {
    /// Of byte-wide registers. Without it, the library maps the device's memory resource 0.
    regmap* regm = nullptr;
    /// The graph port behind which the chain goes on; 0 if it ends here.
    u32 output_port = 0;
    HdmiInputEncoding input_bus_encoding = HdmiInputEncoding::rgb;
    /// Whether the transmitter can send the Dynamic Range and Mastering infoframe.
    bool use_drm_infoframe = false;
    bool ycbcr_420_allowed = false;
    bool disable_cec = false;

    void* priv_data = nullptr;
    drm_mode_status (*mode_valid)(dw_hdmi&, void* priv_data, const drm_display_info&,
                                  const drm_display_mode&) = nullptr;

    /// Either the glue's own PHY...
    const dw_hdmi_phy_ops* phy_ops = nullptr;
    const char* phy_name = nullptr;
    void* phy_data = nullptr;
    /// ...or the tables for the one that comes with the transmitter.
    const dw_hdmi_mpll_config* mpll_cfg = nullptr;
    const dw_hdmi_curr_ctrl* cur_ctr = nullptr;
    const dw_hdmi_phy_config* phy_config = nullptr;
};

/// Registers the bridge, for somebody else to attach without a connector.
EXPORT Result<dw_hdmi*> dw_hdmi_probe(device&, const dw_hdmi_plat_data&);
/// Probes, attaches the bridge to the encoder, and makes the connector.
EXPORT Result<dw_hdmi*> dw_hdmi_bind(device&, drm_encoder&, const dw_hdmi_plat_data&);
/// Undoes either. The library touches no register afterwards.
EXPORT void dw_hdmi_unbind(dw_hdmi&);
/// After the transmitter has lost its registers.
EXPORT void dw_hdmi_resume(dw_hdmi&);

/// For a glue that has hot-plug detection of its own. It may sleep.
EXPORT void dw_hdmi_setup_rx_sense(dw_hdmi&, bool hpd, bool rx_sense);

/// These two are for a PHY's `init`, and refer to the mode that is being enabled. The first sets scrambling
/// and the TMDS clock ratio at both ends of the cable.
EXPORT void dw_hdmi_set_high_tmds_clock_ratio(dw_hdmi&, const drm_display_info&);
EXPORT bool dw_hdmi_bus_fmt_is_420(const dw_hdmi&);

/// For the operations of a PHY that uses the transmitter's own hot-plug detection.
EXPORT ConnectorStatus dw_hdmi_phy_read_hpd(dw_hdmi&, void* data);
EXPORT void dw_hdmi_phy_update_hpd(dw_hdmi&, void* data, bool rx_sense);
EXPORT void dw_hdmi_phy_setup_hpd(dw_hdmi&, void* data);

/// The transmitter's control lines and I2C link to its PHY.
EXPORT void dw_hdmi_phy_gen2_txpwron(dw_hdmi&, bool on);
EXPORT void dw_hdmi_phy_gen2_pddq(dw_hdmi&, bool power_down);
EXPORT void dw_hdmi_phy_gen2_reset(dw_hdmi&);
EXPORT void dw_hdmi_phy_i2c_set_addr(dw_hdmi&, u8 address);
EXPORT void dw_hdmi_phy_i2c_write(dw_hdmi&, u16 data, u8 reg);

} // namespace vestrel::kernel
