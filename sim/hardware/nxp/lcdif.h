// The LCDIF display controller of the i.MX8MP and i.MX93: a frame timer that runs from its registers and
// its pixel clock, and a layer whose registers take effect only at the vblank after a shadow load.
#pragma once

#include "platform/include/drm/modes.h"
#include "sim/hardware/display/frame_source.h"
#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class Lcdif : public Model, public FrameSource {
public:
    /// The layer as it is being scanned out.
    struct Layer {
        bool on = false;
        u32 format_code = 0;
        u32 width = 0, height = 0;
        u32 pitch = 0;
        u64 address = 0;
    };

    explicit Lcdif(device_node&);

    bool running() const { return frame_timer_.pending(); }
    /// What a monitor would measure.
    drm_display_mode mode() const;
    const Layer& layer() const { return layer_; }
    void start_frame_now() override
    {
        if (running() && !stalled())
            end_frame();
    }

    RegisterBlock registers;
    Interrupt interrupt;
    /// While this is set, vblanks come but no shadow load completes.
    bool latch_stuck = false;

private:
    void reset();
    void update_outputs();
    void end_frame();

    Clock* pixel_clock_;
    Timer frame_timer_{[this] { end_frame(); }};
    Layer layer_;
};

} // namespace vestrel::sim
