// The life of an atomic state, and drivers' look-ups in it.
#include "platform/host/drm/atomic_state.h"

namespace vestrel::kernel {

namespace {

// Null means that the update leaves the object alone. Use state.outcome() where the object's
// present state should stand in for a new one.
template <class Object>
auto* new_state_of(const drm_atomic_state& state, const Object& object)
{
    const auto* change = state.find(object);
    return change ? change->new_state : nullptr;
}

// Works before and after swap(), since the swap leaves both pointers in the change as they were.
template <class Object>
auto* old_state_of(const drm_atomic_state& state, const Object& object)
{
    const auto* change = state.find(object);
    return change ? change->old_state : nullptr;
}

} // namespace

// The fold visits the lists in the tuple's order: planes, CRTCs, connectors, bridges. The body
// lives here alone, so only this file can call it with an action of its own.
void drm_atomic_state::for_each_change(auto action)
{
    std::apply([&](auto&... lists) { (std::ranges::for_each(lists, action), ...); }, changes_);
}

drm_atomic_state::~drm_atomic_state()
{
    for_each_change([this](auto& change) {
        // Until swap() the objects still use their old states, so a rejected or abandoned update
        // discards its copies. Afterwards the copies are in use and the old states are left over.
        auto* unused = swapped_ ? change.old_state : change.new_state;
        change.object->funcs->atomic_destroy_state(*change.object, unused);
    });
}

// Changes no entry of the lists, so drivers can still compare old with new while they carry out
// the update. The old states live until the atomic state is destroyed.
void drm_atomic_state::swap()
{
    for_each_change([](auto& change) { change.object->state = change.new_state; });
    swapped_ = true;
}

drm_plane_state* drm_atomic_get_new_plane_state(const drm_atomic_state& state, const drm_plane& plane)
{
    return new_state_of(state, plane);
}

drm_plane_state* drm_atomic_get_old_plane_state(const drm_atomic_state& state, const drm_plane& plane)
{
    return old_state_of(state, plane);
}

drm_crtc_state* drm_atomic_get_new_crtc_state(const drm_atomic_state& state, const drm_crtc& crtc)
{
    return new_state_of(state, crtc);
}

drm_crtc_state* drm_atomic_get_old_crtc_state(const drm_atomic_state& state, const drm_crtc& crtc)
{
    return old_state_of(state, crtc);
}

drm_connector_state* drm_atomic_get_new_connector_state(const drm_atomic_state& state,
                                                        const drm_connector& connector)
{
    return new_state_of(state, connector);
}

drm_connector_state* drm_atomic_get_old_connector_state(const drm_atomic_state& state,
                                                        const drm_connector& connector)
{
    return old_state_of(state, connector);
}

drm_bridge_state* drm_atomic_get_new_bridge_state(const drm_atomic_state& state, const drm_bridge& bridge)
{
    return new_state_of(state, bridge);
}

// Searches only the connectors in the update, by the encoder that each will have after it. An
// encoder whose connectors are all untouched yields null.
drm_connector* drm_atomic_get_new_connector_for_encoder(const drm_atomic_state& state,
                                                        const drm_encoder& encoder)
{
    for (const auto& change : state.connectors()) {
        if (change.new_state->best_encoder == &encoder)
            return change.object;
    }
    return nullptr;
}

drm_crtc_state* drm_atomic_get_new_crtc_state_for_encoder(const drm_atomic_state& state,
                                                          const drm_encoder& encoder)
{
    const drm_connector* connector = drm_atomic_get_new_connector_for_encoder(state, encoder);
    // The connector was found in the update, so this is its new state. Its CRTC is null when the
    // connector is being turned off.
    const drm_crtc* crtc = connector ? state.outcome(*connector).crtc : nullptr;
    return crtc ? new_state_of(state, *crtc) : nullptr;
}

Result<> drm_atomic_add_affected_planes(drm_atomic_state& state, drm_crtc& crtc)
{
    for (drm_plane* plane : state.dev.core->planes) {
        // This asks for the plane's present CRTC, not its future one. A plane that the update
        // moves to this CRTC has a new state already, and so is part of the update anyway.
        if (plane->state->crtc == &crtc)
            TRY(state.include(*plane));
    }
    return {};
}

} // namespace vestrel::kernel
