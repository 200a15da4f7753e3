// The module meson-canvas: the table through which the video blocks of an Amlogic SoC find their buffers.
#pragma once

#include "platform/include/device.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

struct meson_canvas;

/// Every canvas is linear and does not wrap.
struct CanvasConfig {
    u32 address;
    u32 stride;
    u32 height;
    u32 endianness;
};

/// The provider that the device's "vestrel,canvas" names: enodev without that, eprobe_defer until it is
/// bound. The user is unbound before the provider can go, until the user's driver lets go of it.
EXPORT Result<meson_canvas*> meson_canvas_get(device&);

/// enodev when all are taken.
EXPORT Result<u8> meson_canvas_alloc(meson_canvas&);
EXPORT void meson_canvas_free(meson_canvas&, u8 id);
/// May be called in atomic context. A canvas that is not allocated is refused with an error message.
EXPORT void meson_canvas_config(meson_canvas&, u8 id, const CanvasConfig&);

} // namespace vestrel::kernel
