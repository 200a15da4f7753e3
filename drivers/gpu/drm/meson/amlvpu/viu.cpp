// Start-up and colour pipeline of the video input unit.
#include "drivers/gpu/drm/meson/amlvpu/viu.h"

#include <array>
#include <span>

#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "platform/include/drm/formats.h"

namespace vestrel::kernel::meson {
namespace {

// Steps of 512 from 0 to 32 * 512 = 16384.
constexpr auto eotf_33_linear_mapping = [] {
    std::array<u32, 33> ramp{};
    for (u32 i = 0; i < ramp.size(); ++i)
        ramp[i] = i * 512;
    return ramp;
}();

/// The identity in 2.11 fixed point, and a final 1.
constexpr std::array<int, 10> eotf_bypass_coeff{2048, 0, 0, 0, 2048, 0, 0, 0, 2048, 1};

/// The 196 lies off the straight line, but is no slip for 192.
constexpr std::array<u32, 41> oetf_41_linear_mapping{
    0,   0,   0,   0,   0,   32,  64,  96,  128,  160,  196,  224,  256, 288,
    320, 352, 384, 416, 448, 480, 512, 544, 576,  608,  640,  672,  704, 736,
    768, 800, 832, 864, 896, 928, 960, 992, 1023, 1023, 1023, 1023, 1023};

// A matrix names only the members it needs, and the rest are zero. Without an extension the extra
// coefficients are not written at all.
struct ColourMatrix {
    std::array<int, 3> pre_offsets;
    /// Three rows, in Q10.
    std::array<int, 9> coefficients;
    /// Used only with an extension.
    std::array<int, 6> extra_coefficients;
    // Added to the product. In the matrix below the first row sums to 876, so a white of 1023
    // gives about 875, and 64 more makes 939, close to the nominal 940.
    std::array<int, 3> post_offsets;
    int extension;
    int right_shift;
};

/// BT.709, to limited range.
constexpr ColourMatrix RGB709_to_YUV709l_coeff{
    .coefficients = {186, 627, 63, -102, -344, 448, 448, -406, -40},
    .post_offsets = {64, 512, 512},
};

constexpr unsigned offset_bits = 12;
// The 2048 that stands for one in the bypass matrix needs this width, since twelve signed bits end
// at 2047.
constexpr unsigned coefficient_bits = 13;

constexpr RegisterWrite stop_osd_layers[] = {
    RegisterWrite::clear_bits(osd1_control::reg, osd1_control::running),
    RegisterWrite::clear_bits(osd1_control::reg + osd1::twin, osd1_control::running),
};

constexpr RegisterWrite layer_defaults[] = {
    RegisterWrite::set_bits(osd1_second_control::reg, 0x3fc0),
    RegisterWrite::set_bits(osd1_second_control::reg + osd1::twin, 0x3fc0),
    RegisterWrite::clear_bits(decoder_path::gx_vd1, 0x170000),
    {vd1_fbc::enable, 0},
    {0x698c, 0xff00c0},
    {0x6a0c, 0xff00c0},
};

constexpr RegisterWrite g12a_blend_defaults[] = {
    {0xe6c0, 0x8f100001},
    {g12a_blend::osd1, g12a_blend::osd_idle},
    {g12a_blend::osd1_twin, g12a_blend::osd_idle},
    {g12a_blend::vd1, 0},
    {g12a_blend::vd1_twin, 0},
    {0xe6e4, 0},
    {0xe6e8, 0},
    RegisterWrite::set_bits(0x6830, 0xc),
};

constexpr RegisterWrite start_output_matrix[] = {
    RegisterWrite::update(output_matrix::control, output_matrix::enable(1)),
    RegisterWrite::clear_bits(0xe280, 0x12000)};
// Bit 31 of the EOTF control is set here after the table and cleared by the next list after the
// matrix. Once both have run, bits 27 to 31 are all clear, so the two belong together and in this
// order.
constexpr RegisterWrite finish_eotf_lut[] = {RegisterWrite::clear_bits(eotf::control, 0x38000000),
                                             RegisterWrite::set_bits(eotf::control, 0x80000000)};
constexpr RegisterWrite finish_eotf_matrix[] = {RegisterWrite::clear_bits(eotf::control, 0x40000000),
                                                RegisterWrite::clear_bits(eotf::control, 0x80000000)};
constexpr RegisterWrite finish_oetf_lut[] = {RegisterWrite::clear_bits(oetf::control, 0xe0000000)};
constexpr RegisterWrite start_osd_matrix[] = {RegisterWrite::set_bits(osd_matrix::control, 0x1),
                                              RegisterWrite::clear_bits(osd_matrix::control, 0x2)};

/// A window in which every store is ordered after all that came before it.
struct OrderedWindow : RegisterAccess {
    explicit OrderedWindow(Mmio plain) : window(plain) {}

    void write_word(Register reg, u32 value) const
    {
        // The barrier comes before the store, so this write cannot overtake an earlier one. The
        // table loads depend on it, as they send many values through one data register.
        memory_barrier();
        window.write(reg, value);
    }

    void update(Register reg, Bits bits) const
    {
        // Bits outside the mask keep the value just read.
        write_word(reg, (window.read(reg) & ~bits.mask) | bits.value);
    }

    Mmio window;
};

/// Two values to a register, the first in the upper half; one that is left over goes in the lower half.
/// Offsets and coefficients are signed.
void write_pairs(const auto& io, Register first, std::span<const int> values, unsigned bits)
{
    for (u32 i = 0; i < values.size(); i += 2) {
        const bool alone = i + 1 == values.size();
        // Since i advances by two, 2 * i moves on by one 4-byte register for each pair. Nine
        // coefficients fill registers at offsets 0, 4, 8 and 12, and the ninth stands alone at 16.
        io.write(first + 2 * i,
                 alone ? signed_halves(0, values[i], bits) : signed_halves(values[i], values[i + 1], bits));
    }
}

/// The same curve for red, green and blue, as one stream of two values to a word.
void load_lut(const OrderedWindow& io, Register address, Register data, std::span<const u32> curve)
{
    // A curve of 33 entries makes 99 values, or 50 words, the last one padded with 0. As the
    // length is odd, a word can straddle two colours: the 17th holds the last entry of the first
    // colour and the first entry of the second.
    const size_t count = 3 * curve.size();
    const auto value = [&](size_t i) { return i < count ? curve[i % curve.size()] : 0; };

    io.write(address, 0);
    // The later value is passed first, the reverse of write_pairs.
    for (size_t i = 0; i < count; i += 2)
        io.write(data, halves(value(i + 1), value(i)));
}

void load_osd_matrix(const OrderedWindow& io, const ColourMatrix& matrix)
{
    const auto& extra = matrix.extra_coefficients;

    write_pairs(io, osd_matrix::pre_offsets, matrix.pre_offsets, offset_bits);
    // The ninth coefficient is held back because it shares its register with the first extra one.
    write_pairs(io, osd_matrix::coefficients, std::span{matrix.coefficients}.first(8), coefficient_bits);
    io.write(
        osd_matrix::last_coefficient,
        signed_halves(matrix.coefficients.back(), matrix.extension ? extra.front() : 0, coefficient_bits));
    if (matrix.extension) {
        write_pairs(io, osd_matrix::extra_coefficients, std::span{extra}.subspan(1, 4), coefficient_bits);
        // Writes the whole mode register, so the extension and shift fields have to be updated
        // after it or they would be lost.
        io.write(osd_matrix::mode, signed_halves(0, extra.back(), coefficient_bits));
    }
    write_pairs(io, osd_matrix::post_offsets, matrix.post_offsets, offset_bits);
    io.update(osd_matrix::mode, osd_matrix::extension(matrix.extension));
    io.update(osd_matrix::mode, osd_matrix::right_shift(matrix.right_shift));
    io.write(start_osd_matrix);
}

void load_output_matrix(Mmio io, const ColourMatrix& matrix)
{
    write_pairs(io, output_matrix::pre_offsets, matrix.pre_offsets, offset_bits);
    write_pairs(io, output_matrix::coefficients, matrix.coefficients, coefficient_bits);
    write_pairs(io, output_matrix::post_offsets, matrix.post_offsets, offset_bits);
    io.write(start_output_matrix);
}

} // namespace

void meson_viu_init(amlvpu_priv& priv)
{
    const Mmio io = priv.io_base;

    // Both layers stop before their matrices and settings change under them.
    io.write(stop_osd_layers);
    // GXL and GXM convert to YUV within OSD1, while G12A converts in the output matrix. Any other
    // SoC gets neither table here.
    if (priv.is_gxl_or_gxm())
        meson_viu_load_matrix(priv);
    else if (priv.is_g12a())
        load_output_matrix(io, RGB709_to_YUV709l_coeff);

    const u32 osd_setup = priv.is_g12a() ? osd1::g12a_start_up : osd1::gx_start_up;
    io.write(osd1::setup, osd_setup);
    io.write(osd1::setup + osd1::twin, osd_setup);
    io.write(layer_defaults);

    // Only G12A and GXM have a decoder route for OSD1 to switch off here; GXL passes through
    // without one.
    if (priv.is_g12a()) {
        io.write(g12a_blend_defaults);
        meson_viu_g12a_disable_osd1_afbc(priv);
    } else if (priv.compat == VPU_SOC_GXM) {
        meson_viu_gxm_disable_osd1_afbc(priv);
    }

    // Matches the hardware, whose OSD layers were stopped above, and drops any commit still
    // pending.
    priv.osd1_enabled = false;
    priv.osd1_commit = false;
}

void meson_viu_load_matrix(amlvpu_priv& priv)
{
    const OrderedWindow io{priv.io_base};

    // Each table or matrix is followed by its own finishing list. The EOTF table comes before the
    // EOTF matrix because their lists change the same control bits.
    load_lut(io, eotf::lut_address, eotf::lut_data, eotf_33_linear_mapping);
    io.write(finish_eotf_lut);
    write_pairs(io, eotf::matrix, eotf_bypass_coeff, coefficient_bits);
    io.write(finish_eotf_matrix);

    load_lut(io, oetf::lut_address, oetf::lut_data, oetf_41_linear_mapping);
    io.write(finish_oetf_lut);

    load_osd_matrix(io, RGB709_to_YUV709l_coeff);
}

void meson_viu_osd1_reset(amlvpu_priv& priv)
{
    const Mmio io = priv.io_base;
    // These two registers are read before the reset and written back after it. The list is an
    // ordinary local array, so the reads are done by the time the pulse starts.
    const RegisterWrite saved[] = {{osd1::setup, io.read(osd1::setup)},
                                   {osd1_second_control::reg, io.read(osd1_second_control::reg)}};

    io.pulse(viu_reset::reg, viu_reset::osd1);
    io.write(saved);
    // Loads the GXL and GXM tables unconditionally, so this reset is meant for those SoCs.
    meson_viu_load_matrix(priv);
}

void meson_viu_gxm_enable_osd1_afbc(amlvpu_priv& priv)
{
    priv.io_base.update(decoder_path::gxm_osd1,
                        decoder_path::gxm_osd1_route(decoder_path::gxm_osd1_compressed));
}

void meson_viu_gxm_disable_osd1_afbc(amlvpu_priv& priv)
{
    priv.io_base.update(decoder_path::gxm_osd1, decoder_path::gxm_osd1_route(0));
}

void meson_viu_g12a_enable_osd1_afbc(amlvpu_priv& priv)
{
    using namespace decoder_path;
    // Reads afbcd_format, which must be set before the call. Any format other than these two gets
    // the ARGB order.
    const bool abgr = priv.afbcd_format == fourcc("AB24") || priv.afbcd_format == fourcc("XB24");

    // The pixel path and the component order are set before OSD1 is told to read compressed data.
    // Disabling goes the other way round.
    priv.io_base.update(g12a_osd1_pixels, g12a_osd1_decoded(1));
    priv.io_base.update(g12a_osd1_pixels, component_order(abgr ? abgr_order : argb_order));
    priv.io_base.update(g12a_osd1, g12a_osd1_compressed(1));
}

void meson_viu_g12a_disable_osd1_afbc(amlvpu_priv& priv)
{
    // OSD1 leaves compressed mode first, and only then is the decoder taken out of the pixel path.
    priv.io_base.update(decoder_path::g12a_osd1, decoder_path::g12a_osd1_compressed(0));
    priv.io_base.update(decoder_path::g12a_osd1_pixels, decoder_path::g12a_osd1_decoded(0));
}

} // namespace vestrel::kernel::meson
