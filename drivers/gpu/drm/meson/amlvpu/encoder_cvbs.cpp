// The composite output: ENCI driving the video DAC, in PAL or NTSC.
#include "drivers/gpu/drm/meson/amlvpu/encoder_registers.h"
#include "drivers/gpu/drm/meson/amlvpu/outputs.h"
#include "drivers/gpu/drm/meson/amlvpu/vclk.h"
#include "drivers/gpu/drm/meson/amlvpu/venc.h"

namespace vestrel::kernel::meson {

// The two entries of meson_cvbs_modes are all that this output can show. They are offered to the
// connector, and validation, atomic check and enabling look a mode up in the same table through
// find_standard(). The entry found also names the ENCI timing, which keeps a mode and its encoder
// set-up together. Enabling programs the encoder, then the clocks, and turns the DAC on last;
// disabling only turns the DAC off.
struct meson_encoder_cvbs : Output {};

namespace {

// The port of the VPU's device tree node that leads to the composite connector.
constexpr int cvbs_port = 0;
constexpr OutputKind cvbs_kind{ConnectorType::composite, EncoderType::tvdac, "CVBS", "Connector"};
// Twice the 13.5 MHz pixel clock of both modes. All four clocks handed to meson_vclk_setup() run
// at this rate.
constexpr u32 cvbs_clock_hz = 27'000'000;

struct Standard {
    const EnciTiming& timing;
    drm_display_mode mode;
};

// The totals fix the frame rate. For PAL, 13500000 / (864 * 625) is 25 frames or 50 fields a
// second; for NTSC, 13500000 / (858 * 525) is about 29.97 frames or 59.94 fields.
constexpr Standard meson_cvbs_modes[] = {
    {meson_cvbs_enci_pal,
     {.clock = 13500,
      .hdisplay = 720,
      .hsync_start = 732,
      .hsync_end = 795,
      .htotal = 864,
      .vdisplay = 576,
      .vsync_start = 580,
      .vsync_end = 586,
      .vtotal = 625,
      .flags = DRM_MODE_FLAG_INTERLACE,
      .type = DRM_MODE_TYPE_DRIVER,
      .picture_aspect_ratio = PictureAspect::ratio_4_3,
      .name = "720x576i"}},
    {meson_cvbs_enci_ntsc,
     {.clock = 13500,
      .hdisplay = 720,
      .hsync_start = 739,
      .hsync_end = 801,
      .htotal = 858,
      .vdisplay = 480,
      .vsync_start = 488,
      .vsync_end = 494,
      .vtotal = 525,
      .flags = DRM_MODE_FLAG_INTERLACE,
      .type = DRM_MODE_TYPE_DRIVER,
      .picture_aspect_ratio = PictureAspect::ratio_4_3,
      .name = "720x480i"}},
};

constexpr RegisterWrite prepare_dac[] = {RegisterWrite::clear_bits(0x6de0, 0x20)};

// Gives a pointer into the constant table, which stays valid for good, or null for a mode that is
// neither standard.
const Standard* find_standard(const drm_display_mode& mode)
{
    for (const Standard& standard : meson_cvbs_modes) {
        if (drm_mode_match(mode, standard.mode))
            return &standard;
    }
    return nullptr;
}

size_t meson_encoder_cvbs_get_modes(drm_bridge& bridge, drm_connector& connector)
{
    for (const Standard& standard : meson_cvbs_modes) {
        auto mode = drm_mode_duplicate(standard.mode);
        if (!mode) {
            dev_err(*priv_of(bridge).dev, "Failed to create a new display mode\n");
            return 0;
        }
        drm_mode_probed_add(connector, *std::move(mode));
    }
    return std::size(meson_cvbs_modes);
}

drm_mode_status meson_encoder_cvbs_mode_valid(drm_bridge&, const drm_display_info&,
                                              const drm_display_mode& mode)
{
    return find_standard(mode) ? MODE_OK : MODE_BAD;
}

// Turns down here what could not be programmed later, since atomic_enable has no way to report an
// error.
Result<> meson_encoder_cvbs_atomic_check(drm_bridge&, drm_bridge_state&, drm_crtc_state& crtc_state,
                                         drm_connector_state&)
{
    return find_standard(crtc_state.mode) ? Error::none : Error::einval;
}

// GXBB is what remains once G12A, GXL and GXM are ruled out, so a new SoC would get its word
// unless it is given a case here.
u32 dac_on_word(const amlvpu_priv& priv)
{
    if (priv.is_g12a())
        return video_dac::g12a_on;
    return priv.is_gxl_or_gxm() ? video_dac::gxl_on : video_dac::gxbb_on;
}

void meson_encoder_cvbs_atomic_enable(drm_bridge& bridge, drm_atomic_state& update)
{
    amlvpu_priv& priv = priv_of(bridge);
    const drm_display_mode* mode = mode_to_enable(bridge, update);
    if (!mode)
        return;
    const Standard* standard = find_standard(*mode);
    // The atomic check has accepted only modes from the table, so a miss here is a kernel bug.
    // Nothing has been written yet at this point.
    if (warn_on(!standard))
        return;

    meson_venci_cvbs_mode_set(priv, standard->timing);
    meson_vclk_setup(priv, VclkTarget::composite, cvbs_clock_hz, cvbs_clock_hz, cvbs_clock_hz, cvbs_clock_hz,
                     true);
    priv.io_base.write(prepare_dac);
    write_video_dac(priv, dac_on_word(priv), 0);
}

void meson_encoder_cvbs_atomic_disable(drm_bridge& bridge, drm_atomic_state&)
{
    amlvpu_priv& priv = priv_of(bridge);
    // The second word differs: G12A takes 0 when off, the older SoCs take a word of their own.
    // When the DAC is on it is 0 for all.
    write_video_dac(priv, 0, priv.is_g12a() ? 0 : video_dac::second_word_off);
}

constexpr drm_bridge_funcs meson_encoder_cvbs_bridge_funcs = output_bridge_funcs({
    .mode_valid = meson_encoder_cvbs_mode_valid,
    .atomic_enable = meson_encoder_cvbs_atomic_enable,
    .atomic_disable = meson_encoder_cvbs_atomic_disable,
    .atomic_check = meson_encoder_cvbs_atomic_check,
    .get_modes = meson_encoder_cvbs_get_modes,
});

} // namespace

Result<> meson_encoder_cvbs_probe(amlvpu_priv& priv)
{
    device& dev = *priv.dev;
    auto& cvbs = *TRY(devm_drm_bridge_alloc<meson_encoder_cvbs>(dev, meson_encoder_cvbs_bridge_funcs));
    const NodeRef remote = of_graph_get_remote_node(dev.of_node, cvbs_port, 0);
    // A board without this connector is no error. The probe succeeds, priv.encoder_cvbs stays
    // unset, and the other outputs go on.
    if (!remote) {
        dev_info(dev, "CVBS Output connector not available\n");
        return {};
    }

    // The connector made by drm_bridge_connector_init() asks this bridge for its modes, which
    // leads to meson_encoder_cvbs_get_modes().
    cvbs.ops = DRM_BRIDGE_OP_MODES;
    cvbs.interlace_allowed = true;
    AddedOutput added = TRY(add_output(priv, cvbs, cvbs_kind, remote.get()));
    TRY_LOG(drm_bridge_attach(cvbs.own_encoder, cvbs, nullptr, DRM_BRIDGE_ATTACH_NO_CONNECTOR), dev,
            "Failed to attach bridge: %d\n", try_errno);
    TRY_PROBE(drm_bridge_connector_init(*priv.drm, cvbs.own_encoder), dev,
              "Unable to create CVBS bridge connector\n");

    // Let go and made known in priv only when no step is left that can fail.
    added.release();
    priv.encoder_cvbs = &cvbs;
    return {};
}

void meson_encoder_cvbs_remove(amlvpu_priv& priv)
{
    // The exchange clears the pointer before the output is removed, so a second call does nothing.
    if (priv.encoder_cvbs)
        remove_output(std::exchange(priv.encoder_cvbs, nullptr));
}

} // namespace vestrel::kernel::meson
