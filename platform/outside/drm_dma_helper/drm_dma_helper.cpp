// Graphics buffers in contiguous DMA memory, allocated here or imported from another device.
#include "platform/include/outside/drm_dma_helper.h"

#include <algorithm>

namespace vestrel::kernel {

namespace {

constexpr u64 page_size = 4 * KiB;

struct DmaBuffer : drm_gem_dma_object {
    ~DmaBuffer()
    {
        if (allocator)
            dma_free_coherent(*allocator, memory);
    }

    /// Empty for an imported buffer.
    DeviceRef allocator;
    CoherentMemory memory;
};

Result<Box<DmaBuffer>> new_buffer(size_t size)
{
    Box<DmaBuffer> buffer = TRY(make_box<DmaBuffer>());
    buffer->size = size;
    buffer->free = [](drm_gem_object& last) { kdelete(static_cast<DmaBuffer*>(&last)); };
    return buffer;
}

} // namespace

Result<GemRef> drm_gem_dma_dumb_create_internal(drm_device& drm, drm_mode_create_dumb& request)
{
    const u64 pitch = std::max<u64>(request.pitch, div_round_up<u64>(u64{request.width} * request.bpp, 8));
    if (pitch == 0 || request.height == 0 || high_32_bits(pitch) || high_32_bits(pitch * request.height))
        return Error::einval;
    request.pitch = low_32_bits(pitch);
    request.size = std::max(request.size, pitch * request.height);

    Box<DmaBuffer> buffer = TRY(new_buffer(align_up(request.size, page_size)));
    device& allocator = drm_dev_dma_dev(drm);
    buffer->memory = TRY(dma_alloc_coherent(allocator, buffer->size));
    buffer->allocator = get_device(allocator);
    buffer->dma_addr = buffer->memory.address;
    return GemRef{buffer.release()};
}

Result<GemRef> drm_gem_dma_dumb_create(drm_device& drm, drm_mode_create_dumb& request)
{
    request.pitch = 0;
    request.size = 0;
    return drm_gem_dma_dumb_create_internal(drm, request);
}

Result<GemRef> drm_gem_dma_prime_import_sg_table(drm_device& drm, std::span<const DmaSegment> segments)
{
    size_t size = 0;
    for (const DmaSegment& segment : segments) {
        if (segment.address != segments.front().address + size)
            return Error::einval;
        size += segment.size;
    }
    if (size == 0 || !dma_is_reachable(drm_dev_dma_dev(drm), segments.front().address, size))
        return Error::einval;

    Box<DmaBuffer> buffer = TRY(new_buffer(size));
    buffer->dma_addr = segments.front().address;
    return GemRef{buffer.release()};
}

Result<FramebufferRef> drm_fbdev_dma_driver_fbdev_probe(drm_device& drm, u32 width, u32 height, u32 format)
{
    const drm_format_info* info = drm_format_lookup(format);
    if (!info || info->num_planes != 1)
        return Error::einval;
    drm_mode_create_dumb request{.width = width, .height = height, .bpp = info->cpp[0] * 8U};
    const GemRef buffer = TRY(drm.driver->dumb_create(drm, request));
    return drm_framebuffer_create(drm, {
                                           .width = width,
                                           .height = height,
                                           .pixel_format = format,
                                           .objects = {buffer.get()},
                                           .pitches = {request.pitch},
                                       });
}

drm_gem_dma_object* drm_fb_dma_get_gem_obj(const drm_framebuffer& fb, size_t plane)
{
    return plane < fb.format->num_planes ? static_cast<drm_gem_dma_object*>(fb.obj[plane].get()) : nullptr;
}

dma_addr_t drm_fb_dma_get_gem_addr(const drm_framebuffer& fb, const drm_plane_state& state, size_t plane)
{
    const drm_gem_dma_object* buffer = drm_fb_dma_get_gem_obj(fb, plane);
    if (!buffer)
        return 0;
    const drm_format_info& format = *fb.format;
    const u64 column = (state.src.x1 >> 16) / (plane ? format.hsub : 1);
    const u64 line = (state.src.y1 >> 16) / (plane ? format.vsub : 1);
    return buffer->dma_addr + fb.offsets[plane] + line * fb.pitches[plane] + column * format.cpp[plane];
}

MODULE(.description = "DRM DMA memory-management helpers");

} // namespace vestrel::kernel
