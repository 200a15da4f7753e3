// Buffers of graphics memory, and the framebuffers that say what picture they hold. Both are counted.
#pragma once

#include <array>

#include "platform/include/dma.h"
#include "platform/include/drm/formats.h"

namespace vestrel::kernel {

struct drm_device;

/// A memory manager derives its buffers from this. A new one has its creator's reference.
struct drm_gem_object : Pinned {
    size_t size = 0;
    void (*free)(drm_gem_object&) = nullptr;
    int references = 1;
};

void drm_gem_object_put(drm_gem_object*);
using GemRef = Owner<drm_gem_object, drm_gem_object_put>;

/// A request for a plain buffer; whoever creates it fills in the pitch and the size.
struct drm_mode_create_dumb {
    u32 width;
    u32 height;
    u32 bpp;
    u32 pitch = 0;
    u64 size = 0;
};

/// One run of the memory of a buffer that another device owns.
struct DmaSegment {
    dma_addr_t address;
    size_t size;
};

struct drm_mode_fb_cmd {
    u32 width;
    u32 height;
    u32 pixel_format;
    u64 modifier = DRM_FORMAT_MOD_LINEAR;
    std::array<drm_gem_object*, max_buffer_planes> objects = {};
    std::array<u32, max_buffer_planes> pitches = {};
    std::array<u32, max_buffer_planes> offsets = {};
};

struct drm_framebuffer : Pinned {
    u32 width = 0;
    u32 height = 0;
    const drm_format_info* format = nullptr;
    u64 modifier = DRM_FORMAT_MOD_LINEAR;
    std::array<GemRef, max_buffer_planes> obj;
    std::array<u32, max_buffer_planes> pitches = {};
    std::array<u32, max_buffer_planes> offsets = {};
    int references = 1;
};

void drm_framebuffer_put(drm_framebuffer*);
using FramebufferRef = Owner<drm_framebuffer, drm_framebuffer_put>;
FramebufferRef drm_framebuffer_get(drm_framebuffer*);

/// Checks the format, and the size against the device's limits, and then asks the driver.
Result<FramebufferRef> drm_framebuffer_create(drm_device&, const drm_mode_fb_cmd&);
/// For a driver's `fb_create`: einval unless every plane of the picture lies inside its buffer.
Result<FramebufferRef> drm_gem_fb_create(drm_device&, const drm_mode_fb_cmd&);

} // namespace vestrel::kernel
