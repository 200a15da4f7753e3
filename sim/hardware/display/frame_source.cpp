#include "sim/hardware/display/frame_source.h"

#include "sim/hardware/model.h"

namespace vestrel::sim {

void start_frames_now()
{
    for (device_node* node : host::all_nodes()) {
        if (auto* source = dynamic_cast<FrameSource*>(find_model(node)))
            source->start_frame_now();
    }
}

} // namespace vestrel::sim
