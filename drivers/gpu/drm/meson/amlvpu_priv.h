// The state of one video processing unit. amlvpu owns it and hangs it on the DRM device, through which
// amlhdmi reads it too, so the two modules have to be built from the same declaration.
#pragma once

#include <array>

#include "drivers/gpu/drm/meson/shadow_words.h"
#include "platform/include/dma.h"
#include "platform/include/regmap.h"

namespace vestrel::kernel {
struct drm_device;
struct drm_plane;
struct meson_canvas;
} // namespace vestrel::kernel

namespace vestrel::kernel::meson {

struct meson_afbcd_ops;
struct meson_crtc;
struct meson_encoder_cvbs;
struct meson_encoder_dsi;
struct meson_encoder_hdmi;

enum class VpuSoc : u32 { VPU_SOC_GXBB, VPU_SOC_GXL, VPU_SOC_GXM, VPU_SOC_G12A };
using enum VpuSoc;

/// The output for which the encoders were last programmed.
enum class EncoderMode : u32 { none, pal, ntsc, hdmi, dsi };

struct amlvpu_soc_limits {
    /// 0 for no limit.
    u64 max_hdmi_phy_hz;
};

struct amlvpu_priv {
    device* dev;
    VpuSoc compat;
    Mmio io_base;
    regmap* hhi;
    int vsync_irq;

    meson_canvas* canvas;
    u8 canvas_id_osd1;
    u8 canvas_id_vd1_0;
    u8 canvas_id_vd1_1;
    u8 canvas_id_vd1_2;

    drm_device* drm;
    meson_crtc* crtc;
    drm_plane* primary_plane;
    drm_plane* overlay_plane;
    meson_encoder_cvbs* encoder_cvbs;
    meson_encoder_hdmi* encoder_hdmi;
    meson_encoder_dsi* encoder_dsi;

    const amlvpu_soc_limits* limits;

    // A plane's update fills its words under the DRM device's event lock, the CRTC's flush then raises
    // the commit flag, and the next vsync writes the words out and lowers it.
    bool osd1_enabled;
    bool osd1_commit;
    bool osd1_afbcd;
    Osd1Words osd1_words;
    Osd1AfbcWords osd1_afbc_words;
    u32 osd1_addr;
    u32 osd1_stride;
    u32 osd1_height;
    u32 osd1_width;
    OsdScalerWords osd_scaler_words;
    OsdBlendWords osd_blend_words;

    bool vd1_enabled;
    bool vd1_commit;
    bool vd1_afbc;
    int vd1_planes;
    Vd1FetchWords vd1_if0_words;
    std::array<u32, 3> vd1_addr;
    std::array<u32, 3> vd1_stride;
    std::array<u32, 3> vd1_height;
    Vd1FbcWords vd1_afbc_words;
    VdScalerWords vd_scaler_words;

    EncoderMode current_mode;
    bool hdmi_repeat;
    bool venc_repeat;
    bool hdmi_use_enci;

    dma_addr_t rdma_addr_dma;
    u8* rdma_addr;
    /// In 32-bit words, two to an entry.
    u32 rdma_offset;

    const meson_afbcd_ops* afbcd_ops;
    u64 afbcd_modifier;
    u32 afbcd_format;

    bool is_g12a() const { return compat == VPU_SOC_G12A; }
    bool is_gxl_or_gxm() const { return compat == VPU_SOC_GXL || compat == VPU_SOC_GXM; }
    std::array<u8, 3> vd1_canvases() const { return {canvas_id_vd1_0, canvas_id_vd1_1, canvas_id_vd1_2}; }
};

} // namespace vestrel::kernel::meson
