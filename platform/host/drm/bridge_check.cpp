// A chain of bridges in an atomic check: the format on each of its links, and each bridge's verdict.
#include "platform/host/drm/atomic_state.h"

namespace vestrel::kernel::host {

namespace {

using Chain = std::span<drm_bridge* const>;

struct Negotiation {
    const drm_atomic_state& state;
    const drm_crtc_state& crtc_state;
    const drm_connector_state& connector_state;

    /// Whether these bridges can deliver `output` at their far end; if so, their states say how.
    bool deliver(Chain chain, u32 output) const
    {
        if (chain.empty())
            return true;

        drm_bridge& bridge = *chain.back();
        const auto offer = bridge.funcs->atomic_get_input_bus_fmts;
        const BusFormats inputs =
            offer ? offer(bridge, crtc_state, connector_state, output) : BusFormats{MEDIA_BUS_FMT_FIXED};
        for (const u32 input : inputs) {
            if (!deliver(chain.first(chain.size() - 1), input))
                continue;
            if (drm_bridge_state* bridge_state = drm_atomic_get_new_bridge_state(state, bridge)) {
                bridge_state->input_bus_cfg.format = input;
                bridge_state->output_bus_cfg.format = output;
            }
            return true;
        }
        return false;
    }

    BusFormats wanted_from(drm_bridge& last) const
    {
        if (last.funcs->atomic_get_output_bus_fmts)
            return last.funcs->atomic_get_output_bus_fmts(last, crtc_state, connector_state);
        const BusFormats& of_sink = connector_state.connector->display_info.bus_formats;
        return {of_sink.empty() ? MEDIA_BUS_FMT_FIXED : of_sink[0]};
    }

    bool settle(Chain chain) const
    {
        // Bridges at the end that know nothing of formats, such as a socket, are as good as wires.
        while (chain.size() > 1 && !chain.back()->funcs->atomic_get_input_bus_fmts &&
               !chain.back()->funcs->atomic_get_output_bus_fmts)
            chain = chain.first(chain.size() - 1);
        return chain.empty() || std::ranges::any_of(wanted_from(*chain.back()),
                                                    [&](u32 output) { return deliver(chain, output); });
    }
};

} // namespace

Result<> check_bridges(drm_atomic_state& state, drm_crtc_state& crtc_state,
                       drm_connector_state& connector_state)
{
    std::vector<drm_bridge*> chain = chain_of(*connector_state.best_encoder);
    for (drm_bridge* bridge : chain) {
        if (bridge->state)
            TRY(state.include(*bridge));
    }
    if (!Negotiation{state, crtc_state, connector_state}.settle(chain))
        return Error::enotsupp;

    // The sink's bus flags travel towards the encoder, and each bridge may change them as they pass.
    u32 flags = connector_state.connector->display_info.bus_flags;
    std::ranges::reverse(chain);
    for (drm_bridge* bridge : chain) {
        const drm_bridge_funcs& funcs = *bridge->funcs;
        drm_bridge_state* bridge_state = drm_atomic_get_new_bridge_state(state, *bridge);
        if (bridge_state)
            bridge_state->input_bus_cfg.flags = bridge_state->output_bus_cfg.flags = flags;

        if (bridge_state && funcs.atomic_check)
            TRY(funcs.atomic_check(*bridge, *bridge_state, crtc_state, connector_state));
        else if (funcs.mode_fixup && !funcs.mode_fixup(*bridge, crtc_state.mode, crtc_state.adjusted_mode))
            return Error::einval;

        if (bridge_state)
            flags = bridge_state->input_bus_cfg.flags;
    }
    return {};
}

} // namespace vestrel::kernel::host
