// Panels: the list in which drivers find them, their four steps, and the backlights and followers that
// go up and down with them.
#include "platform/include/drm/panel.h"

#include <memory>

#include "platform/host/drm/core.h"
#include "platform/host/video/video.h"
#include "platform/include/drm/panel_follower.h"

namespace vestrel::kernel {

// Takes panels up by prepare and enable and down by disable and unprepare, and keeps backlights
// and followers in step. Drivers add a panel to a shared list, where others find it by its
// devicetree node and take a counted reference. The public steps run under the panel's lock and do
// nothing once it has been removed. On the way up followers hear after the panel's own step, on
// the way down before it.
struct drm_panel_private {
    // The first reference goes to the device in __devm_drm_panel_alloc.
    int references = 1;
    void (*release)(drm_panel&) = nullptr;
    mutex lock{"drm.panel_lock"};
    // True from drm_panel_add to drm_panel_remove. References may outlast that, so the steps test
    // this flag.
    bool present = false;
    // Does nothing by default, so enable and disable can call it without a test.
    std::function<void(bool)> backlight = [](bool) {};
    std::vector<drm_panel_follower*> followers;
};

namespace {

using PanelStep = Result<> (*)(drm_panel&);
using FollowerSlot = Result<> (*drm_panel_follower_funcs::*)(drm_panel_follower&);

// Both are keyed by the address of a devicetree node, not by its name.
struct Panels : host::Service {
    std::vector<drm_panel*> added;
    std::map<const device_node*, std::function<void(bool)>> backlights;
};

// Adding and removing must give the same text, as it ties the two together.
std::string entry_of(const drm_panel& panel)
{
    return host::format("the listing of the panel %s", dev_name(*panel.dev));
}

Result<> run(drm_panel& panel, PanelStep step)
{
    return step ? step(panel) : Result<>{};
}

// A follower's failure is only logged: it neither stops the panel's step nor keeps the other
// followers from being told.
void tell(drm_panel_follower& follower, FollowerSlot slot)
{
    const auto callback = follower.funcs->*slot;
    if (const Result<> result = callback ? callback(follower) : Result<>{}; !result)
        dev_info(*follower.panel->dev, "a follower failed: %d\n", errno_of(result.error()));
}

void tell_followers(const drm_panel& panel, FollowerSlot slot)
{
    for (drm_panel_follower* follower : panel.core->followers)
        tell(*follower, slot);
}

Result<> prepare(drm_panel& panel)
{
    if (panel.prepared)
        return {};
    TRY(run(panel, panel.funcs->prepare));
    // Set only after the step has succeeded, so a failed prepare tells no follower and can be
    // tried again.
    panel.prepared = true;
    tell_followers(panel, &drm_panel_follower_funcs::panel_prepared);
    return {};
}

Result<> enable(drm_panel& panel)
{
    if (!panel.prepared)
        return Error::einval;
    if (panel.enabled)
        return {};
    TRY(run(panel, panel.funcs->enable));
    panel.enabled = true;
    // Lit only once the panel's own enable has succeeded; disable goes the other way and darkens
    // it before the panel's step.
    panel.core->backlight(true);
    tell_followers(panel, &drm_panel_follower_funcs::panel_enabled);
    return {};
}

Result<> disable(drm_panel& panel)
{
    // The flag falls before the step runs. If the step fails, the panel still counts as disabled,
    // and a second call does nothing.
    if (!std::exchange(panel.enabled, false))
        return {};
    tell_followers(panel, &drm_panel_follower_funcs::panel_disabling);
    panel.core->backlight(false);
    return run(panel, panel.funcs->disable);
}

Result<> unprepare(drm_panel& panel)
{
    // A panel that is still enabled is disabled first. An error there is dropped, so that the
    // panel is unprepared all the same.
    std::ignore = disable(panel);
    if (!std::exchange(panel.prepared, false))
        return {};
    tell_followers(panel, &drm_panel_follower_funcs::panel_unpreparing);
    return run(panel, panel.funcs->unprepare);
}

Result<> while_present(drm_panel* panel, PanelStep step)
{
    if (!panel)
        return {};
    // Held through the step and the followers' callbacks, so a callback must not call back into
    // the steps of the same panel or add or remove its followers.
    const MutexGuard guard = mutex_lock(panel->core->lock);
    return panel->core->present ? step(*panel) : Result<>{};
}

} // namespace

Result<> __devm_drm_panel_alloc(device& dev, drm_panel& panel, const drm_panel_funcs& funcs,
                                ConnectorType type, void (*release)(drm_panel&))
{
    panel.dev = &dev;
    panel.funcs = &funcs;
    panel.connector_type = type;
    panel.core = std::make_unique<drm_panel_private>().release();
    panel.core->release = release;
    // From here the device owns the first reference, and the panel lives at least until that is
    // dropped.
    TRY(devm_adopt(dev, PanelRef{&panel}));
    return {};
}

void drm_panel_put(drm_panel* panel)
{
    if (--panel->core->references > 0)
        return;
    // Taken out of the panel first, because release may free the memory that the panel is in. The
    // core itself goes last, after its release has been called.
    const std::unique_ptr<drm_panel_private> core{panel->core};
    core->release(*panel);
}

void host::provide_backlight(const device_node& node, std::function<void(bool on)> set)
{
    service<Panels>().backlights[&node] = std::move(set);
}

Result<> drm_panel_of_backlight(drm_panel& panel)
{
    TRY(host::fault_point("drm_panel_of_backlight", Error::enomem, dev_name(*panel.dev)));
    const NodeRef node = of_parse_phandle(panel.dev->of_node, "backlight");
    // A panel that names no backlight is fine and keeps the default. One that names a backlight
    // not yet provided is told to probe again later.
    if (!node)
        return {};
    const auto& backlights = host::service<Panels>().backlights;
    const auto found = backlights.find(node.get());
    if (found == backlights.end())
        return Error::eprobe_defer;
    panel.core->backlight = found->second;
    return {};
}

void drm_panel_add(drm_panel& panel)
{
    host::taken(entry_of(panel));
    panel.core->present = true;
    host::service<Panels>().added.push_back(&panel);
}

void drm_panel_remove(drm_panel& panel)
{
    host::given_back(entry_of(panel));
    // Off the list first, so that no one new finds it. The panel is then taken down under the lock
    // while it still counts as present, and later steps from holders of a reference do nothing and
    // succeed.
    std::erase(host::service<Panels>().added, &panel);
    const MutexGuard guard = mutex_lock(panel.core->lock);
    std::ignore = unprepare(panel);
    panel.core->present = false;
}

Result<PanelRef> of_drm_find_panel(const device_node* node)
{
    // A disabled node will not bring a panel, so this is final, whereas a panel that is merely not
    // listed yet gives eprobe_defer below.
    if (!of_device_is_available(node))
        return Error::enodev;
    for (drm_panel* panel : host::service<Panels>().added) {
        if (panel->dev->of_node == node) {
            ++panel->core->references;
            return PanelRef{panel};
        }
    }
    return Error::eprobe_defer;
}

Result<PanelOrBridge> drm_of_find_panel_or_bridge(const device_node* node, int port, int endpoint)
{
    const NodeRef remote = of_graph_get_remote_node(node, port, endpoint);
    if (!remote)
        return Error::enodev;
    // A bridge on the node wins over a panel. If neither is there yet, the caller gets the
    // eprobe_defer of the search for a panel.
    if (BridgeRef bridge = of_drm_find_and_get_bridge(remote.get()))
        return PanelOrBridge{.bridge = std::move(bridge)};
    return PanelOrBridge{.panel = TRY(of_drm_find_panel(remote.get()))};
}

Result<> drm_panel_atomic_prepare(drm_panel* panel)
{
    return while_present(panel, prepare);
}

Result<> drm_panel_atomic_enable(drm_panel* panel)
{
    return while_present(panel, enable);
}

Result<> drm_panel_atomic_disable(drm_panel* panel)
{
    return while_present(panel, disable);
}

Result<> drm_panel_atomic_unprepare(drm_panel* panel)
{
    return while_present(panel, unprepare);
}

size_t drm_panel_get_modes(drm_panel* panel, drm_connector& connector)
{
    // A failure to read the modes counts as having none.
    return panel && panel->core->present ? panel->funcs->get_modes(*panel, connector).value_or(0) : 0;
}

bool drm_is_panel_follower(const device& dev)
{
    return of_property_present(dev.of_node, "panel");
}

Result<> drm_panel_add_follower(device& dev, drm_panel_follower& follower)
{
    TRY(host::fault_point("drm_panel_add_follower", Error::enomem, dev_name(dev)));
    // The follower keeps this reference as a plain pointer, and drm_panel_remove_follower wraps it
    // again to give it back.
    drm_panel& panel = *TRY(of_drm_find_panel(of_parse_phandle(dev.of_node, "panel").get())).release();
    follower.panel = &panel;

    const MutexGuard guard = mutex_lock(panel.core->lock);
    panel.core->followers.push_back(&follower);
    // Catches up with what the follower missed: on an enabled panel it hears prepared and then
    // enabled, in the usual order. The lock keeps the panel from changing in between.
    if (panel.prepared)
        tell(follower, &drm_panel_follower_funcs::panel_prepared);
    if (panel.enabled)
        tell(follower, &drm_panel_follower_funcs::panel_enabled);
    return {};
}

void drm_panel_remove_follower(drm_panel_follower& follower)
{
    // Declared before the guard so that it is destroyed after it: the lock lies in the panel's
    // core, which may go with this last reference.
    const PanelRef panel{follower.panel};
    const MutexGuard guard = mutex_lock(panel->core->lock);
    if (panel->enabled)
        tell(follower, &drm_panel_follower_funcs::panel_disabling);
    if (panel->prepared)
        tell(follower, &drm_panel_follower_funcs::panel_unpreparing);
    std::erase(panel->core->followers, &follower);
    follower.panel = nullptr;
}

} // namespace vestrel::kernel
