// Connectors: what is plugged in, what it can show, and how a change of that becomes known.
#pragma once

#include <array>
#include <optional>

#include "platform/include/drm/device.h"
#include "platform/include/drm/modes.h"
#include "platform/include/hdmi_infoframe.h"

namespace vestrel::kernel {

struct drm_connector_private;
struct i2c_adapter;

enum class ConnectorType { unknown = 0, vga = 1, composite = 5, lvds = 7, hdmi_a = 11, dsi = 16, dpi = 17 };
enum class ConnectorStatus { connected = 1, disconnected, unknown };
enum class TvMode { ntsc, pal };

inline constexpr u32 DRM_COLOR_FORMAT_RGB444 = bit(0);
inline constexpr u32 DRM_COLOR_FORMAT_YCBCR444 = bit(1);
inline constexpr u32 DRM_COLOR_FORMAT_YCBCR422 = bit(2);
inline constexpr u32 DRM_COLOR_FORMAT_YCBCR420 = bit(3);

inline constexpr u16 CEC_PHYS_ADDR_INVALID = 0xffff;

struct drm_hdmi_info {
    struct {
        bool supported = false;
        /// Whether the sink descrambles at all, and whether also at or below 340 Mcsc.
        bool scrambling = false;
        bool scrambling_low_rates = false;
    } scdc;

    /// By video identification code: modes that are taken only as YCbCr 4:2:0, and also as that.
    std::array<bool, 256> y420_only = {};
    std::array<bool, 256> y420_also = {};
};

/// What the sink says of itself, through its EDID or its panel driver.
struct drm_display_info {
    u32 width_mm = 0, height_mm = 0;
    u32 bpc = 0;
    BusFormats bus_formats;
    u32 bus_flags = 0;

    u32 color_formats = 0;
    /// In kHz; 0 if it does not say.
    int max_tmds_clock = 0;
    bool is_hdmi = false;
    bool has_audio = false;
    u16 source_physical_address = CEC_PHYS_ADDR_INVALID;
    drm_hdmi_info hdmi;
};

bool drm_mode_is_420_only(const drm_display_info&, const drm_display_mode&);
bool drm_mode_is_420_also(const drm_display_info&, const drm_display_mode&);

/// The payload of a Dynamic Range and Mastering infoframe.
using HdrMetadata = std::array<u8, 26>;

/// What the HDMI connector framework chose for a mode.
struct drm_connector_hdmi_state {
    HdmiColorFormat output_format = HdmiColorFormat::rgb;
    u32 output_bpc = 0;
    u64 tmds_char_rate = 0;
};

struct drm_connector_state {
    drm_connector* connector = nullptr;
    drm_crtc* crtc = nullptr;
    drm_encoder* best_encoder = nullptr;

    TvMode tv_mode = TvMode::ntsc;
    u32 max_requested_bpc = 0;
    std::optional<HdrMetadata> hdr_output_metadata;
    drm_connector_hdmi_state hdmi;
};

struct drm_connector_funcs {
    void (*reset)(drm_connector&);
    /// Without it, something is always connected.
    ConnectorStatus (*detect)(drm_connector&) = nullptr;
    size_t (*fill_modes)(drm_connector&);
    void (*destroy)(drm_connector&);
    drm_connector_state* (*atomic_duplicate_state)(drm_connector&);
    void (*atomic_destroy_state)(drm_connector&, drm_connector_state*);
};

struct drm_connector_helper_funcs {
    /// Adds modes with drm_mode_probed_add, and says how many.
    size_t (*get_modes)(drm_connector&);
    drm_mode_status (*mode_valid)(drm_connector&, const drm_display_mode&) = nullptr;
    Result<> (*atomic_check)(drm_connector&, drm_atomic_state&) = nullptr;
    void (*enable_hpd)(drm_connector&) = nullptr;
    void (*disable_hpd)(drm_connector&) = nullptr;
};

struct BpcRange {
    u32 min, max;
};

void drm_connector_cleanup(drm_connector&);

struct drm_connector : drm_mode_object {
    ~drm_connector() { drm_connector_cleanup(*this); }

    ConnectorType connector_type = ConnectorType::unknown;
    ConnectorStatus status = ConnectorStatus::unknown;
    bool interlace_allowed = false;
    bool ycbcr_420_allowed = false;
    drm_display_info display_info;
    /// The sink's audio abilities, in the form that an audio codec wants.
    std::array<u8, 128> eld = {};
    i2c_adapter* ddc = nullptr;

    /// The one that feeds it. A commit changes this between its disables and its mode sets.
    drm_encoder* encoder = nullptr;
    const drm_connector_funcs* funcs = nullptr;
    const drm_connector_helper_funcs* helper_private = nullptr;
    drm_connector_state* state = nullptr;

    /// A commit may change only what the connector has a property for. The TV mode is its initial one.
    std::optional<TvMode> tv_mode_property;
    std::optional<BpcRange> max_bpc_property;
    bool has_hdr_output_metadata_property = false;

    drm_connector_private* core = nullptr;
};

Result<> drm_connector_init(drm_device&, drm_connector&, const drm_connector_funcs&, ConnectorType);
void drm_connector_attach_encoder(drm_connector&, drm_encoder&);
void drm_mode_probed_add(drm_connector&, Box<drm_display_mode>);

/// The modes are a set_of TvMode.
Result<> drm_mode_create_tv_properties(drm_device&, u32 supported_modes);
void drm_connector_attach_tv_mode_property(drm_connector&, TvMode initial);
Result<> drm_connector_attach_max_bpc_property(drm_connector&, u32 min, u32 max);
void drm_connector_attach_hdr_output_metadata_property(drm_connector&);

/// Detects, gathers the modes, and keeps those that the whole pipeline can show, the preferred first.
size_t drm_helper_probe_single_connector_modes(drm_connector&);
void drm_atomic_helper_connector_reset(drm_connector&);
drm_connector_state* drm_atomic_helper_connector_duplicate_state(drm_connector&);
void drm_atomic_helper_connector_destroy_state(drm_connector&, drm_connector_state*);

/// The table of a connector that leaves everything to the helpers, but perhaps detection and reset.
constexpr drm_connector_funcs
atomic_connector_funcs(ConnectorStatus (*detect)(drm_connector&) = nullptr,
                       void (*reset)(drm_connector&) = drm_atomic_helper_connector_reset)
{
    return {
        .reset = reset,
        .detect = detect,
        .fill_modes = drm_helper_probe_single_connector_modes,
        .destroy = drm_connector_cleanup,
        .atomic_duplicate_state = drm_atomic_helper_connector_duplicate_state,
        .atomic_destroy_state = drm_atomic_helper_connector_destroy_state,
    };
}

/// Analogue television: one mode for each standard on offer, the initial one preferred; a mode set
/// whenever the standard changes; and the initial standard in a state that has just been reset.
size_t drm_connector_helper_tv_get_modes(drm_connector&);
Result<> drm_atomic_helper_connector_tv_check(drm_connector&, drm_atomic_state&);
void drm_atomic_helper_connector_tv_reset(drm_connector&);

/// Hot-plug detection runs between these two, except during system sleep. A bridge connector whose chain
/// can detect a sink but has no hot-plug signal is asked every ten seconds. Stopping twice is harmless.
void drm_kms_helper_poll_init(drm_device&);
void drm_kms_helper_poll_fini(drm_device&);
/// Detects on every connector, and raises a hot-plug event if one has changed.
void drm_helper_hpd_irq_event(drm_device&);
/// Tells the clients of a registered device. They may commit before this returns.
void drm_kms_helper_hotplug_event(drm_device&);

} // namespace vestrel::kernel
