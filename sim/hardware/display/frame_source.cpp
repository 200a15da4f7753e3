/*
 * Walks the board's device nodes afresh on each call and passes a request for a frame, a stall or
 * a release to the models that are also a FrameSource.
 */
#include "sim/hardware/display/frame_source.h"

#include "sim/hardware/model.h"

namespace vestrel::sim {

namespace {

template <class Step>
void for_each_source(Step step)
{
    for (device_node* node : host::all_nodes()) {
        // The cast gives null for a model that times no frames.
        if (auto* source = dynamic_cast<FrameSource*>(find_model(node)))
            step(*source);
    }
}

} // namespace

void start_frames_now()
{
    for_each_source([](FrameSource& source) { source.start_frame_now(); });
}

void stop_frames()
{
    for_each_source([](FrameSource& source) { source.stall(); });
}

void restart_frames()
{
    for_each_source([](FrameSource& source) { source.let_go(); });
}

} // namespace vestrel::sim
