// The RDMA engine, which replays a list of register writes from memory so that they land together. Only
// the vsync interrupt and the one CRTC's commits come here, so there is no lock.
#pragma once

#include "drivers/gpu/drm/meson/amlvpu_priv.h"

namespace vestrel::kernel::meson {

/// Keeps the list if there is one already, as there is after a resume.
Result<> meson_rdma_init(amlvpu_priv&);
void meson_rdma_free(amlvpu_priv&);

/// Has channel 1 wait for a trigger from software.
void meson_rdma_setup(amlvpu_priv&);
void meson_rdma_stop(amlvpu_priv&);
void meson_rdma_reset(amlvpu_priv&);

/// Writes the register now, and also adds the write to the list if there is room.
void meson_rdma_writel_sync(amlvpu_priv&, u32 value, Register);
/// Hands the list to the engine and begins a new one.
void meson_rdma_flush(amlvpu_priv&);

} // namespace vestrel::kernel::meson
