// Writing a panel's descriptor into the IC's registers.
#include "drivers/gpu/drm/dsi-panels/panel.h"
#include "drivers/gpu/drm/dsi-panels/registers.h"

namespace vestrel::kernel::hx8279 {

namespace {

/// After the first failure nothing more is sent, and the context keeps that error.
class PagedWriter {
public:
    PagedWriter(hx8279_panel& panel, mipi_dsi_multi_context& context) : panel_(panel), context_(context) {}

    void write(u8 reg, u8 value) { mipi_dsi_generic_write_multi(context_, std::array{reg, value}); }
    void write(u8 reg, Bits bits) { write(reg, static_cast<u8>(bits.value)); }

    // A 0 sends nothing, so the register keeps the value it had. Settings for which 0 is a real
    // value go through write or write_run instead.
    void write_unless_zero(u8 reg, u8 value)
    {
        if (value)
            write(reg, value);
    }

    // Sends one write for each value, to addresses that go up by one, and zeros are sent like the
    // rest.
    void write_run(u8 first_reg, Bytes values)
    {
        for (const u8 value : values)
            write(first_reg++, value);
    }

    void select(u8 page)
    {
        // The page is remembered in the panel, not in this writer, so it outlives one
        // configuration; power_up sets it back to 0 because a reset does the same in the IC.
        if (panel_.cur_page == page)
            return;
        write(page_select, page);
        // After a failed write the IC may still be on the old page, so the remembered one must not
        // move on.
        if (context_.result)
            panel_.cur_page = page;
    }

private:
    hx8279_panel& panel_;
    mipi_dsi_multi_context& context_;
};

void write_page5(PagedWriter& ic, const hx8279_panel_desc& desc)
{
    using namespace page5;
    ic.select(page);
    // The three settings share one register, so one that is not zero causes the whole byte to be
    // written. With hi 2, bit4 set and lo 3 the byte is 0x40 | 0x10 | 0x03 = 0x53.
    if (desc.p5_b3_lo || desc.p5_b3_hi || desc.p5_b3_bit4)
        // Both numbers are cut to their fields: descriptors hold whole bytes for them.
        ic.write(b3, b3_hi.truncating(desc.p5_b3_hi) | b3_bit4(desc.p5_b3_bit4) |
                         b3_lo.truncating(desc.p5_b3_lo));
    ic.write_unless_zero(b8, desc.p5_b8);
    ic.write_unless_zero(bc, desc.p5_bc);
    ic.write_unless_zero(d6, desc.p5_d6);
}

void write_goa_timing(PagedWriter& ic, const hx8279_panel_desc& desc)
{
    using namespace goa;
    ic.select(page);
    ic.write_unless_zero(ba, desc.p3_ba);
    if (desc.goa_lead[0])
        ic.write(first_lead, lead_time[0](desc.goa_lead[0]));
    if (desc.goa_lead[1])
        ic.write(second_lead, lead_time[1](desc.goa_lead[1]));
    // Bit 6 goes out with each third lead time that is not 0. A lead of 5 with p3_ca_bit7 set
    // gives 0x80 | 0x40 | 0x05 = 0xc5; with a lead of 0 the register is left alone, whatever
    // p3_ca_bit7 says.
    if (desc.goa_lead[2])
        ic.write(third_lead,
                 lead_time[2](desc.goa_lead[2]) | third_lead_bit6(1) | third_lead_bit7(desc.p3_ca_bit7));
    // These two go out as a pair: if just one is set, the other is written as 0.
    if (desc.p3_cb || desc.p3_bc) {
        ic.write(cb, desc.p3_cb);
        ic.write(bc, desc.p3_bc);
    }
    ic.write_unless_zero(d2, desc.p3_d2);
    ic.write_unless_zero(d3, desc.p3_d3);
    for (size_t i = 0; i < desc.clr_start.size(); ++i) {
        // 0 is a real polarity and a real start, which is why a negative number marks an unset
        // output. Polarity 1 and start 5 for the third output put 0x85 into register 0xd6.
        if (desc.clr_polarity[i] >= 0 && desc.clr_start[i] >= 0)
            ic.write(first_clr + i, clr_polarity(desc.clr_polarity[i]) | clr_start(desc.clr_start[i]));
    }
    ic.write_unless_zero(e4, desc.p3_e4);
    ic.write(e5, desc.p3_e5);
}

// Kept apart from the timing because skip_goa does not cover the two maps: they are written for
// every panel, zeros included. After write_goa_timing the page is already selected and select
// sends nothing.
void write_goa_map(PagedWriter& ic, const hx8279_panel_desc& desc)
{
    ic.select(goa::page);
    ic.write_run(goa::first_map, desc.p3_c2);
    ic.write_run(goa::second_map, desc.p3_dd);
}

void write_voltages(PagedWriter& ic, const hx8279_panel_desc& desc)
{
    ic.select(voltages::page);
    for (size_t i = 0; i < desc.volt_mv.size(); ++i) {
        const auto [reg, min_mv, step_mv] = voltages::levels[i];
        // Validation has refused voltages below the minimum, so the subtraction cannot wrap. For
        // the first level 9300 mV gives (9300 - 8700) / 300 = 2; a voltage between two steps is
        // rounded down.
        if (desc.volt_mv[i])
            ic.write(reg, static_cast<u8>((desc.volt_mv[i] - min_mv) / step_mv));
    }
}

void write_page6(PagedWriter& ic, const hx8279_panel_desc& desc)
{
    using namespace page6;
    ic.select(page);
    for (const u8 reg : bracketing_registers)
        ic.write(reg, bracketing_value);
    // Written even when it is 0, since the caller comes here if any one of the three settings is
    // set.
    ic.write(bc, desc.p6_bc);
    ic.write_unless_zero(d5, desc.p6_d5);
    ic.write_unless_zero(c7, desc.p6_c7);
    for (const u8 reg : bracketing_registers)
        ic.write(reg, 0);
}

// The three curves go to pages 7, 8 and 9. Each is 24 low bytes and 6 bytes of top bits, which
// fill registers 0xb1 to 0xce.
void write_digital_gamma(PagedWriter& ic, std::span<const DigitalGamma> curves)
{
    u8 page = digital_gamma::first_page;
    for (const DigitalGamma& curve : curves) {
        ic.select(page++);
        ic.write_run(digital_gamma::first, curve.bytes);
    }
}

} // namespace

// Relies on hx8279_validate_descriptor having set the skip flags. It returns nothing: an error
// stays in the context, where the caller has to look for it.
void hx8279_write_configuration(hx8279_panel& panel, mipi_dsi_multi_context& context)
{
    const hx8279_panel_desc& desc = *panel.desc;
    PagedWriter ic{panel, context};

    if (!panel.skip_page5)
        write_page5(ic, desc);
    if (desc.gmux) {
        ic.select(gmux::page);
        ic.write_run(gmux::first, *desc.gmux);
    }
    if (desc.ana_gamma) {
        ic.select(analog_gamma::page);
        ic.write_run(analog_gamma::first, *desc.ana_gamma);
    }
    if (!panel.skip_goa)
        write_goa_timing(ic, desc);
    write_goa_map(ic, desc);
    if (!panel.skip_page0)
        write_voltages(ic, desc);
    if (desc.p6_bc || desc.p6_c7 || desc.p6_d5)
        write_page6(ic, desc);
    if (desc.dig_gamma)
        write_digital_gamma(ic, *desc.dig_gamma);
}

} // namespace vestrel::kernel::hx8279
