// A display driver without hardware, whose every callback is recorded as an event: three planes, one CRTC,
// one encoder, and the bridges "a", "b" and "c" in front of a bridge connector.
#pragma once

#include <map>

#include "tests/support/display_test.h"

namespace vestrel::test {

struct FakeBridge : drm_bridge {
    std::string name;
    /// For each format that it can put out, those that it can take.
    std::map<u32, BusFormats> inputs_for = {{MEDIA_BUS_FMT_FIXED, {MEDIA_BUS_FMT_FIXED}}};
    BusFormats outputs = {MEDIA_BUS_FMT_FIXED};
};

class FakeDisplay : public TestBoard {
public:
    /// Starts dark, with no events recorded.
    FakeDisplay();
    ~FakeDisplay();

    /// The 800x480 mode, with the primary plane.
    void light();
    /// Shuts down and drops the device.
    void remove();

    host::Display display() const { return host::Display{*drm}; }
    FramebufferRef buffer(u32 width = 800, u32 height = 480) const;

    /// Where the driver deals with the commit's event.
    std::function<void(drm_crtc&)> at_flush = drm_crtc_arm_state_event;
    /// The callback that fails, by the event that it records.
    std::string failing;
    PlaneLimits limits{.min_scale = 0x4000, .max_scale = 0x40000, .can_position = true};
    bool interrupt_on = false;

    DrmRef drm;
    drm_plane planes[3];
    drm_crtc crtc;
    drm_encoder encoder;
    FakeBridge* bridges[3] = {};
    drm_connector* connector = nullptr;

private:
    void create_planes_and_crtc();
    void create_output(device&);

    drm_driver driver_{};
    host::Timer frames_;
};

} // namespace vestrel::test
