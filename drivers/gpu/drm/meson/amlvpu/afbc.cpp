// The two AFBC decoders: GXM's is programmed directly, G12A's through the RDMA list.
#include "drivers/gpu/drm/meson/amlvpu/afbc.h"

#include <algorithm>
#include <bit>

#include "drivers/gpu/drm/meson/amlvpu/modifiers.h"
#include "drivers/gpu/drm/meson/amlvpu/rdma.h"
#include "drivers/gpu/drm/meson/amlvpu/registers.h"
#include "platform/include/drm/device.h"

namespace vestrel::kernel::meson {
namespace {

// Programs the AFBC decoders from the OSD1 size and address and the AFBC format and modifier held
// in amlvpu_priv, behind one table of operations for each SoC. On GXM the operations write the
// registers directly. On the G12A, reset, setup and enable go through the RDMA list, which enable
// flushes, so init must have set up the RDMA first; start-up and disable bypass the list. Both
// decoders share one format table, which answers the support checks and also supplies the G12A's
// codes.
struct DecodedFormat {
    u32 pixel_format;
    // Gives the G12A its line length: 1920 pixels of RG24 make 5760 bytes.
    u32 bytes_per_pixel;
    // Combined by OR with the flags in g12a_format_word, so it must not overlap them.
    u32 g12a_code;
    // What meson_g12a_afbcd_fmt_to_blk_mode returns for OSD1's configuration word.
    u32 g12a_block_mode;
    /// The colour transform is defined only for this order of components.
    bool allows_ytr = false;
};

// The four 32-bit formats share code and block mode and differ only in allows_ytr. That flag
// leaves GXM with AB24 and XB24, since its check insists on the transform.
constexpr DecodedFormat decoded_formats[] = {
    {fourcc("AB24"), 4, 5, 0x500, true}, {fourcc("XB24"), 4, 5, 0x500, true}, {fourcc("AR24"), 4, 5, 0x500},
    {fourcc("XR24"), 4, 5, 0x500},       {fourcc("RG24"), 3, 4, 0x700},       {fourcc("RG16"), 2, 0, 0x200},
};

// Null for a format not in the table, so callers must test the result.
const DecodedFormat* find_format(u32 pixel_format)
{
    const auto* found = std::ranges::find(decoded_formats, pixel_format, &DecodedFormat::pixel_format);
    return found == std::end(decoded_formats) ? nullptr : found;
}

// Always false, so that a check can log and refuse in one return.
bool refuse_format(u32 pixel_format)
{
    pr_debug("unsupported afbc format[%08x]\n", pixel_format);
    return false;
}

// The condition is 64 bits wide because callers pass a masked modifier; a narrower type would lose
// flags in its upper half.
constexpr u32 bits_if(u64 condition, u32 bits)
{
    return condition ? bits : 0;
}

Result<> meson_gxm_afbcd_init(amlvpu_priv&)
{
    return {};
}

void meson_gxm_afbcd_reset(amlvpu_priv& priv)
{
    // Raises the reset and releases it. Both are plain writes of the whole word, so the other bits
    // of this register become 0 too.
    priv.io_base.write(viu_reset::reg, viu_reset::gxm_afbc);
    priv.io_base.write(viu_reset::reg, 0);
}

void meson_gxm_afbcd_exit(amlvpu_priv& priv)
{
    meson_gxm_afbcd_reset(priv);
}

void meson_gxm_afbcd_enable(amlvpu_priv& priv)
{
    priv.io_base.write(gxm_afbc::enable, gxm_afbc::start);
}

void meson_gxm_afbcd_disable(amlvpu_priv& priv)
{
    priv.io_base.clear_bits(gxm_afbc::enable, gxm_afbc::running);
}

void meson_gxm_afbcd_setup(amlvpu_priv& priv)
{
    using namespace gxm_afbc;
    const u64 modifier = priv.afbcd_modifier;
    // The first two addresses count units of 16 bytes, so the low four bits of osd1_addr are
    // dropped there. The line buffer is a quarter of the width rounded up to a power of two, kept
    // within 32 to 1024: 1920 gives 2048 / 4 = 512, and 64 gives 16, raised to 32. Width and
    // height must be at least 1, or the last column and line wrap round.
    const RegisterWrite frame[] = {
        {mode, base_mode | bits_if(modifier & arm_afbc::sparse, sparse) |
                   bits_if(modifier & arm_afbc::split, split)},
        {size, halves(priv.osd1_width, priv.osd1_height)},
        {first_address, priv.osd1_addr >> 4},
        {second_address, priv.osd1_addr >> 4},
        {low_address, 0xe4000000 | (priv.osd1_addr & 0xffffff)},
        {line_buffer_length, std::clamp(std::bit_ceil(priv.osd1_width) / 4, 32u, 1024u)},
        {last_column, halves(0, priv.osd1_width - 1)},
        {last_line, halves(0, priv.osd1_height - 1)},
    };
    priv.io_base.write(frame);
}

// Blocks of 32x8 and buffers without the colour transform are refused silently; only an unsuitable
// pixel format is logged.
bool meson_gxm_afbcd_supported_fmt(u64 modifier, u32 pixel_format)
{
    if ((modifier & arm_afbc::blocks_32x8) || !(modifier & arm_afbc::ytr))
        return false;
    const DecodedFormat* format = find_format(pixel_format);
    return (format && format->allows_ytr) || refuse_format(pixel_format);
}

constexpr RegisterWrite g12a_decoder_start_up[] = {RegisterWrite::set_bits(0x683c, 0x800000)};
constexpr RegisterWrite g12a_reset_pulse[] = {{viu_reset::reg, viu_reset::g12a_afbc}, {viu_reset::reg, 0}};
constexpr RegisterWrite g12a_start_frame[] = {
    {0xe80c, 0xf}, {g12a_afbc::enable, g12a_afbc::running}, {0xe814, 0x1}};

/// The register-DMA list holds whole words, so every step of these sequences stores one.
void write_and_record(amlvpu_priv& priv, std::span<const RegisterWrite> sequence)
{
    for (const RegisterWrite& step : sequence)
        meson_rdma_writel_sync(priv, step.value, step.reg);
}

Result<> meson_g12a_afbcd_init(amlvpu_priv& priv)
{
    // If this fails, init returns before the decoder has been touched.
    TRY(meson_rdma_init(priv));
    meson_rdma_setup(priv);
    priv.io_base.write(g12a_decoder_start_up);
    return {};
}

void meson_g12a_afbcd_reset(amlvpu_priv& priv)
{
    // The RDMA is reset first, and the decoder's reset pulse then goes through it, ahead of what
    // setup and enable add.
    meson_rdma_reset(priv);
    write_and_record(priv, g12a_reset_pulse);
}

void meson_g12a_afbcd_exit(amlvpu_priv& priv)
{
    // Still uses the RDMA, so the list can be freed only afterwards.
    meson_g12a_afbcd_reset(priv);
    meson_rdma_free(priv);
}

void meson_g12a_afbcd_enable(amlvpu_priv& priv)
{
    write_and_record(priv, g12a_start_frame);
    // Comes after the start words, so that they are in the list when it is flushed.
    meson_rdma_flush(priv);
}

void meson_g12a_afbcd_disable(amlvpu_priv& priv)
{
    // Written directly: stop_afbc_decoder calls this last and no flush follows, so a step left in
    // the list would wait for the next frame.
    priv.io_base.clear_bits(g12a_afbc::enable, g12a_afbc::running);
}

u32 g12a_format_word(const DecodedFormat& decoded, u64 modifier)
{
    using namespace g12a_afbc;
    // The block size is a field of several bits holding a number, so it is masked and compared,
    // not tested as a flag.
    const bool is_32x8 = (modifier & arm_afbc::block_size) == arm_afbc::blocks_32x8;

    // The transform's bit is passed on only for formats that allow it: AR24 gives code 5 without
    // ytr even if the modifier asks for it.
    return decoded.g12a_code | bits_if(decoded.allows_ytr && (modifier & arm_afbc::ytr), ytr) |
           bits_if(modifier & arm_afbc::split, split) | bits_if(modifier & arm_afbc::tiled, tiled) |
           bits_if(is_32x8, wide_blocks);
}

void meson_g12a_afbcd_setup(amlvpu_priv& priv)
{
    using namespace g12a_afbc;
    const DecodedFormat* known = find_format(priv.afbcd_format);
    if (!known)
        drm_error("unsupported afbc format[%08x]\n", priv.afbcd_format);
    // Setup cannot report failure, so an unknown format is logged and the frame goes on with
    // zeros, including a line length of 0. Such formats are meant to be refused beforehand by the
    // supported_fmt check.
    const DecodedFormat decoded = known ? *known : DecodedFormat{};

    // For 1920x1080 in AB24 the height is rounded up to 1088 while the last line stays 1079, and
    // the line length is 1920 * 4 = 7680. Unlike GXM's, the address is written unshifted.
    const RegisterWrite frame[] = {
        {format, g12a_format_word(decoded, priv.afbcd_modifier)},
        {address, priv.osd1_addr},
        {0xe844, 0},
        {width, priv.osd1_width},
        {height, align_up(priv.osd1_height, 32)},
        {0xe854, 0},
        {last_column, priv.osd1_width - 1},
        {0xe85c, 0},
        {last_line, priv.osd1_height - 1},
        {output_address, hand_over_address},
        {0xe868, 0},
        {line_length, priv.osd1_width * decoded.bytes_per_pixel},
    };
    write_and_record(priv, frame);
}

// The modifier plays no part; the block mode follows from the pixel format alone.
Result<u32> meson_g12a_afbcd_fmt_to_blk_mode(u64, u32 pixel_format)
{
    if (const DecodedFormat* format = find_format(pixel_format))
        return format->g12a_block_mode;
    refuse_format(pixel_format);
    return Error::einval;
}

bool meson_g12a_afbcd_supported_fmt(u64 modifier, u32 pixel_format)
{
    const DecodedFormat* format = find_format(pixel_format);
    if (!format)
        return refuse_format(pixel_format);
    // The transform is optional here, unlike on GXM: XB24 passes with or without it, AR24 only
    // without.
    return format->allows_ytr || !(modifier & arm_afbc::ytr);
}

} // namespace

// Leaves fmt_to_blk_mode null, so callers must test that pointer before using it.
constexpr meson_afbcd_ops meson_afbcd_gxm_ops{
    .init = meson_gxm_afbcd_init,
    .exit = meson_gxm_afbcd_exit,
    .reset = meson_gxm_afbcd_reset,
    .enable = meson_gxm_afbcd_enable,
    .disable = meson_gxm_afbcd_disable,
    .setup = meson_gxm_afbcd_setup,
    .supported_fmt = meson_gxm_afbcd_supported_fmt,
};

constexpr meson_afbcd_ops meson_afbcd_g12a_ops{
    .init = meson_g12a_afbcd_init,
    .exit = meson_g12a_afbcd_exit,
    .reset = meson_g12a_afbcd_reset,
    .enable = meson_g12a_afbcd_enable,
    .disable = meson_g12a_afbcd_disable,
    .setup = meson_g12a_afbcd_setup,
    .fmt_to_blk_mode = meson_g12a_afbcd_fmt_to_blk_mode,
    .supported_fmt = meson_g12a_afbcd_supported_fmt,
};

} // namespace vestrel::kernel::meson
