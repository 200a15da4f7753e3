// The three outputs. Each is a DRM encoder with a bridge of ours at the head of its chain, followed by
// whatever the devicetree puts on one port of the VPU. An output whose port leads nowhere is left out.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"
#include "platform/include/drm/atomic.h"

namespace vestrel::kernel::meson {

Result<> meson_encoder_cvbs_probe(amlvpu_priv&);
Result<> meson_encoder_hdmi_probe(amlvpu_priv&);
Result<> meson_encoder_dsi_probe(amlvpu_priv&);

/// Each does nothing if the output is absent.
void meson_encoder_cvbs_remove(amlvpu_priv&);
void meson_encoder_hdmi_remove(amlvpu_priv&);
void meson_encoder_dsi_remove(amlvpu_priv&);

struct Output : drm_bridge {
    drm_encoder own_encoder;
    BridgeRef next_bridge;
    amlvpu_priv* priv;
};

/// What sets one output's probe apart from another's.
struct OutputKind {
    ConnectorType connector;
    EncoderType encoder;
    /// For the messages: "HDMI", and what the next bridge is to it.
    const char* name;
    const char* next_name;
};

void remove_output(Output*);
/// Takes the bridge off the list again, unless the probe gets to its end and releases this.
using AddedOutput = Owner<Output, remove_output>;

/// Finds the next bridge, adds ours, and sets up the encoder, to which the bridge is yet to be attached.
Result<AddedOutput> add_output(amlvpu_priv&, Output&, const OutputKind&, const device_node* remote);

/// Completes a table with what is the same for every output: attaching the next bridge, and a state.
Result<> attach_next_bridge(drm_bridge&, drm_encoder&, u32 flags);
constexpr drm_bridge_funcs output_bridge_funcs(drm_bridge_funcs funcs)
{
    funcs.attach = attach_next_bridge;
    funcs.atomic_duplicate_state = drm_atomic_helper_bridge_duplicate_state;
    funcs.atomic_destroy_state = drm_atomic_helper_bridge_destroy_state;
    funcs.atomic_reset = drm_atomic_helper_bridge_reset;
    return funcs;
}

inline amlvpu_priv& priv_of(drm_bridge& bridge)
{
    return *static_cast<Output&>(bridge).priv;
}

/// The adjusted mode in which the output is being enabled; null, after a warning, if the update lacks it.
const drm_display_mode* mode_to_enable(const drm_bridge&, const drm_atomic_state&);

} // namespace vestrel::kernel::meson
