// Pixel formats, and the framebuffers and buffers that hold pictures in them.
#include "platform/include/drm/framebuffer.h"

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

// Describes pixel formats and checks that a framebuffer's planes fit their buffers before it takes
// hold of them. A request passes the device's limits and the format table first, and then goes to
// the driver's fb_create, for which drm_gem_fb_create is a ready implementation. Framebuffers and
// buffers count their references, and the put that brings a count to 0 frees the object.
constexpr drm_format_info rgb(u32 format, u8 bytes)
{
    return {format, 1, {bytes}};
}

// Each entry of cpp is the bytes of one sample in that plane. In P010, {2, 4} is two bytes of
// luma, then four for a pair of chroma samples. hsub and vsub are how many pixels share a chroma
// sample across and down.
constexpr drm_format_info yuv(u32 format, u8 planes, std::array<u8, max_buffer_planes> cpp, u8 hsub, u8 vsub)
{
    return {format, planes, cpp, hsub, vsub, true};
}

constexpr drm_format_info formats[] = {
    rgb(fourcc("AR24"), 4),
    rgb(fourcc("AB24"), 4),
    rgb(fourcc("RA24"), 4),
    rgb(fourcc("BA24"), 4),
    rgb(fourcc("XR24"), 4),
    rgb(fourcc("XB24"), 4),
    rgb(fourcc("RX24"), 4),
    rgb(fourcc("BX24"), 4),
    rgb(fourcc("AR30"), 4),
    rgb(fourcc("AB30"), 4),
    rgb(fourcc("RA30"), 4),
    rgb(fourcc("BA30"), 4),
    rgb(fourcc("RG24"), 3),
    rgb(fourcc("BG24"), 3),
    rgb(fourcc("RG16"), 2),
    rgb(fourcc("BG16"), 2),
    rgb(fourcc("AR15"), 2),
    rgb(fourcc("AB15"), 2),
    rgb(fourcc("RA15"), 2),
    rgb(fourcc("BA15"), 2),
    rgb(fourcc("XR15"), 2),
    rgb(fourcc("XB15"), 2),
    rgb(fourcc("RX15"), 2),
    rgb(fourcc("BX15"), 2),
    rgb(fourcc("AR12"), 2),
    rgb(fourcc("AB12"), 2),
    rgb(fourcc("RA12"), 2),
    rgb(fourcc("BA12"), 2),
    rgb(fourcc("XR12"), 2),
    rgb(fourcc("XB12"), 2),
    rgb(fourcc("RX12"), 2),
    rgb(fourcc("BX12"), 2),

    yuv(fourcc("YUYV"), 1, {2}, 2, 1),
    yuv(fourcc("YVYU"), 1, {2}, 2, 1),
    yuv(fourcc("UYVY"), 1, {2}, 2, 1),
    yuv(fourcc("VYUY"), 1, {2}, 2, 1),
    yuv(fourcc("NV12"), 2, {1, 2}, 2, 2),
    yuv(fourcc("NV21"), 2, {1, 2}, 2, 2),
    yuv(fourcc("NV16"), 2, {1, 2}, 2, 1),
    yuv(fourcc("NV61"), 2, {1, 2}, 2, 1),
    yuv(fourcc("P010"), 2, {2, 4}, 2, 2),
    yuv(fourcc("P210"), 2, {2, 4}, 2, 1),
    yuv(fourcc("YUV9"), 3, {1, 1, 1}, 4, 4),
    yuv(fourcc("YU11"), 3, {1, 1, 1}, 4, 1),
    yuv(fourcc("YV11"), 3, {1, 1, 1}, 4, 1),
    yuv(fourcc("YU12"), 3, {1, 1, 1}, 2, 2),
    yuv(fourcc("YV12"), 3, {1, 1, 1}, 2, 2),
    yuv(fourcc("YU16"), 3, {1, 1, 1}, 2, 1),
    yuv(fourcc("YV16"), 3, {1, 1, 1}, 2, 1),
    yuv(fourcc("YU24"), 3, {1, 1, 1}, 1, 1),
    yuv(fourcc("YV24"), 3, {1, 1, 1}, 1, 1),
    yuv(fourcc("YU08"), 1, {0}, 2, 2),
    yuv(fourcc("YU10"), 1, {0}, 2, 2),
};

bool plane_fits(const drm_mode_fb_cmd& command, const drm_format_info& format, size_t plane)
{
    const host::PlaneSize size = host::plane_size(format, plane, command.width, command.height);
    const u64 pitch = command.pitches[plane];
    // The last line needs only its own bytes, not a whole pitch. For NV12 at 1920x1080 with a
    // pitch of 2048, plane 1 has 540 lines of 1920 bytes and so needs 539 * 2048 + 1920 = 1105792
    // bytes after its offset.
    return command.objects[plane] && pitch >= size.line_bytes &&
           command.offsets[plane] + (size.lines - 1) * pitch + size.line_bytes <=
               command.objects[plane]->size;
}

} // namespace

const drm_format_info* drm_format_lookup(u32 format)
{
    const auto* found = std::ranges::find(formats, format, &drm_format_info::format);
    return found == std::end(formats) ? nullptr : found;
}

host::PlaneSize host::plane_size(const drm_format_info& format, size_t plane, u32 width, u32 height)
{
    // Plane 0 is at full size even in a subsampled format, so a YUYV line of 1920 pixels takes
    // 3840 bytes. The other planes round up: a width of 1921 with hsub 2 has 961 chroma samples.
    const bool chroma = plane > 0;
    return {
        .line_bytes = u64{div_round_up(width, chroma ? format.hsub : 1)} * format.cpp[plane],
        .lines = div_round_up(height, chroma ? format.vsub : 1),
    };
}

void drm_gem_object_put(drm_gem_object* object)
{
    if (--object->references == 0)
        object->free(*object);
}

FramebufferRef drm_framebuffer_get(drm_framebuffer* fb)
{
    // Null passes through as an empty reference.
    if (fb)
        ++fb->references;
    return FramebufferRef{fb};
}

void drm_framebuffer_put(drm_framebuffer* fb)
{
    if (--fb->references == 0)
        kdelete(fb);
}

Result<FramebufferRef> drm_framebuffer_create(drm_device& drm, const drm_mode_fb_cmd& command)
{
    const drm_mode_config& limits = drm.mode_config;
    // The floor of 1 holds even if the driver sets no minimum. plane_fits relies on it, since it
    // subtracts 1 from the number of lines, and drm_gem_fb_create relies on the format being in
    // the table.
    if (!drm_format_lookup(command.pixel_format) || command.width < std::max(limits.min_width, 1U) ||
        command.height < std::max(limits.min_height, 1U) || command.width > limits.max_width ||
        command.height > limits.max_height)
        return Error::einval;
    return limits.funcs->fb_create(drm, command);
}

Result<FramebufferRef> drm_gem_fb_create(drm_device&, const drm_mode_fb_cmd& command)
{
    FramebufferRef fb{TRY(make_box<drm_framebuffer>()).release()};
    fb->width = command.width;
    fb->height = command.height;
    fb->format = drm_format_lookup(command.pixel_format);
    fb->modifier = command.modifier;
    for (size_t plane = 0; plane < fb->format->num_planes; ++plane) {
        if (!plane_fits(command, *fb->format, plane))
            return Error::einval;
        // The count goes up before the plane's holder gets the pointer, as that holder will give
        // one reference back. It happens only after the plane has passed its check, so a refused
        // plane's buffer keeps its count.
        ++command.objects[plane]->references;
        fb->obj[plane].reset(command.objects[plane]);
        fb->pitches[plane] = command.pitches[plane];
        fb->offsets[plane] = command.offsets[plane];
    }
    return fb;
}

} // namespace vestrel::kernel
