// A display engine: whatever composes the planes that a timing controller scans out.
#pragma once

#include <span>

#include "platform/include/drm/crtc.h"
#include "platform/include/list.h"
#include "platform/include/regmap.h"

namespace vestrel::kernel::sun4i {

struct display_engine;

/// An empty slot is skipped, except that a CRTC cannot do without `layers_init`.
struct display_engine_ops {
    void (*atomic_begin)(display_engine&, drm_crtc_state& old_state) = nullptr;
    Result<> (*atomic_check)(display_engine&, drm_crtc_state& new_state) = nullptr;
    void (*commit)(display_engine&, drm_crtc&, drm_atomic_state&) = nullptr;
    /// Creates the engine's planes.
    Result<std::span<drm_plane*>> (*layers_init)(drm_device&, display_engine&) = nullptr;
    /// Round the time for which the TV encoder is on.
    void (*encoder_enable_hook)(display_engine&) = nullptr;
    void (*encoder_disable_hook)(display_engine&) = nullptr;
    /// In the timing controller's interrupt handler.
    void (*vblank_hook)(display_engine&) = nullptr;
    void (*mode_set)(display_engine&, const drm_display_mode& adjusted) = nullptr;
};

/// An engine's own object derives from this.
struct display_engine {
    const display_engine_ops* ops;
    device_node* node;
    regmap* regs;
    /// The number under which timing controllers list it; negative when that is not known.
    int id;
    ListNode link;

    /// Calls a slot that yields nothing, if it is filled.
    template <auto slot, class... Arguments>
    void notify(Arguments&... arguments)
    {
        if (ops->*slot)
            (ops->*slot)(*this, arguments...);
    }
};

/// The graph ports of a block with one way in and one way out.
inline constexpr u32 input_port = 0, output_port = 1;

} // namespace vestrel::kernel::sun4i
