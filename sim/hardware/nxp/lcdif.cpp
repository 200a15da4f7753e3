// The model of the LCDIF.
#include "sim/hardware/nxp/lcdif.h"

#include "sim/hardware/bits.h"

namespace vestrel::sim {

namespace {

const ModelFor<Lcdif> lcdif_model{"fsl,imx8mp-lcdif", "fsl,imx93-lcdif"};

constexpr u32 control = 0x000, control_set = 0x004, control_clear = 0x008;
constexpr u32 display_parameters = 0x010, display_size = 0x014;
constexpr u32 horizontal_porches = 0x018, vertical_porches = 0x01c, sync_widths = 0x020;
constexpr u32 interrupt_status = 0x024, interrupt_enable = 0x028;
constexpr u32 layer_size = 0x200, layer_pitch = 0x208, layer_address_low = 0x20c, layer_address_high = 0x210;
constexpr u32 layer_control = 0x214;

constexpr u32 software_reset = 1U << 31;
constexpr u32 switched_on = 1U << 31;
constexpr u32 shadow_load = 1U << 30;
constexpr u32 vblank = 1U << 2;
constexpr u32 hsync_low = 1U << 0, vsync_low = 1U << 1;

u16 upper(u32 word)
{
    return bits(word, 31, 16);
}

u16 lower(u32 word)
{
    return bits(word, 15, 0);
}

} // namespace

Lcdif::Lcdif(device_node& node) : registers(node), interrupt(node), pixel_clock_(clock_of(node, "pix"))
{
    for (const char* name : {"axi", "disp_axi"}) {
        if (const Clock* clock = clock_of(node, name))
            registers.needs(host::format("its %s clock", name), [clock] { return clock->on(); });
    }
    if (pixel_clock_)
        pixel_clock_->watch([this](bool) { update_outputs(); });

    registers.on_write(control_set, [this](u32 bits, u32) { registers.set_bits(control, bits); });
    registers.on_write(control_clear, [this](u32 bits, u32) { registers.set_bits(control, bits, false); });
    registers.on_write(interrupt_status,
                       [this](u32 bits, u32 status) { registers.set(interrupt_status, status & ~bits); });
    registers.on_any_write([this](u32, u32) {
        if (registers[control] & software_reset)
            reset();
        update_outputs();
    });
}

drm_display_mode Lcdif::mode() const
{
    drm_display_mode mode{.clock = static_cast<int>(pixel_clock_->rate() / 1000)};
    mode.hdisplay = lower(registers[display_size]);
    mode.hsync_start = mode.hdisplay + lower(registers[horizontal_porches]);
    mode.hsync_end = mode.hsync_start + lower(registers[sync_widths]);
    mode.htotal = mode.hsync_end + upper(registers[horizontal_porches]);
    mode.vdisplay = upper(registers[display_size]);
    mode.vsync_start = mode.vdisplay + lower(registers[vertical_porches]);
    mode.vsync_end = mode.vsync_start + upper(registers[sync_widths]);
    mode.vtotal = mode.vsync_end + upper(registers[vertical_porches]);
    mode.flags = (registers[control] & hsync_low ? DRM_MODE_FLAG_NHSYNC : DRM_MODE_FLAG_PHSYNC) |
                 (registers[control] & vsync_low ? DRM_MODE_FLAG_NVSYNC : DRM_MODE_FLAG_PVSYNC);
    return mode;
}

void Lcdif::reset()
{
    registers.wipe();
    registers.set(control, software_reset);
    layer_ = {};
}

void Lcdif::update_outputs()
{
    interrupt.set(registers[interrupt_status] & registers[interrupt_enable]);

    const bool clocked = pixel_clock_ && pixel_clock_->on() && pixel_clock_->rate();
    if (!clocked || !(registers[display_parameters] & switched_on)) {
        frame_timer_.cancel();
    } else if (!frame_timer_.pending()) {
        const drm_display_mode timing = mode();
        frame_timer_.start(Duration{1s} * timing.htotal * timing.vtotal / pixel_clock_->rate());
    }
}

void Lcdif::end_frame()
{
    if (stalled())
        return update_outputs();
    const u32 wanted = registers[layer_control];
    if (wanted & shadow_load && !latch_stuck) {
        layer_ = {
            .on = (wanted & switched_on) != 0,
            .format_code = wanted & ~(switched_on | shadow_load),
            .width = lower(registers[layer_size]),
            .height = upper(registers[layer_size]),
            .pitch = lower(registers[layer_pitch]),
            // The high word holds the address's bits 35 to 32.
            .address = u64{bits(registers[layer_address_high], 3, 0)} << 32 | registers[layer_address_low],
        };
        registers.set_bits(layer_control, shadow_load, false);
    }
    registers.set_bits(interrupt_status, vblank);
    update_outputs();
}

} // namespace vestrel::sim
