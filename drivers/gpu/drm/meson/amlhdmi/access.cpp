// The two ways to the registers of TOP and of the DesignWare core: through ports, or mapped.
#include "drivers/gpu/drm/meson/amlhdmi/transmitter.h"

namespace vestrel::kernel::meson {
namespace {

/// An access through a port takes several steps, and the hard interrupt handlers make theirs too.
constinit spinlock reg_lock{"amlhdmi.reg_lock"};

/// A port needs the number twice.
void select(Mmio port, u32 reg)
{
    port.write(gx_port::address, gx_port::register_number(reg));
    port.write(gx_port::address, gx_port::register_number(reg));
}

u32 read_through(Mmio port, u32 reg)
{
    const auto lock = spin_lock_irqsave(reg_lock);
    select(port, reg);
    // Only the second read has the value.
    port.read(gx_port::data);
    return port.read(gx_port::data);
}

void write_through(Mmio port, u32 reg, u32 value)
{
    const auto lock = spin_lock_irqsave(reg_lock);
    select(port, reg);
    port.write(gx_port::data, value);
}

u32 dw_hdmi_top_read(Mmio hdmitx, Top reg)
{
    return read_through(hdmitx.at(gx_port::top), std::to_underlying(reg));
}

void dw_hdmi_top_write(Mmio hdmitx, Top reg, u32 value)
{
    write_through(hdmitx.at(gx_port::top), std::to_underlying(reg), value);
}

u32 dw_hdmi_dwc_read(Mmio hdmitx, u32 reg)
{
    return read_through(hdmitx.at(gx_port::core), reg);
}

void dw_hdmi_dwc_write(Mmio hdmitx, u32 reg, u32 value)
{
    write_through(hdmitx.at(gx_port::core), reg, value);
}

constexpr Register g12a_top_register(Top reg)
{
    return {g12a_top_offset + 4 * std::to_underlying(reg)};
}

u32 dw_hdmi_g12a_top_read(Mmio hdmitx, Top reg)
{
    return hdmitx.read(g12a_top_register(reg));
}

void dw_hdmi_g12a_top_write(Mmio hdmitx, Top reg, u32 value)
{
    hdmitx.write(g12a_top_register(reg), value);
}

u32 dw_hdmi_g12a_dwc_read(Mmio hdmitx, u32 reg)
{
    return hdmitx.read_byte(reg);
}

void dw_hdmi_g12a_dwc_write(Mmio hdmitx, u32 reg, u32 value)
{
    hdmitx.write_byte(reg, value);
}

} // namespace

constexpr Accessors gx_accessors{
    .top_read = dw_hdmi_top_read,
    .top_write = dw_hdmi_top_write,
    .dwc_read = dw_hdmi_dwc_read,
    .dwc_write = dw_hdmi_dwc_write,
};

constexpr Accessors g12a_accessors{
    .top_read = dw_hdmi_g12a_top_read,
    .top_write = dw_hdmi_g12a_top_write,
    .dwc_read = dw_hdmi_g12a_dwc_read,
    .dwc_write = dw_hdmi_g12a_dwc_write,
};

} // namespace vestrel::kernel::meson
