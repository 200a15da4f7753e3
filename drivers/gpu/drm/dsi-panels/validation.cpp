// The rules that a panel's descriptor has to keep.
#include <algorithm>

#include "drivers/gpu/drm/dsi-panels/panel.h"
#include "drivers/gpu/drm/dsi-panels/registers.h"

namespace vestrel::kernel::hx8279 {

namespace {

constexpr bool all_zero(auto... settings)
{
    return (!settings && ...);
}

// A voltage of 0 passes, as it is never written. For the first level 8700 mV is the least that
// passes; anything lower would wrap when write_voltages subtracts the minimum.
Result<> check_voltages(const hx8279_panel_desc& desc)
{
    for (size_t i = 0; i < desc.volt_mv.size(); ++i) {
        if (desc.volt_mv[i] != 0 && desc.volt_mv[i] < voltages::levels[i].min_mv)
            return Error::einval;
    }
    return {};
}

Result<> check_lead_timings(const device& dev, const hx8279_panel_desc& desc)
{
    for (size_t i = 0; i < desc.goa_lead.size(); ++i) {
        // The limit is the width of the register's field: 31 for the first and third lead time, 63
        // for the second.
        if (desc.goa_lead[i] > goa::lead_time[i].max())
            return dev_err_probe(dev, Error::einval, "Invalid lead timings in GOA config\n");
    }
    return {};
}

// A negative number is an unset output and passes the range checks. At least one start must be
// set, and no more polarities than starts: starts {0, 5, -1, -1} with polarities {1, 0, 0, -1} are
// refused, as 3 is more than 2.
Result<> check_clr_outputs(const device& dev, const hx8279_panel_desc& desc)
{
    const auto is_set = [](int setting) { return setting >= 0; };

    int output = 1;
    for (const i32 start : desc.clr_start) {
        // Compared as signed numbers, so that the -1 of an unset output stays below the limit of
        // 127.
        if (start > static_cast<i32>(goa::clr_start.max()))
            return dev_err_probe(dev, Error::einval, "Invalid start position for CLR%d\n", output);
        ++output;
    }
    const auto starts = std::ranges::count_if(desc.clr_start, is_set);
    if (starts == 0)
        return Error::einval;

    output = 1;
    for (const i8 polarity : desc.clr_polarity) {
        if (polarity > 1)
            return dev_err_probe(dev, Error::einval, "Invalid polarity for CLR%d\n", output);
        ++output;
    }
    return std::ranges::count_if(desc.clr_polarity, is_set) > starts ? Error::einval : Error::none;
}

// A curve may stay level but never fall. Points are compared as whole ten-bit numbers: with 0x20
// in byte 5 and 0x10 in byte 25, point 5 is 1 << 8 | 0x20 = 0x120.
Result<> check_digital_gamma(const device& dev, const DigitalGamma& curve)
{
    for (size_t i = 1; i < DigitalGamma::points; ++i) {
        if (curve.point(i) < curve.point(i - 1))
            return dev_err_probe(dev, Error::einval, "Invalid dgamma values: %u < %u!\n", curve.point(i),
                                 curve.point(i - 1));
    }
    return {};
}

} // namespace

// Needs panel.desc and panel.dev to be set. Nothing is sent to the IC here, so a bad descriptor is
// refused before the panel is ever powered.
Result<> hx8279_validate_descriptor(hx8279_panel& panel)
{
    const hx8279_panel_desc& desc = *panel.desc;
    const device& dev = *panel.dev;

    TRY(check_voltages(desc));
    panel.skip_page0 = all_zero(desc.volt_mv[0], desc.volt_mv[1], desc.volt_mv[2], desc.volt_mv[3]);

    // The CLR settings do not count here, since their unset value is -1 and not 0. The two maps do
    // not either, because they are written in any case.
    panel.skip_goa = all_zero(desc.p3_ba, desc.goa_lead[0], desc.goa_lead[1], desc.goa_lead[2], desc.p3_cb,
                              desc.p3_bc, desc.p3_d2, desc.p3_d3, desc.p3_e4, desc.p3_e5);
    // The lead times and CLR outputs are written only by the block that this flag skips, so they
    // are checked only when it runs.
    if (!panel.skip_goa) {
        TRY(check_lead_timings(dev, desc));
        TRY(check_clr_outputs(dev, desc));
    }

    panel.skip_page5 =
        all_zero(desc.p5_b3_lo, desc.p5_b3_bit4, desc.p5_b3_hi, desc.p5_b8, desc.p5_bc, desc.p5_d6);
    if (desc.p6_bc > page6::max_bc)
        return Error::einval;

    // Null means that the panel brings no curves and write_digital_gamma is not called.
    if (desc.dig_gamma) {
        for (const DigitalGamma& curve : *desc.dig_gamma)
            TRY(check_digital_gamma(dev, curve));
    }
    return {};
}

} // namespace vestrel::kernel::hx8279
