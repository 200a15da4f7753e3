// A stand-in for the DesignWare DSI library: one panel, and commands that only write. The controller's
// registers are of our own design.
#include "platform/include/outside/dw_mipi_dsi.h"

#include "platform/include/drm/atomic.h"
#include "platform/include/drm/panel.h"
#include "platform/include/list.h"

namespace vestrel::kernel {

// Links a DSI host, to which one panel attaches, with a DRM bridge that drives the video link to
// it. Attaching the panel creates its bridge and only then publishes this one, so attach_bridge
// has a panel bridge to pass on to. The link goes from off to commands in pre_enable, on to video
// in enable, and back to off in post_disable. The platform's glue supplies the register window and
// the PHY operations.
struct dw_mipi_dsi : drm_bridge {
    mipi_dsi_host host;
    const dw_mipi_dsi_plat_data* glue;
    mipi_dsi_device* peripheral;
    BridgeRef panel_bridge;
};

namespace {

constexpr Register link_state{0x00}, lanes{0x04}, lane_mbps{0x08}, switching_times{0x0c}, escape_mhz{0x10};
/// A packet's payload is written a byte at a time, and then its header, which sends it.
constexpr Register payload{0x20}, header{0x24};
// The type fills bits 5 to 0 and the channel bits 7 and 6, so type 0x15 on channel 1 gives 0x55.
constexpr Field packet_type{5, 0}, packet_channel{7, 6};

enum LinkState : u32 { link_off, link_commands, link_video };

dw_mipi_dsi& own(drm_bridge& bridge)
{
    return static_cast<dw_mipi_dsi&>(bridge);
}

// The host is a member of dw_mipi_dsi, not a base class, so the way back goes through the member's
// offset.
dw_mipi_dsi& own(mipi_dsi_host& host)
{
    return container_of(host, &dw_mipi_dsi::host);
}

// The lane rate and the PHY's init can both fail, and they come before any write to the
// controller. The PHY is powered before the link that runs over it is set up.
Result<> start_link(const dw_mipi_dsi& dsi, const drm_display_mode& mode)
{
    const dw_mipi_dsi_phy_ops& phy = *dsi.glue->phy_ops;
    const mipi_dsi_device& panel = *dsi.peripheral;
    void* glue = dsi.glue->priv_data;

    const u32 mbps = TRY(phy.get_lane_mbps(glue, mode, panel.mode_flags, panel.lanes, panel.format));
    TRY(phy.init(glue));
    phy.power_on(glue);
    const RegisterWrite link[] = {
        {lanes, panel.lanes},
        {lane_mbps, mbps},
        {switching_times, std::bit_cast<u32>(phy.get_timing(glue, mbps))},
        {escape_mhz, phy.get_esc_clk_rate(glue)},
        {link_state, link_commands},
    };
    dsi.glue->base.write(link);
    return {};
}

void pre_enable(drm_bridge& bridge, drm_atomic_state& update)
{
    const drm_crtc_state& crtc = *drm_atomic_get_new_crtc_state_for_encoder(update, *bridge.encoder);
    // This callback returns nothing, so a failure is only logged. enable then looks at the link
    // state for itself.
    if (const auto started = start_link(own(bridge), crtc.adjusted_mode); !started)
        dev_err(*own(bridge).host.dev, "the link did not start: %d\n", errno_of(started.error()));
}

void enable(drm_bridge& bridge, drm_atomic_state&)
{
    const Mmio registers = own(bridge).glue->base;
    // Switches to video only from the command state, so a link that is off is not pushed into
    // video.
    if (registers.read(link_state) == link_commands)
        registers.write(link_state, link_video);
}

void post_disable(drm_bridge& bridge, drm_atomic_state&)
{
    const dw_mipi_dsi_plat_data& glue = *own(bridge).glue;
    // The link goes off while its PHY still has power.
    glue.base.write(link_state, link_off);
    glue.phy_ops->power_off(glue.priv_data);
}

Result<> attach_bridge(drm_bridge& bridge, drm_encoder& encoder, u32 flags)
{
    return drm_bridge_attach(encoder, *own(bridge).panel_bridge, &bridge, flags);
}

constexpr drm_bridge_funcs bridge_funcs{
    .attach = attach_bridge,
    .atomic_pre_enable = pre_enable,
    .atomic_enable = enable,
    .atomic_post_disable = post_disable,
};

Result<> attach_peripheral(mipi_dsi_host& host, mipi_dsi_device& peripheral)
{
    dw_mipi_dsi& dsi = own(host);
    // There is room for one panel; a second gets ebusy until the first is detached.
    if (dsi.peripheral)
        return Error::ebusy;
    if (peripheral.lanes > dsi.glue->max_data_lanes)
        return Error::einval;

    BridgeRef panel_bridge = TRY(drm_panel_bridge_create(TRY(of_drm_find_panel(peripheral.of_node))));
    TRY(dsi.glue->host_ops->attach(dsi.glue->priv_data, peripheral));

    // The panel is prepared with commands, so the link has to be up by then.
    panel_bridge->pre_enable_prev_first = true;
    // The instance is changed only after every step that can fail, so after an error here the host
    // still counts as free and attaching can be tried again.
    dsi.panel_bridge = std::move(panel_bridge);
    dsi.peripheral = &peripheral;
    drm_bridge_add(dsi);
    return {};
}

Result<> detach_peripheral(mipi_dsi_host& host, mipi_dsi_device& peripheral)
{
    dw_mipi_dsi& dsi = own(host);
    if (dsi.peripheral == &peripheral) {
        drm_bridge_remove(dsi);
        dsi.panel_bridge.reset();
        dsi.peripheral = nullptr;
    }
    return dsi.glue->host_ops->detach(dsi.glue->priv_data, peripheral);
}

Result<size_t> transfer(mipi_dsi_host& host, const mipi_dsi_msg& message)
{
    const Mmio registers = own(host).glue->base;
    // Reading from the panel is not supported, so a message with a receive buffer is refused
    // before anything is sent.
    if (!message.rx.empty())
        return Error::eopnotsupp;
    // Commands pass in both the command and the video state. With the link off they give eio.
    if (registers.read(link_state) == link_off)
        return Error::eio;

    for (const u8 byte : message.tx)
        registers.write(payload, byte);
    registers.write(header, packet_type(message.type) | packet_channel(message.channel));
    return message.tx.size();
}

constexpr mipi_dsi_host_ops host_ops{
    .attach = attach_peripheral, .detach = detach_peripheral, .transfer = transfer};

} // namespace

Result<dw_mipi_dsi*> dw_mipi_dsi_probe(platform_device& dev, const dw_mipi_dsi_plat_data& glue)
{
    dw_mipi_dsi* dsi = TRY(devm_drm_bridge_alloc<dw_mipi_dsi>(dev, bridge_funcs));
    dsi->of_node = dev.of_node;
    dsi->glue = &glue;
    dsi->host.dev = &dev;
    dsi->host.ops = &host_ops;
    // Registering the host comes last, because a panel may attach as soon as it exists, and
    // attach_peripheral needs the glue.
    TRY(mipi_dsi_host_register(dsi->host));
    return dsi;
}

void dw_mipi_dsi_remove(dw_mipi_dsi& dsi)
{
    mipi_dsi_host_unregister(dsi.host);
}

MODULE(.description = "Stand-in for the DesignWare MIPI DSI library");

} // namespace vestrel::kernel
