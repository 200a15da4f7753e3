// Using a display device as user space would: for the in-kernel client, for tools and for tests.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "platform/include/drm/atomic.h"

namespace vestrel::kernel {

/// "1920x1080@60 148500 kHz 1920/2008/2052/2200 1080/1084/1089/1125 flags 0x5".
std::ostream& operator<<(std::ostream&, const drm_display_mode&);
/// As drm_mode_match has it.
bool operator==(const drm_display_mode&, const drm_display_mode&);

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

/// A rectangle by its corner and its size, in pixels; and the same in 16.16 fixed point, for a source.
constexpr drm_rect rectangle(i32 x, i32 y, i32 width, i32 height)
{
    return {x, y, x + width, y + height};
}

constexpr drm_rect source_rectangle(i32 x, i32 y, i32 width, i32 height)
{
    return rectangle(x << 16, y << 16, width << 16, height << 16);
}

/// An atomic update, gathered step by step. Nothing is looked at or changed before one of the last three.
class Commit {
public:
    explicit Commit(drm_device& drm) : drm_(drm) {}

    /// Runs the CRTC in this mode, for this connector alone. The planes stay as they are.
    Commit& light(drm_crtc&, drm_connector&, const drm_display_mode&);
    /// Takes the mode, the connectors and the planes away.
    Commit& turn_off(drm_crtc&);
    /// Without a source, the whole framebuffer.
    Commit& show(drm_plane&, drm_crtc&, drm_framebuffer&, drm_rect destination,
                 std::optional<drm_rect> source = {});
    Commit& hide(drm_plane&);

    /// Changes properties, or anything else but the framebuffer, in the object's new state.
    Commit& edit(drm_plane&, std::function<void(drm_plane_state&)>);
    Commit& edit(drm_crtc&, std::function<void(drm_crtc_state&)>);
    Commit& edit(drm_connector&, std::function<void(drm_connector_state&)>);

    /// Makes an update that needs a mode set fail with einval.
    Commit& without_modeset();

    Result<> check();
    /// Returns when the change is on the screen.
    Result<> apply();
    /// Returns when the hardware is programmed; ebusy while an earlier one on any of the same CRTCs is not
    /// yet on the screen.
    Result<> start();

private:
    template <class Object, class Change>
    Commit& add_step(Object&, Change);
    Result<> run(std::optional<CommitMode>);

    drm_device& drm_;
    std::vector<std::function<Result<>(drm_atomic_state&)>> steps_;
    bool allow_modeset_ = true;
};

/// What a client reads with an event: the vblank that it came at, by its count and its time.
struct EventStamp {
    u64 vblank = 0;
    std::chrono::nanoseconds time = {};

    bool operator==(const EventStamp&) const = default;
};

/// "vblank 61 at 1.016666666 s".
std::ostream& operator<<(std::ostream&, const EventStamp&);

struct FramebufferDescription {
    u32 width;
    u32 height;
    u32 format = fourcc("XR24");
    u64 modifier = DRM_FORMAT_MOD_LINEAR;
    /// With an address, the memory is imported from there and has the tightest pitch; otherwise it is a
    /// dumb buffer. Either way the planes follow one another in it, from `offset` on.
    std::optional<dma_addr_t> address = {};
    /// Of the first plane; the others keep their proportion to it.
    std::optional<u32> pitch = {};
    u32 offset = 0;
};

/// A view of a registered device. It holds no reference, so it is no use after the driver has let go.
class Display {
public:
    explicit Display(drm_device& drm) : drm_(&drm) {}

    /// In the order of their registration.
    static std::vector<Display> all();

    drm_device& drm() const { return *drm_; }
    /// Each throws std::out_of_range if there is no such object.
    drm_crtc& crtc(size_t index = 0) const;
    drm_plane& plane(size_t index) const;
    drm_connector& connector(size_t index = 0) const;
    drm_connector& connector(ConnectorType) const;
    std::vector<drm_crtc*> active_crtcs() const;

    /// Probes the connector afresh; the preferred mode comes first.
    std::vector<drm_display_mode> modes(drm_connector&) const;
    /// What a probe would make of this mode.
    drm_mode_status validate(drm_connector&, const drm_display_mode&) const;

    /// The framebuffer has to go before the modules do.
    Result<FramebufferRef> framebuffer(const FramebufferDescription&) const;

    Commit commit() const { return Commit{*drm_}; }
    /// Lights the connector, on its own CRTC or else the first possible one, with this framebuffer or a
    /// new one of the mode's size on the primary plane.
    Result<> set_mode(drm_connector&, const drm_display_mode&, drm_framebuffer* = nullptr) const;
    Result<> turn_off(drm_crtc&) const;
    Result<> update_plane(drm_plane&, drm_crtc&, drm_framebuffer&, const Placement&) const;
    Result<> disable_plane(drm_plane&) const;
    /// Returns before the flip has happened.
    Result<> flip(drm_crtc&, drm_framebuffer&) const;

    /// Until every commit that was started has had its events. After a second it gives up with etimedout
    /// and logs "flip_done timed out", as a commit that blocks does.
    Result<> wait_for_flips() const;
    /// With the interrupt on; etimedout if they stop coming.
    Result<> wait_for_vblanks(drm_crtc&, u64 count = 1) const;

    /// Runs in each commit once the encoders that it stops are off, before the CRTCs' disables; empty for
    /// none.
    void before_crtc_disables(std::function<void()>) const;
    /// Run in each commit before the CRTCs' begins and after their flushes have returned: round all that
    /// it does to show the planes. Empty for none.
    void around_planes(std::function<void()> before_begins, std::function<void()> after_flushes) const;
    /// Runs in each commit after the planes are updated and before the CRTCs are flushed, where a frame
    /// of the hardware's may start too; empty for none.
    void before_flush(std::function<void()>) const;
    /// Runs in the handler's task at each vblank that a driver hands on, before it is counted: where a
    /// handler has begun and not yet finished. It may wait for other tasks, but must not lock.
    void in_vblank_handler(std::function<void()>) const;

    /// All since the device was made.
    u64 events_sent(const drm_crtc&) const;
    /// Of the event of the latest commit on the CRTC; none until it is sent.
    std::optional<EventStamp> latest_event(const drm_crtc&) const;
    /// Of every event handed to a commit on the CRTC, in the order of the commits: its stamp once sent.
    std::vector<std::optional<EventStamp>> events(const drm_crtc&) const;
    u64 vblanks(const drm_crtc&) const;
    /// Between drm_crtc_vblank_on and drm_crtc_vblank_off, while vblanks are counted.
    bool vblank_on(const drm_crtc&) const;
    /// Held now, by drivers and clients alike.
    int vblank_references(const drm_crtc&) const;
    u64 hotplug_events() const;

private:
    drm_device* drm_;
};

} // namespace vestrel::kernel::host
