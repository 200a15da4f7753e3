// Start-up of the video post-processor and of its two scalers.
#include "drivers/gpu/drm/meson/amlvpu/vpp.h"

#include <array>

#include "drivers/gpu/drm/meson/amlvpu/registers.h"

namespace vestrel::kernel::meson {
namespace {

/// Four signed 8-bit taps to a word.
using Filter = std::array<u32, 33>;

// The taps of a word add up to 128 for a gain of one: the first holds 21, 86, 21 and 0, the last
// 3, 61, 61 and 3. Even the first word mixes in its neighbours, so this filter softens the picture
// at every phase.
constexpr Filter vpp_filter_coefs_4point_bspline{
    0x15561500, 0x14561600, 0x13561700, 0x12561800, 0x11551a00, 0x11541b00, 0x10541c00,
    0x0f541d00, 0x0f531e00, 0x0e531f00, 0x0d522100, 0x0c522200, 0x0b522300, 0x0b512400,
    0x0a502600, 0x0a4f2700, 0x094e2900, 0x084e2a00, 0x084d2b00, 0x074c2c01, 0x074b2d01,
    0x064a2f01, 0x06493001, 0x05483201, 0x05473301, 0x05463401, 0x04453601, 0x04433702,
    0x04423802, 0x03413a02, 0x03403b02, 0x033f3c02, 0x033d3d03};

// The first word has a single tap that is not zero, 0x80, so a pixel that falls exactly on a
// source pixel is not mixed with its neighbours. Later words have negative outer taps: the last is
// -8, 72, 72 and -8, again 128 in all.
constexpr Filter vpp_filter_coefs_bicubic{
    0x00800000, 0x007f0100, 0xff7f0200, 0xfe7f0300, 0xfd7e0500, 0xfc7e0600, 0xfb7d0800,
    0xfb7c0900, 0xfa7b0b00, 0xfa7a0dff, 0xf9790fff, 0xf97711ff, 0xf87613ff, 0xf87416fe,
    0xf87218fe, 0xf8701afe, 0xf76f1dfd, 0xf76d1ffd, 0xf76b21fd, 0xf76824fd, 0xf76627fc,
    0xf76429fc, 0xf7612cfc, 0xf75f2ffb, 0xf75d31fb, 0xf75a34fb, 0xf75837fa, 0xf7553afa,
    0xf8523cfa, 0xf8503ff9, 0xf84d42f9, 0xf84a45f9, 0xf84848f8};

constexpr RegisterWrite gxl_start_up[] = {{0x75a4, 0x108080}};

constexpr RegisterWrite gxm_start_up[] = {
    RegisterWrite::set_bits(decoder_path::gxm_osd1, 0xff0000),
    {0x764c, 0x20000},
    {0x75a4, 0x1020080},
    {0x7400, 0x42020},
};

constexpr RegisterWrite g12a_start_up[] = {{0x6830, 0xf}, {0x749c, 0xfff01000}, {0x7488, 0x404}};

// Changes bits 13 to 0 of the first register and keeps the rest, where the G12A list writes the
// same register whole.
constexpr RegisterWrite gx_blend_start_up[] = {
    RegisterWrite::update(0x749c, Field{13, 0}(0x77f)),
    {0x7488, 0x404},
    RegisterWrite::clear_bits(gx_blend::reg, 0x40),
    RegisterWrite::clear_bits(gx_blend::reg, gx_blend::enable),
    RegisterWrite::clear_bits(gx_blend::reg, 0xfc00),
    {0x7468, 0x1000},
    {vd_scaler::source_columns, 0x1000},
};

constexpr RegisterWrite idle_scalers[] = {
    {osd_scaler::control, 0},
    {osd_scaler::vertical_control, 0},
    {osd_scaler::horizontal_control, 0},
    {vd_scaler::control, vd_scaler::idle},
    {0x7500, 2},
};

/// Each scaler has two banks of coefficients, which get the same filter.
void load_filter(Mmio io, Register index, Register data, const Filter& filter)
{
    // The index is written once for each bank, and the 33 words then go to one data register in
    // table order. No other access to this index may come in between.
    for (const u32 bank : std::array{0x000u, 0x100u}) {
        io.write(index, bank);
        for (const u32 taps : filter)
            io.write(data, taps);
    }
}

} // namespace

void meson_vpp_init(amlvpu_priv& priv)
{
    const Mmio io = priv.io_base;

    if (priv.compat == VPU_SOC_GXL)
        io.write(gxl_start_up);
    else if (priv.compat == VPU_SOC_GXM)
        io.write(gxm_start_up);

    // This choice is independent of the one above: GXL and GXM get their own list and then the GX
    // blend list as well.
    if (priv.is_g12a())
        io.write(g12a_start_up);
    else
        io.write(gx_blend_start_up);

    // The scalers are put to rest before their coefficients are replaced.
    io.write(idle_scalers);
    load_filter(io, osd_scaler::coefficient_index, osd_scaler::coefficient, vpp_filter_coefs_4point_bspline);
    load_filter(io, vd_scaler::coefficient_index, vd_scaler::coefficient, vpp_filter_coefs_bicubic);
}

void meson_vpp_setup_mux(amlvpu_priv& priv, VppOutput output)
{
    // Orders all earlier stores before the switch, so the timing an encoder was given does not
    // arrive after the mux has turned to it.
    memory_barrier();
    // The enumerators are the register values themselves, so renumbering them would change the
    // routing.
    priv.io_base.write(vpp::output_mux, std::to_underlying(output));
}

} // namespace vestrel::kernel::meson
