// What the probes and the bridges of the three outputs share.
#include "drivers/gpu/drm/meson/amlvpu/outputs.h"

namespace vestrel::kernel::meson {

// Ties an output's bridge and encoder to the bridge that follows it, and undoes this. add_output
// looks for the next bridge first, so a deferred probe returns before anything is registered.
// remove_output takes the bridge off the list before dropping next_bridge, which
// attach_next_bridge dereferences.
Result<AddedOutput> add_output(amlvpu_priv& priv, Output& output, const OutputKind& kind,
                               const device_node* remote)
{
    output.priv = &priv;
    output.next_bridge = of_drm_find_and_get_bridge(remote);
    if (!output.next_bridge)
        return dev_err_probe(*priv.dev, Error::eprobe_defer, "Failed to find %s %s bridge\n", kind.name,
                             kind.next_name);

    // Must be set before drm_bridge_add, as other drivers find a bridge by its node.
    output.of_node = priv.dev->of_node;
    output.type = kind.connector;
    drm_bridge_add(output);
    AddedOutput added{&output};

    TRY_PROBE(drm_simple_encoder_init(*priv.drm, output.own_encoder, kind.encoder), *priv.dev,
              "Failed to init %s encoder\n", kind.name);
    output.own_encoder.possible_crtcs = bit(0);
    return added;
}

void remove_output(Output* output)
{
    drm_bridge_remove(*output);
    output->next_bridge.reset();
}

Result<> attach_next_bridge(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    return drm_bridge_attach(encoder, *static_cast<Output&>(bridge).next_bridge, &bridge, flags);
}

const drm_display_mode* mode_to_enable(const drm_bridge& bridge, const drm_atomic_state& update)
{
    const drm_crtc_state* state = drm_atomic_get_new_crtc_state_for_encoder(update, *bridge.encoder);
    // A missing CRTC state raises a warning and gives null, so callers must test the result.
    return warn_on(!state) ? nullptr : &state->adjusted_mode;
}

} // namespace vestrel::kernel::meson
