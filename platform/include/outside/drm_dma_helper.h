// The module drm_dma_helper: graphics buffers in contiguous DMA memory.
#pragma once

#include "platform/include/drm/plane.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

struct drm_gem_dma_object : drm_gem_object {
    dma_addr_t dma_addr = 0;
};

/// With the tightest pitch.
EXPORT Result<GemRef> drm_gem_dma_dumb_create(drm_device&, drm_mode_create_dumb&);
/// With the pitch and the size of the request, each raised to the least that holds the picture.
EXPORT Result<GemRef> drm_gem_dma_dumb_create_internal(drm_device&, drm_mode_create_dumb&);
/// einval unless the segments follow one another, and the device can address them all.
EXPORT Result<GemRef> drm_gem_dma_prime_import_sg_table(drm_device&, std::span<const DmaSegment>);
EXPORT Result<FramebufferRef> drm_fbdev_dma_driver_fbdev_probe(drm_device&, u32 width, u32 height,
                                                               u32 format);

/// Null for a plane that the format does not have.
EXPORT drm_gem_dma_object* drm_fb_dma_get_gem_obj(const drm_framebuffer&, size_t plane);
/// The address of the first sample that the checked state shows; 0 for a plane that is not there.
EXPORT dma_addr_t drm_fb_dma_get_gem_addr(const drm_framebuffer&, const drm_plane_state&, size_t plane);

} // namespace vestrel::kernel
