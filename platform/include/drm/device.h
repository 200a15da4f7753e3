// A display device: its driver's record, its limits, the objects that it is made of, and its life.
//
// Planes, CRTCs, encoders and connectors live in their drivers' memory. Each leaves its device when it is
// cleaned up, when it is destroyed or when the device goes, whichever comes first.
#pragma once

#include <span>

#include "platform/include/device.h"
#include "platform/include/drm/framebuffer.h"
#include "platform/include/lock.h"

namespace vestrel::kernel {

struct drm_atomic_state;
struct drm_connector;
struct drm_crtc;
struct drm_device_private;
struct drm_encoder;
struct drm_plane;

inline constexpr u32 DRIVER_GEM = bit(0);
inline constexpr u32 DRIVER_MODESET = bit(1);
inline constexpr u32 DRIVER_ATOMIC = bit(4);

/// There are no file operations: a display device has no node here, and its clients, which would all get
/// the core's standard ones, call the core directly.
struct drm_driver {
    u32 driver_features;
    const char* name;
    const char* desc;
    int major = 0, minor = 0, patchlevel = 0;

    Result<GemRef> (*dumb_create)(drm_device&, drm_mode_create_dumb&);
    Result<GemRef> (*gem_prime_import_sg_table)(drm_device&, std::span<const DmaSegment>);
    /// Makes the framebuffer of the in-kernel client.
    Result<FramebufferRef> (*fbdev_probe)(drm_device&, u32 width, u32 height, u32 format);
};

/// A commit that does not block returns once the hardware is programmed, before the picture changes.
enum class CommitMode { blocking, nonblocking };

struct drm_mode_config_funcs {
    Result<FramebufferRef> (*fb_create)(drm_device&, const drm_mode_fb_cmd&);
    Result<> (*atomic_check)(drm_device&, drm_atomic_state&);
    Result<> (*atomic_commit)(drm_device&, drm_atomic_state&, CommitMode);
};

struct drm_mode_config_helper_funcs {
    void (*atomic_commit_tail)(drm_atomic_state&);
};

struct drm_mode_config {
    u32 min_width = 0, min_height = 0;
    u32 max_width = 0, max_height = 0;
    const drm_mode_config_funcs* funcs = nullptr;
    const drm_mode_config_helper_funcs* helper_private = nullptr;
    u32 num_crtc = 0;
};

struct drm_device : Pinned {
    device* dev = nullptr;
    const drm_driver* driver = nullptr;
    void* dev_private = nullptr;
    bool registered = false;
    /// Interrupt handlers take it, so everybody else does with interrupts off.
    spinlock event_lock{"drm.event_lock"};
    drm_mode_config mode_config;
    drm_device_private* core = nullptr;
};

/// What planes, CRTCs, encoders and connectors have in common. `dev` is null until one is initialised
/// and after it is cleaned up.
struct drm_mode_object : Pinned {
    drm_device* dev = nullptr;
    /// Unique in the device; `index` counts only the objects of one kind.
    u32 id = 0;
    u32 index = 0;
    char name[32] = {};

    u32 mask() const { return bit(index); }
};

void drm_dev_put(drm_device*);
using DrmRef = Owner<drm_device, drm_dev_put>;
Result<DrmRef> drm_dev_alloc(const drm_driver&, device& parent);

Result<> drm_dev_register(drm_device&);
/// Ends the in-kernel client too.
void drm_dev_unregister(drm_device&);

/// The device for which buffers are allocated: the parent, unless another was set.
device& drm_dev_dma_dev(const drm_device&);
void drm_dev_set_dma_dev(drm_device&, device&);

/// The clean-up destroys every object. It happens with the last reference, unless it has been done.
Result<> drmm_mode_config_init(drm_device&);
void drm_mode_config_cleanup(drm_device&);
/// Gives every object its initial state.
void drm_mode_config_reset(drm_device&);

/// In the order of their creation.
std::span<drm_plane* const> drm_planes(const drm_device&);
std::span<drm_encoder* const> drm_encoders(const drm_device&);
std::span<drm_connector* const> drm_connectors(const drm_device&);

/// Starts the in-kernel client, which shows an XR24 framebuffer in the preferred mode of whatever is
/// connected, now and after every hot-plug event.
void drm_client_setup(drm_device&);

/// Errors that begin "[drm] *ERROR* ", on the device's parent or on none.
[[gnu::format(printf, 2, 3)]] void drm_err(const drm_device&, const char* format, ...);
[[gnu::format(printf, 1, 2)]] void drm_error(const char* format, ...);

} // namespace vestrel::kernel
