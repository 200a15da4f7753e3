// The TV encoder, which makes NTSC or PAL composite video from channel 1 of a timing controller.
#include <algorithm>

#include "base/scope_guard.h"
#include "drivers/gpu/drm/sun4i/awcvbs/registers.h"
#include "drivers/gpu/drm/sun4i/awcvbs/tv_modes.h"
#include "drivers/gpu/drm/sun4i/crtc.h"
#include "drivers/gpu/drm/sun4i/master.h"
#include "platform/include/component.h"
#include "platform/include/drm/atomic.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel::sun4i {
namespace {

// Drives the composite output as one component of the display stack: awcvbs_bind takes the block
// out of reset, creates an encoder and a connector, and keeps both in the device's awcvbs_dev. DRM
// later calls the enable and disable hooks with the encoder, from which container_of leads back to
// that structure and its register map. On enable, the standard in the new connector state picks an
// entry of tv_modes, which program_standard turns into register writes. The clock and reset
// handles in the structure stay empty until bind has succeeded, and awcvbs_unbind gives them up
// after the DRM objects.
struct awcvbs_dev {
    drm_connector connector;
    drm_encoder encoder;
    RunningClock clock;
    regmap* regs;
    OutOfReset reset;
    sun4i_drv* master;
};

regmap& registers_of(drm_encoder& encoder)
{
    return *container_of(encoder, &awcvbs_dev::encoder).regs;
}

void program_standard(regmap& regs, const tv_mode& mode, u32 total_lines)
{
    // The first value lands in bits 7:0 and the second in bits 15:8, so the PAL gains {224, 224}
    // become 0xe0e0 and the NTSC burst levels {79, 0} become 0x004f.
    const auto colour_word = [](const ValuePair& pair) {
        return colour::first(pair.first) | colour::second(pair.second);
    };
    const ResyncParameters& sync = *mode.resync;

    // Fixed bits are ORed with fields from the mode. For NTSC the standard register gets
    // 0x07010000 | bit 17 = 0x07030000 and the DAC register 0x413f0001 | bit 25 | bit 3 =
    // 0x433f0009. With 525 total lines the lines register gets 0x160000 | 0x20d = 0x16020d.
    const RegisterWrite sequence[] = {
        {standard::reg, standard::constant | standard::luma_chroma(mode.luma_chroma).value | mode.code},
        {dacs::reg,
         dacs::constant | (dacs::standard_flag(mode.dac_flag) | dacs::third_dac(mode.third_dac)).value},
        {0x00c, 0x120},
        {chroma_subcarrier, mode.chroma_subcarrier},
        {porches::reg, porches::first(mode.porches.first) | porches::second(mode.porches.second)},
        {lines::reg, lines::constant | total_lines},
        {video_levels::reg,
         video_levels::first(mode.video_levels->first) | video_levels::second(mode.video_levels->second)},
        {0x024, 0x18181818},
        {colour::gains, colour_word(*mode.color_gains)},
        {0x114, 0x0016447e},
        {colour::burst_levels, colour_word(*mode.burst_levels)},
        {level::reg, level::constant | mode.level},
        {0x124, 0x5a0},
        {0x128, 2},
        {0x12c, 0x101},
        {resync::reg,
         resync::flag(sync.flag) | resync::first(sync.values.first) | resync::second(sync.values.second)},
        {0x134, 0},
    };
    regs.write(sequence);
}

void awcvbs_enable(drm_encoder& encoder, drm_atomic_state& state)
{
    const awcvbs_dev& tv = container_of(encoder, &awcvbs_dev::encoder);
    const TvMode chosen = drm_atomic_get_new_connector_state(state, tv.connector)->tv_mode;
    // The result is dereferenced without a check for the end, so tv_modes must have an entry for
    // each standard that create_output offers on the connector.
    const tv_mode& mode = *std::ranges::find(tv_modes, chosen, &tv_mode::standard);
    pr_debug("Enabling the TV Output\n");

    regmap& regs = registers_of(encoder);
    // The field covers bits 19:4, so 0x4321 is stored as 0x43210 and the enable bit, bit 0, is not
    // part of this update.
    regs.update(encoder_control::reg, encoder_control::dac_map(encoder_control::dac_mapping));
    program_standard(regs, mode, drm_atomic_get_new_crtc_state(state, *encoder.crtc)->mode.vtotal);
    engine_of(*encoder.crtc).notify<&display_engine_ops::encoder_enable_hook>();
    // Comes last, so that the output starts with the standard programmed and the engine told.
    regs.update(encoder_control::reg, encoder_control::enable(true));
}

void awcvbs_disable(drm_encoder& encoder, drm_atomic_state&)
{
    pr_debug("Disabling the TV Output\n");
    // Mirrors awcvbs_enable: the output stops before the engine hears of it.
    registers_of(encoder).update(encoder_control::reg, encoder_control::enable(false));
    engine_of(*encoder.crtc).notify<&display_engine_ops::encoder_disable_hook>();
}

void awcvbs_connector_reset(drm_connector& connector)
{
    // The generic reset allocates the connector state that the TV reset then fills with its
    // defaults, so the two can't be swapped.
    drm_atomic_helper_connector_reset(connector);
    drm_atomic_helper_connector_tv_reset(connector);
}

constexpr drm_encoder_helper_funcs awcvbs_helper_funcs{.atomic_disable = awcvbs_disable,
                                                       .atomic_enable = awcvbs_enable};

constexpr drm_connector_helper_funcs awcvbs_comp_connector_helper_funcs{
    .get_modes = drm_connector_helper_tv_get_modes,
    .atomic_check = drm_atomic_helper_connector_tv_check,
};

// There is no detect callback, and DRM's probe helper takes such a connector to be connected.
constexpr drm_connector_funcs awcvbs_comp_connector_funcs =
    atomic_connector_funcs(nullptr, awcvbs_connector_reset);

Result<> create_output(device& dev, drm_device& drm, awcvbs_dev& tv)
{
    tv.encoder.helper_private = &awcvbs_helper_funcs;
    TRY_LOG(drm_simple_encoder_init(drm, tv.encoder, EncoderType::tvdac), dev,
            "Couldn't initialise the TV encoder\n");
    tv.encoder.possible_crtcs = drm_of_find_possible_crtcs(drm, dev.of_node);
    // An empty mask means that no CRTC for this encoder has been found yet, so the bind is tried
    // again later. The encoder already exists here; the guard in awcvbs_bind cleans it up.
    if (!tv.encoder.possible_crtcs)
        return Error::eprobe_defer;

    tv.connector.helper_private = &awcvbs_comp_connector_helper_funcs;
    TRY_LOG(drm_connector_init(drm, tv.connector, awcvbs_comp_connector_funcs, ConnectorType::composite), dev,
            "Couldn't initialise the Composite connector\n");
    // Without this the probe helper would drop interlaced modes, which NTSC and PAL timings use.
    tv.connector.interlace_allowed = true;
    drm_connector_attach_encoder(tv.connector, tv.encoder);

    TRY(drm_mode_create_tv_properties(drm, set_of(TvMode::ntsc, TvMode::pal)));
    // The second argument is the property's initial value, so the output is NTSC until a client
    // picks PAL.
    drm_connector_attach_tv_mode_property(tv.connector, TvMode::ntsc);
    return {};
}

/// Whatever was never made, or has gone with the mode configuration, is left alone.
void destroy_output(awcvbs_dev& tv)
{
    drm_connector_cleanup(tv.connector);
    drm_encoder_cleanup(tv.encoder);
}

Result<> awcvbs_bind(device& dev, device&, void* data)
{
    auto& drm = *static_cast<drm_device*>(data);
    awcvbs_dev& tv = *TRY(devm_new<awcvbs_dev>(dev));
    tv.master = &master_of(drm);
    dev.driver_data = &tv;

    const Mmio window =
        TRY_LOG(devm_platform_ioremap_resource(dev, 0), dev, "Couldn't map the TV encoder registers\n");
    tv.regs =
        TRY_LOG(devm_regmap_init_mmio(dev, window, {.name = "tv-encoder", .max_register = last_register}),
                dev, "Couldn't create the TV encoder regmap\n");

    reset_control* reset =
        TRY_LOG(devm_reset_control_get_exclusive(dev, nullptr), dev, "Couldn't get our reset line\n");
    OutOfReset out_of_reset =
        TRY_LOG(reset_control_deassert(reset), dev, "Couldn't deassert our reset line\n");
    clk* clock = TRY_LOG(devm_clk_get(dev, nullptr), dev, "Couldn't get the TV encoder clock\n");
    RunningClock running = clk_prepare_enable(clock).value_or({});

    // Declared after the clock and reset handles, so on failure it runs before their destructors:
    // the DRM objects go first, then the clock, then the reset.
    ScopeGuard destroy{[&] { destroy_output(tv); }};
    TRY(create_output(dev, drm, tv));
    destroy.dismiss();

    // The structure takes the handles over once nothing can fail any more. Until then the locals
    // own them, which is how an early return undoes them.
    tv.clock = std::move(running);
    tv.reset = std::move(out_of_reset);
    return {};
}

void awcvbs_unbind(device& dev, device&, void*)
{
    awcvbs_dev& tv = *dev_get_drvdata<awcvbs_dev>(dev);
    destroy_output(tv);
    // The clock goes before the reset, the reverse of the order in which bind took them.
    tv.clock.reset();
    tv.reset.reset();
}

constexpr of_device_id awcvbs_of_table[] = {{"allwinner,sun4i-a10-tv-encoder"}};

constexpr component_ops awcvbs_ops{.bind = awcvbs_bind, .unbind = awcvbs_unbind};
constexpr auto awcvbs_probe = component_probe<awcvbs_ops, platform_device>;
constexpr auto awcvbs_remove = component_remove<awcvbs_ops, platform_device>;

constexpr platform_driver awcvbs_platform_driver{
    .driver = {.name = "awcvbse", .of_match_table = awcvbs_of_table},
    .probe = awcvbs_probe,
    .remove = awcvbs_remove,
};

} // namespace

MODULE(.description = "Allwinner composite TV encoder", .init = platform_driver_init<awcvbs_platform_driver>,
       .exit = platform_driver_exit<awcvbs_platform_driver>, .of_aliases = awcvbs_of_table);

} // namespace vestrel::kernel::sun4i
