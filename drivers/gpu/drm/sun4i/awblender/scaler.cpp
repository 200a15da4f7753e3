// Programs a scaler's geometry and loads the filters that suit its steps.
#include "drivers/gpu/drm/sun4i/awblender/scaler.h"

#include "drivers/gpu/drm/sun4i/awblender/coefficients.h"
#include "drivers/gpu/drm/sun4i/awblender/registers.h"

namespace vestrel::kernel::sun4i {
namespace {

/// What one path of a scaler is told about an axis; the step and the phase are in 12.20 fixed point.
struct AxisInput {
    // In samples of the path, so the chroma path counts chroma samples.
    u32 size;
    // Source samples for each output pixel; 1 << 20 means no change of size.
    u32 step;
    // Can be negative, held in two's complement.
    u32 phase;
};

struct PathInput {
    AxisInput horizontal;
    AxisInput vertical;
};

// The tables for one path. Horizontal filters come in two halves with registers of their own; the
// vertical one is a single run.
struct Filters {
    CoefficientTable horizontal_left;
    CoefficientTable horizontal_right;
    CoefficientTable vertical;
};

constexpr Filters lanczos{lan3coefftab32_left, lan3coefftab32_right, lan2coefftab32};
constexpr Filters bicubic{bicubic8coefftab32_left, bicubic8coefftab32_right, bicubic4coefftab32};

RegisterBank vi_scaler_of(const sun8i_layer& layer)
{
    // For channel 1 the bases are 0x40000, 0x28000 and 0x24000.
    switch (layer.cfg->layer_de_type) {
    case DeType::de2:
        return {*layer.regs, scaler::de2_vi_base(layer.channel)};
    case DeType::de3:
        return {*layer.regs, scaler::de3_base(layer.channel)};
    case DeType::de33:
        return {*layer.regs, scaler::de33_vi_base(layer.channel)};
    }
}

RegisterBank ui_scaler_of(const sun8i_layer& layer)
{
    if (layer.cfg->layer_de_type == DeType::de3)
        return {*layer.regs, scaler::de3_base(layer.channel)};
    // With one VI scaler, channel 1 lands at 4 << 16 = 0x40000, just past the 0x20000 bytes that
    // VI scaler 0 has from 0x20000.
    return {*layer.regs, scaler::ui_base(layer.channel, layer.cfg->vi_scaler_count)};
}

PathInput luma_input(const Scaling& scaling)
{
    const auto widen = [](const AxisScaling& axis) {
        // Four more fraction bits take 16.16 to 12.20: a step of 1.5 goes from 0x18000 to
        // 0x180000. The upper four bits are lost, so a step must stay below 4096, far above what
        // the atomic check lets through.
        return AxisInput{axis.source, axis.step << 4, axis.phase << 4};
    };
    return {widen(scaling.horizontal), widen(scaling.vertical)};
}

PathInput chroma_input(const PathInput& luma, const drm_format_info& format)
{
    constexpr u32 quarter_line = 1 << 18;

    const auto subsample = [](const AxisInput& axis, u32 factor) {
        // A 1920 by 1080 source in 4:2:0 has 960 by 540 chroma samples, each covering twice the
        // output, hence half the step. For RGB both factors are 1 and the chroma path equals the
        // luma path.
        return AxisInput{axis.size / factor, axis.step / factor, axis.phase};
    };
    PathInput chroma{subsample(luma.horizontal, format.hsub), subsample(luma.vertical, format.vsub)};
    // The chroma samples of 4:2:0 lie between two lines of luma.
    if (format.hsub == 2 && format.vsub == 2) {
        // One luma pixel is half a chroma sample, so the phases halve as well.
        chroma.horizontal.phase = luma.horizontal.phase / 2;
        // With no luma phase this wraps to 0xfffc0000, which is minus a quarter in 12.20.
        chroma.vertical.phase = luma.vertical.phase / 2 - quarter_line;
    }
    return chroma;
}

void write_output_size(RegisterBank regs, const Scaling& scaling)
{
    regs.write(scaler::output_size, size_word(scaling.horizontal.destination, scaling.vertical.destination));
}

void write_input(RegisterBank regs, const scaler::Path& path, const PathInput& input)
{
    regs.write(path.input_size, size_word(input.horizontal.size, input.vertical.size));
    regs.write(path.horizontal_step, input.horizontal.step);
    regs.write(path.vertical_step, input.vertical.step);
    regs.write(path.horizontal_phase, input.horizontal.phase);
    regs.write(path.vertical_phase, input.vertical.phase);
}

void load_filters(RegisterBank regs, const scaler::Path& path, const PathInput& input, const Filters& filters)
{
    // Each path picks by its own steps, so halved chroma steps can select other coefficients than
    // luma. The two horizontal halves must come from the same step to form one filter.
    regs.write_run(path.horizontal_taps_left,
                   coefficients_for(filters.horizontal_left, input.horizontal.step));
    regs.write_run(path.horizontal_taps_right,
                   coefficients_for(filters.horizontal_right, input.horizontal.step));
    regs.write_run(path.vertical_taps, coefficients_for(filters.vertical, input.vertical.step));
}

} // namespace

void sun8i_ui_scaler_enable(const sun8i_layer& layer, bool enable)
{
    ui_scaler_of(layer).write(scaler::control, enable ? scaler::enabled : 0);
}

void sun8i_ui_scaler_setup(const sun8i_layer& layer, const Scaling& scaling)
{
    const RegisterBank regs = ui_scaler_of(layer);
    const PathInput input = luma_input(scaling);

    write_output_size(regs, scaling);
    write_input(regs, scaler::luma, input);
    // The taps are picked by the horizontal step; the vertical step plays no part in the choice.
    regs.write_run(scaler::luma.horizontal_taps_left,
                   coefficients_for(lan2coefftab16, input.horizontal.step));
}

void sun8i_vi_scaler_enable(const sun8i_layer& layer, bool enable)
{
    vi_scaler_of(layer).write(scaler::control, enable ? scaler::enabled : 0);
}

void sun8i_vi_scaler_setup(const sun8i_layer& layer, const Scaling& scaling, const drm_format_info& format)
{
    const RegisterBank regs = vi_scaler_of(layer);
    const PathInput luma = luma_input(scaling);
    const PathInput chroma = chroma_input(luma, format);
    // Every YUV format in the VI lists is subsampled, so this test also separates YUV from RGB.
    const bool yuv = is_subsampled(format);

    // The DE2 scaler is left without these two writes, as the registers belong to the later
    // generations.
    if (layer.cfg->layer_de_type != DeType::de2) {
        regs.write(scaler::mode, scaler::yuv(yuv));
        regs.write(scaler::de3_set_up);
    }
    write_output_size(regs, scaling);
    write_input(regs, scaler::luma, luma);
    write_input(regs, scaler::chroma, chroma);
    load_filters(regs, scaler::luma, luma, lanczos);
    // RGB has the same geometry on both paths and must be filtered alike on both; only subsampled
    // chroma gets the bicubic set.
    load_filters(regs, scaler::chroma, chroma, yuv ? bicubic : lanczos);
}

} // namespace vestrel::kernel::sun4i
