// Bridges: the list in which drivers find them, and the chains that they form behind encoders.
#include "platform/include/drm/bridge.h"

#include "platform/host/drm/core.h"
#include "platform/include/drm/panel.h"

namespace vestrel::kernel {

namespace {

struct Bridges : host::Service {
    // Each entry owns one reference, which drm_bridge_remove() takes over and drops.
    std::vector<drm_bridge*> added;
};

// Adding and removing must name the entry by the same text, so both get it from here.
std::string entry_of(const drm_bridge& bridge)
{
    return host::format("the listing of the bridge of %pOF", static_cast<void*>(bridge.of_node));
}

/// The pointer that leads to `bridge` in the encoder's chain; for null, the one at its end.
drm_bridge*& link_to(drm_encoder& encoder, const drm_bridge* bridge)
{
    // Yields the pointer itself, so that callers can write to it. In a chain of A and B, asking
    // for B gives A's next_in_chain, null gives B's, and in an empty chain null gives
    // first_bridge. A bridge that is not null must be in the chain, or the walk runs past the end.
    drm_bridge** link = &encoder.first_bridge;
    while (*link != bridge)
        link = &(*link)->next_in_chain;
    return *link;
}

/// Undoes an attachment but for the driver's part, and yields the reference that the chain held.
BridgeRef unlink(drm_bridge& bridge)
{
    // The directory is looked up through the device, so this has to come before dev is cleared.
    bridge.dev->core->debug_directories.erase(&bridge);
    host::drop_state(bridge);
    bridge.dev = nullptr;
    bridge.encoder = nullptr;
    bridge.next_in_chain = nullptr;
    // Takes over the count that drm_bridge_attach() added and does not add another. Dropping the
    // result may release the bridge.
    return BridgeRef{&bridge};
}

// Needs dev and encoder, so it can run only on an attached bridge. The directory is kept under the
// bridge's address, by which unlink() erases it.
void show_debug_files(drm_bridge& bridge)
{
    const std::string path = host::format("dri/%s/%s", dev_name(*bridge.dev->dev), bridge.encoder->name);
    bridge.funcs->debugfs_init(bridge,
                               bridge.dev->core->debug_directories.try_emplace(&bridge, path).first->second);
}

} // namespace

void drm_bridge_detach(drm_bridge& bridge)
{
    // A bridge that was never attached, or is detached already, has no encoder and needs nothing.
    if (!bridge.encoder)
        return;
    drm_encoder& encoder = *bridge.encoder;
    // Detaching clears bridge.dev, so the device is held here for the event at the end.
    const DrmRef drm = host::drm_dev_get(*bridge.dev);
    {
        // The output is switched off while the chain is still whole, and the connectors are
        // severed before any bridge goes.
        const MutexGuard client_still = mutex_lock(drm->core->client_lock);
        host::Commit commit{*drm};
        if (encoder.crtc)
            commit.turn_off(*encoder.crtc);
        host::switch_off(commit);

        const MutexGuard guard = mutex_lock(drm->core->modeset_lock);
        host::sever_connectors(encoder);
    }
    // No lock is held, since a driver may wait here for its hot-plug thread.
    host::detach_bridges(encoder, &bridge);
    // The chain now ends before this bridge, so the connectors' status has to be looked at again.
    drm_helper_hpd_irq_event(*drm);
}

BridgeRef drm_bridge_get(drm_bridge* bridge)
{
    if (bridge)
        ++bridge->references;
    return BridgeRef{bridge};
}

// The bridge may be gone on return. Unlike drm_bridge_get(), this does not accept null.
void drm_bridge_put(drm_bridge* bridge)
{
    if (--bridge->references == 0)
        bridge->release(*bridge);
}

void drm_bridge_add(drm_bridge& bridge)
{
    host::taken(entry_of(bridge));
    host::service<Bridges>().added.push_back(drm_bridge_get(&bridge).release());
}

void drm_bridge_remove(drm_bridge& bridge)
{
    if (!std::erase(host::service<Bridges>().added, &bridge))
        return host::violation("%s was removed, but is not there", entry_of(bridge).c_str());
    host::given_back(entry_of(bridge));
    // Holds the reference that the list had until the function ends, so the bridge outlives its
    // own detachment.
    const BridgeRef of_list{&bridge};
    drm_bridge_detach(bridge);
}

// If the action cannot be registered, the bridge is removed again at once, so a failure leaves
// nothing in the list.
Result<> devm_drm_bridge_add(device& dev, drm_bridge& bridge)
{
    drm_bridge_add(bridge);
    return devm_add_action_or_reset<drm_bridge_remove>(dev, bridge);
}

BridgeRef of_drm_find_and_get_bridge(const device_node* node)
{
    for (drm_bridge* bridge : host::service<Bridges>().added) {
        // Without the test of node, a null one would match a bridge that has no node. The caller
        // owns the reference that it gets.
        if (node && bridge->of_node == node)
            return drm_bridge_get(bridge);
    }
    return nullptr;
}

Result<drm_bridge*> devm_drm_of_get_bridge(device& dev, const device_node* node, int port, int endpoint)
{
    auto [panel, bridge] = TRY(drm_of_find_panel_or_bridge(node, port, endpoint));
    if (panel)
        bridge = TRY(drm_panel_bridge_create(std::move(panel)));
    // The reference now belongs to dev. Callers get a bare pointer and must not put it.
    return devm_adopt(dev, std::move(bridge));
}

Result<> drm_bridge_attach(drm_encoder& encoder, drm_bridge& bridge, drm_bridge* previous, u32 flags)
{
    TRY(host::fault_point("drm_bridge_attach", Error::enomem, encoder.name));
    drm_bridge*& link = link_to(encoder, nullptr);
    // A bridge can join only at the end. With A and B in the chain, previous must be B; A or null
    // is refused, and null is right only for an empty chain.
    if (!encoder.dev || &link != (previous ? &previous->next_in_chain : &encoder.first_bridge))
        return Error::einval;
    if (bridge.encoder)
        return Error::ebusy;
    if (bridge.funcs->atomic_reset) {
        // Made before the chain is touched, so running out of memory here leaves nothing to undo
        // there.
        bridge.state = bridge.funcs->atomic_reset(bridge);
        if (!bridge.state)
            return Error::enomem;
    }

    // Linked before the driver's attach runs, since that may attach a further bridge with this one
    // as previous, which works only if this one is already the last.
    link = drm_bridge_get(&bridge).release();
    bridge.dev = encoder.dev;
    bridge.encoder = &encoder;
    const Result<> attached =
        bridge.funcs->attach ? bridge.funcs->attach(bridge, encoder, flags) : Result<>{};
    if (!attached) {
        host::sever_connectors(encoder);
        // Bridges that the failed attach had put behind this one go first, with their own detach
        // calls. This one gets no detach call, as its attach did not succeed.
        host::detach_bridges(encoder, bridge.next_in_chain);
        link = nullptr;
        unlink(bridge).reset();
    } else if (bridge.funcs->debugfs_init) {
        show_debug_files(bridge);
    }
    return attached;
}

std::vector<drm_bridge*> host::chain_of(const drm_encoder& encoder)
{
    std::vector<drm_bridge*> chain;
    // From the encoder towards the sink. The list is a copy and holds no references, so it does
    // not keep the bridges alive.
    for (drm_bridge* bridge = encoder.first_bridge; bridge; bridge = bridge->next_in_chain)
        chain.push_back(bridge);
    return chain;
}

void host::detach_bridges(drm_encoder& encoder, drm_bridge* first)
{
    // Cut off before the drivers are called, so a walk from the encoder no longer meets the
    // bridges that are going.
    link_to(encoder, first) = nullptr;
    // Keeps the bridges until the function ends, so none is released before the last detach call
    // has returned.
    std::vector<BridgeRef> detached;
    for (drm_bridge* bridge = first; bridge;) {
        if (bridge->funcs->detach)
            bridge->funcs->detach(*bridge);
        // Steps on before unlink() clears next_in_chain, which would otherwise end the walk after
        // one bridge.
        detached.push_back(unlink(*std::exchange(bridge, bridge->next_in_chain)));
    }
}

drm_edid drm_bridge_edid_read(drm_bridge& bridge, drm_connector& connector)
{
    return bridge.ops & DRM_BRIDGE_OP_EDID ? bridge.funcs->edid_read(bridge, connector) : drm_edid{};
}

drm_bridge_state* drm_atomic_helper_bridge_duplicate_state(drm_bridge& bridge)
{
    // Copies the present state, so the bridge must have one; check_bridges() includes only bridges
    // that do.
    return host::new_state(*bridge.state);
}

void drm_atomic_helper_bridge_destroy_state(drm_bridge&, drm_bridge_state* state)
{
    kdelete(state);
}

drm_bridge_state* drm_atomic_helper_bridge_reset(drm_bridge&)
{
    return host::new_state(drm_bridge_state{});
}

} // namespace vestrel::kernel
