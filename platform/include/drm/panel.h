// Panels: sinks that are wired to their output, and that have a driver to power them in order.
#pragma once

#include <concepts>

#include "platform/include/drm/bridge.h"

namespace vestrel::kernel {

struct drm_panel;
struct drm_panel_private;

/// An empty slot is skipped. The core calls one at a time, and only where the panel's state changes.
struct drm_panel_funcs {
    Result<> (*prepare)(drm_panel&) = nullptr;
    Result<> (*enable)(drm_panel&) = nullptr;
    Result<> (*disable)(drm_panel&) = nullptr;
    Result<> (*unprepare)(drm_panel&) = nullptr;
    Result<size_t> (*get_modes)(drm_panel&, drm_connector&);
};

/// A driver's object derives from this, and lives until its last reference goes.
struct drm_panel : Pinned {
    device* dev = nullptr;
    const drm_panel_funcs* funcs = nullptr;
    ConnectorType connector_type = ConnectorType::unknown;
    bool prepared = false;
    bool enabled = false;
    drm_panel_private* core = nullptr;
};

void drm_panel_put(drm_panel*);
using PanelRef = Owner<drm_panel, drm_panel_put>;

/// Takes over a new panel: the device holds its first reference, and `release` follows its last.
Result<> __devm_drm_panel_alloc(device&, drm_panel&, const drm_panel_funcs&, ConnectorType,
                                void (*release)(drm_panel&));

template <std::derived_from<drm_panel> T>
Result<T*> devm_drm_panel_alloc(device& dev, const drm_panel_funcs& funcs, ConnectorType type)
{
    T* object = TRY(make_box<T>()).release();
    TRY(__devm_drm_panel_alloc(dev, *object, funcs, type,
                               [](drm_panel& last) { kdelete(static_cast<T*>(&last)); }));
    return object;
}

/// Has the backlight that the property "backlight" names, if any, lit while the panel is enabled.
Result<> drm_panel_of_backlight(drm_panel&);

/// Removing a panel that is up brings it down. For those who still hold it, it then does nothing and
/// has no modes.
void drm_panel_add(drm_panel&);
void drm_panel_remove(drm_panel&);

/// enodev for a node that is not available, eprobe_defer while its panel is not there.
Result<PanelRef> of_drm_find_panel(const device_node*);

/// Exactly one of the two.
struct PanelOrBridge {
    PanelRef panel;
    BridgeRef bridge;
};

/// enodev when the graph leads nowhere, eprobe_defer while neither is there.
Result<PanelOrBridge> drm_of_find_panel_or_bridge(const device_node*, int port, int endpoint);

/// A bridge that prepares and enables the panel, and makes a connector if it is attached to do so.
Result<BridgeRef> drm_panel_bridge_create(PanelRef);

/// A null panel is ignored. One that fails to come up stays down, and so does one that fails to go down.
Result<> drm_panel_atomic_prepare(drm_panel*);
Result<> drm_panel_atomic_enable(drm_panel*);
Result<> drm_panel_atomic_disable(drm_panel*);
Result<> drm_panel_atomic_unprepare(drm_panel*);
size_t drm_panel_get_modes(drm_panel*, drm_connector&);

} // namespace vestrel::kernel
