// An Amlogic board for a test, with short ways to its models and to its display.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"
#include "sim/hardware/amlogic/hdmi.h"
#include "sim/hardware/amlogic/vpu.h"
#include "tests/drivers/gpu/drm/register_words.h"
#include "tests/support/display_test.h"

namespace vestrel::test {

using sim::Write;
using Words = std::vector<Write>;
using Canvas = sim::CanvasTable::Canvas;
using Encoder = sim::AmlogicVpu::Encoder;
using host::rectangle;
using host::source_rectangle;

inline const std::string generations[] = {"gxbb", "gxl", "gxm", "g12a"};

/// The boards' provider hands them out from here: OSD1's, then VD1's three.
inline constexpr u32 first_canvas = 0x40;

inline drm_display_mode cea_mode(u8 vic)
{
    return drm_display_mode_from_cea_vic(vic).value();
}

class Rig : public TestBoard {
public:
    explicit Rig(const std::string& variant, u32 seed = 0) : TestBoard("amlogic-" + variant, seed) {}

    sim::AmlogicVpu& vpu() { return model<sim::AmlogicVpu>("vpu"); }
    sim::RegisterBlock& io() { return vpu().registers; }
    sim::Hhi& hhi() { return vpu().hhi; }
    sim::AmlogicHdmi& hdmi() { return model<sim::AmlogicHdmi>("hdmi"); }
    sim::HdmiSink& television() { return model<sim::HdmiSink>("television"); }
    Canvas canvas(u32 index) { return model<sim::CanvasTable>("canvas")[first_canvas + index]; }

    /// Brings the board up at the first call, so until then its devicetree may be edited.
    host::Display display() { return std::exchange(up_, true) ? first_display() : bring_up_display(*this); }
    drm_crtc& crtc() { return display().crtc(); }
    drm_plane& primary() { return display().plane(0); }
    drm_plane& overlay() { return display().plane(1); }
    drm_connector& connector(ConnectorType type = ConnectorType::hdmi_a) { return display().connector(type); }
    meson::amlvpu_priv& priv() { return *static_cast<meson::amlvpu_priv*>(display().drm().dev_private); }

    Result<> set_mode(const drm_display_mode& mode, ConnectorType type = ConnectorType::hdmi_a)
    {
        const FramebufferRef fb = TRY(
            display().framebuffer({.width = mode.hdisplay, .height = mode.vdisplay, .address = 0x7000'0000}));
        return display().set_mode(connector(type), mode, fb.get());
    }

    /// A commit that shows a new framebuffer, at 0x10000000 unless the description has an address.
    host::Commit showing(drm_plane& plane, host::FramebufferDescription description,
                         drm_rect destination = rectangle(0, 0, 1920, 1080),
                         std::optional<drm_rect> source = {})
    {
        description.address = description.address.value_or(0x1000'0000);
        const FramebufferRef fb = must(display().framebuffer(description));
        return display().commit().show(plane, crtc(), *fb, destination, source);
    }

    /// Whether a framebuffer of this kind can be made and put on the plane.
    bool accepts(drm_plane& plane, u32 format, u64 modifier)
    {
        const auto fb = display().framebuffer({1920, 1080, format, modifier, 0x1000'0000});
        return fb && display().commit().show(plane, crtc(), **fb, rectangle(0, 0, 1920, 1080)).check();
    }

private:
    bool up_ = false;
};

} // namespace vestrel::test
