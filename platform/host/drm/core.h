// The inside of the display core: what it keeps for a device and a connector, and what its files share.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/drm/display.h"
#include "platform/host/faults.h"
#include "platform/host/files/debugfs.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

struct drm_pending_vblank_event {
    u32 crtc_index;
    bool sent = false;
    /// What the client is told: the vblank that was the last counted when it was sent.
    host::EventStamp stamp = {};
    /// Its commit has given up on it, and has said so.
    bool abandoned = false;
};

struct VblankState {
    bool on = false;
    int references = 0;
    bool interrupt_on = false;
    u64 count = 0;
    /// When the last one was counted.
    host::Duration time = {};
    std::vector<drm_pending_vblank_event*> armed;
};

struct drm_device_private {
    int references = 1;
    DeviceRef parent;
    DeviceRef dma_device;

    u32 last_object_id = 0;
    std::vector<drm_plane*> planes;
    std::vector<drm_crtc*> crtcs;
    std::vector<drm_encoder*> encoders;
    std::vector<drm_connector*> connectors;
    u32 tv_modes = 0;

    /// Held across every probe and every commit. The client takes its own lock first.
    mutex modeset_lock{"drm.modeset_lock"};
    mutex client_lock{"drm.client_lock"};
    /// Taken inside the event lock.
    spinlock vblank_lock{"drm.vblank_lock"};

    std::vector<VblankState> vblanks;
    /// Kept for good, so that a second sending is seen for what it is.
    std::deque<drm_pending_vblank_event> events;
    /// What the hardware may still be reading, until the events of the CRTCs of its commit have come.
    struct Retiring {
        u32 crtcs;
        FramebufferRef fb;
    };
    std::vector<Retiring> retiring;
    /// See Display::before_crtc_disables, Display::around_planes, Display::before_flush and
    /// Display::in_vblank_handler.
    std::function<void()> before_crtc_disables;
    std::function<void()> before_begins;
    std::function<void()> before_flush;
    std::function<void()> after_flushes;
    std::function<void()> in_vblank_handler;

    /// One for each attached bridge that has files to show.
    std::map<const drm_bridge*, dentry> debug_directories;

    bool has_client = false;
    bool polling = false;
    /// Only while there is a connector to poll.
    host::Task poller;
    u64 hotplug_events = 0;

    /// During system sleep: what brings the picture back, and what the client has yet to hear.
    std::optional<host::Commit> wake_up;
    bool missed_hotplug = false;
};

struct drm_connector_private {
    std::vector<drm_encoder*> encoders;
    std::vector<drm_display_mode> modes;
    bool hpd_enabled = false;
    /// It can tell whether a sink is there, but nothing signals a change.
    bool polled = false;
    /// A bridge on the way to it has gone.
    bool severed = false;
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

DrmRef drm_dev_get(drm_device&);

/// Gives an object its id, the lowest free index of its kind and, unless it has one, the name
/// "<stem>-<index>".
template <class Object>
void enlist(drm_device& drm, std::vector<Object*>& list, Object& object, const char* stem, const char* name)
{
    object.dev = &drm;
    object.id = ++drm.core->last_object_id;
    object.index = 0;
    while (std::ranges::count(list, object.index, &Object::index))
        ++object.index;
    const std::string text = name ? name : format("%s-%u", stem, object.index);
    text.copy(object.name, sizeof(object.name) - 1);
    list.push_back(&object);
}

template <class Object>
void delist(std::vector<Object*>& list, Object& object)
{
    object.dev->core->wake_up.reset();
    std::erase(list, &object);
    object.dev = nullptr;
}

template <class Object>
void drop_state(Object& object)
{
    if (auto* state = std::exchange(object.state, nullptr))
        object.funcs->atomic_destroy_state(object, state);
}

/// A copy in kernel memory, or null.
template <class State>
State* new_state(const State& original)
{
    return make_box<State>(original).value_or({}).release();
}

struct PlaneSize {
    u64 line_bytes;
    u64 lines;
};

/// Of one plane of a picture, with no padding.
PlaneSize plane_size(const drm_format_info&, size_t plane, u32 width, u32 height);

void set_framebuffer(drm_plane_state&, drm_framebuffer*);
Placement requested_placement(const drm_plane_state&);

/// Whether the timings are in order.
drm_mode_status validate_timings(const drm_display_mode&);
/// The verdict of an encoder and its bridges.
drm_mode_status validate_on_encoder(drm_encoder&, const drm_display_info&, const drm_display_mode&);
/// The verdict of everything between the device's limits and the connector.
drm_mode_status validate_on_connector(drm_connector&, const drm_display_mode&);
/// Undoes an EDID's rounding of the clock to 10 kHz, if the mode is one of CEA-861's.
void snap_clock_to_cea_mode(drm_display_mode&);

/// From the encoder outwards.
std::vector<drm_bridge*> chain_of(const drm_encoder&);
/// The last bridge before a bridge connector that offers this operation, or null.
drm_bridge* bridge_with(const drm_connector&, u32 operation);
/// Detaches `first` and all behind it. The encoder may be gone afterwards, if it is part of one of them.
void detach_bridges(drm_encoder&, drm_bridge* first);
u32 possible_crtcs(const drm_connector&);
std::vector<drm_connector*> connectors_of(const drm_encoder&);
/// Leaves them disconnected for good.
void sever_connectors(const drm_encoder&);
void set_hpd(drm_connector&, bool enabled);

/// Reports the events that were never sent and the vblank references that were never dropped.
void check_vblanks_released(const drm_device&);
inline constexpr u32 all_crtcs = ~0U;
/// With the modeset lock held: see Display::wait_for_flips. Only for the events of these CRTCs, by mask.
Result<> wait_for_events(drm_device&, u32 crtcs = all_crtcs);
Result<> wait_for_vblanks(drm_crtc&, u64 count);
bool has_pending_events(const drm_device&, u32 crtcs = all_crtcs);

/// Applies an update that only switches off, and that must not fail for a passing lack of memory.
void switch_off(Commit&);
/// Has the in-kernel client, if there is one, light what is connected now.
void refresh_client(drm_device&);

} // namespace vestrel::kernel::host
