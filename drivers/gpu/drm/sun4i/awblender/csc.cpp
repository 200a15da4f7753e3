// The conversion from YUV to RGB of a VI channel.
#include <algorithm>

#include "drivers/gpu/drm/sun4i/awblender/csc_matrices.h"
#include "drivers/gpu/drm/sun4i/awblender/layer.h"
#include "drivers/gpu/drm/sun4i/awblender/registers.h"

namespace vestrel::kernel::sun4i {
namespace {

/// The channel fetches these as if Cb came first.
constexpr u32 cr_first_formats[] = {fourcc("YV11"), fourcc("YV12"), fourcc("YV16"), fourcc("YV24")};

// The enum values of range and encoding index the table directly, so its order must follow theirs.
// yuv2rgb holds two encodings against three in yuv2rgb_de3.
template <class Matrices>
void write_matrix(RegisterBank regs, Register first, const Matrices& matrices, const drm_plane_state& state)
{
    const bool swapped = std::ranges::count(cr_first_formats, state.fb->format->format);
    for (CscRow row :
         matrices[std::to_underlying(state.color_range)][std::to_underlying(state.color_encoding)]) {
        // The row is a copy, so the swap leaves the constant table alone.
        if (swapped)
            std::swap(row.cb, row.cr);
        const u32 words[] = {row.y, row.cb, row.cr, row.constant};
        regs.write_run(first, words);
        // Four words make 16 bytes, so the rows start at offsets 0, 16 and 32.
        first = first + sizeof words;
    }
}

} // namespace

void sun8i_csc_config(const sun8i_layer& layer, const drm_plane_state& state)
{
    // The framebuffer is looked at only for a shown plane.
    const bool converts = is_shown(state) && state.fb->format->is_yuv;

    if (layer.cfg->layer_de_type == DeType::de3) {
        const RegisterBank regs{*layer.regs, 0};
        if (converts)
            write_matrix(regs, de3_csc::matrices + layer.channel * de3_csc::matrix_stride, yuv2rgb_de3,
                         state);
        // All channels share this enable register, so only this channel's field may change; the
        // other layouts have a control word for each channel.
        regs.update(de3_csc::enables, de3_csc::enable_of(layer.channel)(converts));
    } else {
        const RegisterBank regs{*layer.regs, channel_csc::bases[layer.cfg->ccsc_index][layer.channel]};
        if (converts)
            write_matrix(regs, channel_csc::matrix, yuv2rgb, state);
        regs.write(channel_csc::control, channel_csc::enable(converts));
    }
}

} // namespace vestrel::kernel::sun4i
