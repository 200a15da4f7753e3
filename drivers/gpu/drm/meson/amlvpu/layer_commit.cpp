// What the vsync interrupt writes for each layer, and the ways in which the SoCs differ in that.
#include "drivers/gpu/drm/meson/amlvpu/afbc.h"
#include "drivers/gpu/drm/meson/amlvpu/crtc.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "drivers/gpu/drm/meson/amlvpu/viu.h"
#include "platform/include/outside/meson_canvas.h"

namespace vestrel::kernel::meson {
namespace {

// Moves prepared register words for OSD1 and VD1 from amlvpu_priv into the hardware, without
// working out any geometry itself. layer_hooks_of chooses the functions for a SoC, and commit_osd1
// and commit_vd1 call them through crtc.hooks. Each commit writes the layer's words, sets up
// either a canvas or a compressed source, and switches the layer on through its enable hook. The
// flags osd1_afbcd and vd1_afbc in amlvpu_priv decide between the two kinds of source.
constexpr u32 osd1_endianness = 0;
constexpr u32 vd1_endianness = 7;

// Lets a SoC leave a hook empty: those that are neither G12A nor GXM have no AFBC hooks, and the
// call then does nothing.
void call(LayerHooks::Hook hook, amlvpu_priv& priv)
{
    if (hook)
        hook(priv);
}

// Sets a bit rather than writing the register, because meson_crtc_enable_vd1 keeps its own bits in
// the same one.
void meson_crtc_enable_osd1(amlvpu_priv& priv)
{
    priv.io_base.set_bits(gx_blend::reg, gx_blend::osd1);
}

void meson_g12a_crtc_enable_osd1(amlvpu_priv& priv)
{
    using namespace g12a_blend;
    const OsdBlendWords& words = priv.osd_blend_words;
    const RegisterWrite area[] = {{osd_columns, words.columns},
                                  {osd_lines, words.lines},
                                  {osd_size, words.size},
                                  {second_osd_size, words.size}};

    // The blender gets the position and size before the next line makes OSD1 visible, so it is not
    // shown with the area of an earlier commit.
    priv.io_base.write(area);
    priv.io_base.set_bits(g12a_blend::osd1, osd1_shown);
}

void meson_crtc_enable_vd1(amlvpu_priv& priv)
{
    priv.io_base.set_bits(gx_blend::reg, gx_blend::vd1_start);
    // Runs for plain frames too, so that the path is switched back after a compressed one.
    priv.io_base.update(decoder_path::gx_vd1, decoder_path::gx_vd1_compressed(priv.vd1_afbc));
}

void meson_g12a_crtc_enable_vd1(amlvpu_priv& priv)
{
    priv.io_base.write(g12a_blend::vd1, g12a_blend::vd1_shown);
    priv.io_base.write(decoder_path::g12a_vd1, priv.vd1_afbc ? decoder_path::g12a_vd1_compressed : 0);
}

// Has to run after the Osd1Words are written, since those replace the control and config registers
// whole, and this function then adds its AFBC bits to both. The bits must therefore be set again
// on every compressed commit.
void meson_crtc_g12a_enable_osd1_afbc(amlvpu_priv& priv)
{
    const Mmio io = priv.io_base;

    io.write(osd1::afbc_line_length, priv.osd1_afbc_words.line_length);
    io.set_bits(osd1_control::reg, osd1_control::g12a_afbc_start);
    io.write(osd1::afbc_address, priv.osd1_afbc_words.address);
    meson_viu_g12a_enable_osd1_afbc(priv);
    io.set_bits(osd1_control::reg, osd1_control::g12a_afbc_start);
    io.set_bits(osd1_config::reg, osd1_config::g12a_afbc);
}

void write_words(Mmio io, const Osd1Words& words)
{
    const RegisterWrite sequence[] = {
        {osd1_control::reg, words.control},       {osd1_second_control::reg, words.second_control},
        {osd1_config::reg, words.config},         {osd1::source_columns, words.source_columns},
        {osd1::source_lines, words.source_lines}, {osd1::output_columns, words.output_columns},
        {osd1::output_lines, words.output_lines},
    };
    io.write(sequence);
}

void write_words(Mmio io, const OsdScalerWords& words)
{
    using namespace osd_scaler;
    const RegisterWrite sequence[] = {
        {control, words.control},
        {source_size, words.source_size},
        {output_columns, words.output_columns},
        {output_lines, words.output_lines},
        {vertical_phase, words.vertical_phase},
        {vertical_step, words.vertical_step},
        {0x7710, 0},
        {horizontal_step, words.horizontal_step},
        {horizontal_control, words.horizontal_control},
        {vertical_control, words.vertical_control},
    };
    io.write(sequence);
}

void write_words(Mmio io, const Vd1FbcWords& words)
{
    using namespace vd1_fbc;
    const RegisterWrite sequence[] = {
        {first_address, words.first_address},
        {second_address, words.second_address},
        {enable, on},
        {mode, words.mode},
        {source_size, words.source_size},
        {format, words.format},
        {0x6b90, 0x100},
        {decoded_size, words.decoded_size},
        {0x6bac, 0xb10c11},
        {widths, words.widths},
        {block_columns, words.block_columns},
        {block_lines, words.block_lines},
        {columns, words.columns},
        {lines, words.lines},
        {halved_height, words.halved_height},
    };
    io.write(sequence);
}

void write_words(Mmio io, const Vd1FetchWords& words)
{
    using namespace vd1_fetch;
    // Writes one word to every listed register and then to the twin of each. For {columns, columns
    // + second_window} that makes four writes: the two listed, then the same two shifted by twin.
    const auto write_twins = [&](std::initializer_list<Register> registers, u32 word) {
        for (const Register reg : registers)
            io.write(reg, word);
        for (const Register reg : registers)
            io.write(reg + twin, word);
    };
    constexpr RegisterWrite cleared_last[] = {{0x69a8, 0}, {0x69ac, 0}, {0x69b0, 0}};

    write_twins({mode}, words.mode);
    io.write(chroma_order, words.chroma_order);
    write_twins({format}, words.format);
    write_twins({widths}, words.widths);
    write_twins({canvases, second_canvases}, words.canvases);
    write_twins({columns, columns + second_window}, words.columns);
    write_twins({lines, lines + second_window}, words.lines);
    write_twins({halved_columns, halved_columns + second_window}, words.halved_columns);
    write_twins({halved_lines, halved_lines + second_window}, words.halved_lines);
    write_twins({{0x696c}}, 0);
    // One call per register, so each is followed directly by its own twin, unlike in the calls
    // that pass a list of two.
    for (const Register reg : interlace)
        write_twins({reg}, words.interlace);
    write_twins({{0x6980}, {0x6984}}, 0);
    io.write(cleared_last);
}

void write_words(Mmio io, const VdScalerWords& words)
{
    using namespace vd_scaler;
    const RegisterWrite sequence[] = {
        {control, scaling},
        {source_height, words.source_height},
        {output_columns, words.output_columns},
        {source_columns, words.source_columns},
        {output_lines, words.output_lines},
        {source_last_lines, words.source_last_lines},
        {horizontal_start, words.horizontal_start},
        {horizontal_start_and_span, words.horizontal_start_and_span},
        {horizontal_span, words.horizontal_span},
        {horizontal_step, words.horizontal_step},
        {0x7454, 0},
        {0x7458, 0},
        {fetched_width, words.fetched_width},
        {second_fetched_width, words.fetched_width},
        {0x7414, 0},
        {vertical_span_twice, words.vertical_span_twice},
        {vertical_span, words.vertical_span},
        {vertical_step, words.vertical_step},
        {vertical_phase, words.vertical_phase},
        {vertical_skip, words.vertical_skip},
        {0x7460, 0x240000},
        {coefficient_index, 0x42},
    };
    io.write(sequence);
}

} // namespace

// The AFBC hooks are set for G12A and GXM alone. G12A is also the one that sets viu_offset, which
// commit_vd1 applies to the fetch registers.
LayerHooks layer_hooks_of(VpuSoc soc)
{
    if (soc == VPU_SOC_G12A) {
        return {
            .enable_osd1 = meson_g12a_crtc_enable_osd1,
            .enable_vd1 = meson_g12a_crtc_enable_vd1,
            .enable_osd1_afbc = meson_crtc_g12a_enable_osd1_afbc,
            .disable_osd1_afbc = meson_viu_g12a_disable_osd1_afbc,
            .viu_offset = vd1_fetch::g12a_offset,
        };
    }

    LayerHooks hooks{.enable_osd1 = meson_crtc_enable_osd1, .enable_vd1 = meson_crtc_enable_vd1};
    if (soc == VPU_SOC_GXM) {
        hooks.enable_osd1_afbc = meson_viu_gxm_enable_osd1_afbc;
        hooks.disable_osd1_afbc = meson_viu_gxm_disable_osd1_afbc;
    }
    return hooks;
}

void commit_osd1(meson_crtc& crtc)
{
    amlvpu_priv& priv = *crtc.priv;

    // Comes before the AFBC hooks, whose changes to the control and config registers this write
    // would otherwise undo.
    write_words(priv.io_base, priv.osd1_words);
    if (priv.osd1_afbcd) {
        call(crtc.hooks.enable_osd1_afbc, priv);
    } else {
        // Taken on every uncompressed commit, not just on the first after a compressed one, so it
        // must bear being repeated.
        call(crtc.hooks.disable_osd1_afbc, priv);
        stop_afbc_decoder(priv);
        crtc.vsync_forced = false;
    }

    write_words(priv.io_base, priv.osd_scaler_words);
    // A canvas describes a plain buffer by address, stride and height; a compressed one is read
    // through the AFBC decoder instead.
    if (!priv.osd1_afbcd) {
        meson_canvas_config(*priv.canvas, priv.canvas_id_osd1,
                            {priv.osd1_addr, priv.osd1_stride, priv.osd1_height, osd1_endianness});
    }
    call(crtc.hooks.enable_osd1, priv);

    // The decoder is reset, set up and enabled in that order, after the layer's registers are
    // complete. Unlike the hooks, afbcd_ops is not tested, so osd1_afbcd may be set only where it
    // exists.
    if (priv.osd1_afbcd) {
        priv.afbcd_ops->reset(priv);
        priv.afbcd_ops->setup(priv);
        priv.afbcd_ops->enable(priv);
        crtc.vsync_forced = true;
    }
}

void commit_vd1(meson_crtc& crtc)
{
    amlvpu_priv& priv = *crtc.priv;

    if (priv.vd1_afbc) {
        write_words(priv.io_base, priv.vd1_afbc_words);
    } else {
        // Counts down so that plane 0 comes last: three planes are configured as 2, 1, 0. With no
        // planes the loop does not run.
        for (int i = priv.vd1_planes - 1; i >= 0; --i) {
            meson_canvas_config(*priv.canvas, priv.vd1_canvases()[i],
                                {priv.vd1_addr[i], priv.vd1_stride[i], priv.vd1_height[i], vd1_endianness});
        }
        priv.io_base.write(vd1_fbc::enable, 0);
    }

    // Only the fetch registers move with the SoC's offset, including the literal addresses and
    // twins inside write_words; the scaler below uses the plain base.
    write_words(priv.io_base.at(crtc.hooks.viu_offset), priv.vd1_if0_words);
    write_words(priv.io_base, priv.vd_scaler_words);
    call(crtc.hooks.enable_vd1, priv);
}

} // namespace vestrel::kernel::meson
