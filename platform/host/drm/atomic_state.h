// An atomic state from the inside: for each object that is part of the update, its old and its new state.
#pragma once

#include <tuple>

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

template <class Object>
struct StateChange {
    using State = std::remove_pointer_t<decltype(Object::state)>;

    Object* object;
    State* old_state;
    State* new_state;
};

struct drm_atomic_state : Pinned {
    explicit drm_atomic_state(drm_device& device) : dev(device) {}
    /// Destroys whichever states the objects are not using.
    ~drm_atomic_state();

    /// Null for an object that is not part of the update.
    template <class Object>
    const StateChange<Object>* find(const Object& object) const
    {
        const auto& list = std::get<Changes<Object>>(changes_);
        const auto found = std::ranges::find(list, &object, &StateChange<Object>::object);
        return found == list.end() ? nullptr : &*found;
    }

    /// Makes the object part of the update, if it is not, and yields its new state.
    template <class Object>
    Result<typename StateChange<Object>::State*> include(Object& object)
    {
        if (const auto* change = find(object))
            return change->new_state;
        auto* copy = object.funcs->atomic_duplicate_state(object);
        if (!copy)
            return Error::enomem;
        std::get<Changes<Object>>(changes_).push_back({&object, object.state, copy});
        return copy;
    }

    /// The state that the object will have after the update.
    template <class Object>
    const auto& outcome(const Object& object) const
    {
        const auto* change = find(object);
        return change ? *change->new_state : *object.state;
    }

    /// Each is a copy, in the order of the device's lists, so a walk may include more.
    auto planes() const { return in_order<drm_plane>(); }
    auto crtcs() const { return in_order<drm_crtc>(); }
    auto connectors() const { return in_order<drm_connector>(); }

    /// Makes the new states the objects' own.
    void swap();

    drm_device& dev;

private:
    template <class Object>
    using Changes = std::vector<StateChange<Object>>;

    template <class Object>
    Changes<Object> in_order() const
    {
        auto list = std::get<Changes<Object>>(changes_);
        std::ranges::sort(list, {}, [](const auto& change) { return change.object->id; });
        return list;
    }

    void for_each_change(auto action);

    std::tuple<Changes<drm_plane>, Changes<drm_crtc>, Changes<drm_connector>, Changes<drm_bridge>> changes_;
    bool swapped_ = false;
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// The core's own checks, and then the driver's.
Result<> check_state(drm_atomic_state&);
/// Picks the format of every link of the connector's chain, and has each bridge check the update.
Result<> check_bridges(drm_atomic_state&, drm_crtc_state&, drm_connector_state&);

} // namespace vestrel::kernel::host
