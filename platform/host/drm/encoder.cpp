// Encoders: their creation, the CRTCs that the devicetree gives them, and their say in a mode.
#include "platform/include/drm/encoder.h"

#include "platform/host/drm/core.h"

namespace vestrel::kernel {

namespace {

// Enters encoders on a device's list, works out which CRTCs may drive them, and asks them about
// modes. Connectors hold the links to their encoders, so finding an encoder's connectors means
// searching the device's connector list. Cleanup cuts those links, takes the encoder off the list
// and lets its bridges go. A mode is put to the encoder first and then to its chain of bridges.
constexpr drm_encoder_funcs simple_encoder_funcs{.destroy = drm_encoder_cleanup};

const char* name_of(EncoderType type)
{
    // The type's value is the index, so these stand in the order of EncoderType.
    constexpr const char* names[] = {"None", "TMDS", "LVDS", "TV", "DSI"};
    return names[static_cast<size_t>(type)];
}

} // namespace

Result<> drm_encoder_init(drm_device& drm, drm_encoder& encoder, const drm_encoder_funcs& funcs,
                          EncoderType type)
{
    // Comes before the first write, so a failure here leaves the encoder untouched and off the
    // list.
    TRY(host::fault_point("drm_encoder_init", Error::enomem, name_of(type)));
    encoder.funcs = &funcs;
    encoder.encoder_type = type;
    host::enlist(drm, drm.core->encoders, encoder, name_of(type), nullptr);
    return {};
}

Result<> drm_simple_encoder_init(drm_device& drm, drm_encoder& encoder, EncoderType type)
{
    return drm_encoder_init(drm, encoder, simple_encoder_funcs, type);
}

void drm_encoder_cleanup(drm_encoder& encoder)
{
    if (!encoder.dev)
        return;
    if (encoder.crtc)
        host::violation("%s was cleaned up before it was switched off", encoder.name);

    // Must come before the loop below, since connectors_of finds the connectors through the very
    // links that the loop erases.
    host::sever_connectors(encoder);
    for (drm_connector* connector : encoder.dev->core->connectors)
        std::erase(connector->core->encoders, &encoder);
    host::delist(encoder.dev->core->encoders, encoder);
    host::detach_bridges(encoder, encoder.first_bridge);
}

u32 drm_of_crtc_port_mask(const drm_device& drm, const device_node* port)
{
    for (const drm_crtc* crtc : drm.core->crtcs) {
        // The test for null matters: a CRTC without a port would otherwise match a node without
        // one.
        if (port && crtc->port.get() == port)
            return crtc->mask();
    }
    return 0;
}

u32 drm_of_find_possible_crtcs(const drm_device& drm, const device_node* node)
{
    // Masks of 0x1 and 0x4 from two endpoints give 0x5. An endpoint that leads to no known CRTC
    // adds nothing, so 0 means that none was found.
    u32 mask = 0;
    for (const device_node* endpoint : of_graph_endpoints(node))
        mask |= drm_of_crtc_port_mask(drm, of_graph_get_remote_port(endpoint).get());
    return mask;
}

std::vector<drm_connector*> host::connectors_of(const drm_encoder& encoder)
{
    std::vector<drm_connector*> connectors;
    for (drm_connector* connector : encoder.dev->core->connectors) {
        if (std::ranges::count(connector->core->encoders, &encoder))
            connectors.push_back(connector);
    }
    return connectors;
}

void host::sever_connectors(const drm_encoder& encoder)
{
    for (drm_connector* connector : connectors_of(encoder)) {
        set_hpd(*connector, false);
        connector->core->severed = true;
        connector->ddc = nullptr;
    }
}

drm_mode_status host::validate_on_encoder(drm_encoder& encoder, const drm_display_info& info,
                                          const drm_display_mode& mode)
{
    drm_mode_status status = MODE_OK;
    if (encoder.helper_private && encoder.helper_private->mode_valid)
        status = encoder.helper_private->mode_valid(encoder, mode);
    // The first refusal stands: once the status is not MODE_OK, no later bridge is asked.
    for (drm_bridge* bridge : chain_of(encoder)) {
        if (status == MODE_OK && bridge->funcs->mode_valid)
            status = bridge->funcs->mode_valid(*bridge, info, mode);
    }
    return status;
}

} // namespace vestrel::kernel
