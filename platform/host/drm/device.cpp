// The life of a display device, and the machine's list of those that are registered.
#include <cstdarg>
#include <ostream>

#include "platform/host/drm/core.h"
#include "platform/host/log.h"

namespace vestrel::kernel {

namespace {

const char* name_of(ConnectorStatus status)
{
    switch (status) {
    case ConnectorStatus::connected:
        return "connected";
    case ConnectorStatus::disconnected:
        return "disconnected";
    case ConnectorStatus::unknown:
        break;
    }
    return "not detectable";
}

void describe_plane(std::ostream& out, const drm_plane_state& state)
{
    // The plane must have a framebuffer; describe_connector passes only planes that are on a CRTC.
    const drm_framebuffer& fb = *state.fb;
    // The format code holds its first letter in the lowest byte, so on a little-endian machine its
    // four bytes read as text, such as "XR24".
    const std::string_view format{reinterpret_cast<const char*>(&fb.format->format), sizeof(u32)};
    out << "    " << state.plane->name << ": " << format << ' ' << fb.width << 'x' << fb.height << ", shown "
        << state.crtc_w << 'x' << state.crtc_h << " at " << state.crtc_x << ',' << state.crtc_y << '\n';
}

void describe_connector(std::ostream& out, const drm_connector& connector)
{
    out << "  " << connector.name << ": " << name_of(connector.status);
    // A connector without a state is listed as off, like one without a CRTC or with an inactive
    // one.
    const drm_crtc* crtc = connector.state ? connector.state->crtc : nullptr;
    if (!crtc || !crtc->state->active) {
        out << ", off\n";
        return;
    }
    out << ", " << crtc->name << ", " << crtc->state->mode << '\n';
    for (const drm_plane* plane : connector.dev->core->planes) {
        if (plane->state->crtc == crtc)
            describe_plane(out, *plane->state);
    }
}

// The one list of registered devices, reached through host::service. It holds plain pointers and
// no references, so a device has to leave it before it is freed; drm_dev_put sees to that.
struct DisplayDevices : host::Service {
    void describe(std::ostream& out) const override
    {
        for (const drm_device* drm : registered) {
            out << "display " << drm->driver->name << " on " << dev_name(*drm->dev) << '\n';
            for (const drm_connector* connector : drm->core->connectors)
                describe_connector(out, *connector);
        }
    }

    std::vector<drm_device*> registered;
};

std::string description_of(const drm_device& drm)
{
    return host::format("the display device of %s", dev_name(*drm.dev));
}

/// Destroying one object may take others with it, so the list is looked at afresh each time.
template <class Object>
void destroy_all(const std::vector<Object*>& objects)
{
    // The parameter refers to the device's own list, which shrinks as each destroy callback leads
    // to delist.
    while (!objects.empty()) {
        Object* object = objects.back();
        object->funcs->destroy(*object);
        // Only the address is compared, as the object may be gone by now. If it is still listed,
        // the loop would never end, hence the panic.
        if (!objects.empty() && objects.back() == object)
            host::panic("destroying %s did not clean it up", object->name);
    }
}

void log_error(const device* origin, const char* format, va_list arguments)
{
    // The message is formatted first and passed as an argument, so a percent sign in it is not
    // read as a conversion.
    dev_printk(LogLevel::error, origin, "[drm] *ERROR* %s", host::vformat(format, arguments).c_str());
}

} // namespace

Result<DrmRef> drm_dev_alloc(const drm_driver& driver, device& parent)
{
    TRY(host::fault_point("drm_dev_alloc", Error::enomem, driver.name));
    auto drm = std::make_unique<drm_device>();
    drm->dev = &parent;
    drm->driver = &driver;
    // The core starts with a count of 1, which belongs to the DrmRef returned below. drm_dev_put
    // frees both allocations.
    drm->core = std::make_unique<drm_device_private>().release();
    drm->core->parent = get_device(parent);
    host::taken(description_of(*drm));
    return DrmRef{drm.release()};
}

DrmRef host::drm_dev_get(drm_device& drm)
{
    // The new DrmRef gives up one reference through drm_dev_put, so the count has to rise first.
    ++drm.core->references;
    return DrmRef{&drm};
}

void drm_dev_put(drm_device* drm)
{
    // From 2 the count falls to 1 and the device lives on. At 1 this is the last reference, and
    // the teardown below runs with the count still at 1.
    if (drm->core->references > 1) {
        --drm->core->references;
        return;
    }
    // Unregistering here keeps the list of devices from holding a pointer to freed memory.
    if (drm->registered) {
        host::violation("%s was dropped while it was registered", description_of(*drm).c_str());
        drm_dev_unregister(*drm);
    }
    // The order matters: destroying the objects needs the core, the vblank check reads it, and the
    // description needs the parent device that the core holds.
    drm_mode_config_cleanup(*drm);
    host::check_vblanks_released(*drm);
    host::given_back(description_of(*drm));

    // Locals are destroyed in reverse order, so the core and its device references go first and
    // the drm_device last.
    const std::unique_ptr<drm_device> last{drm};
    const std::unique_ptr<drm_device_private> core{drm->core};
}

Result<> drm_dev_register(drm_device& drm)
{
    TRY(host::fault_point("drm_dev_register", Error::enomem, drm.driver->name));
    drm.registered = true;
    host::service<DisplayDevices>().registered.push_back(&drm);
    const drm_driver& driver = *drm.driver;
    dev_info(*drm.dev, "[drm] Initialized %s %d.%d.%d\n", driver.name, driver.major, driver.minor,
             driver.patchlevel);
    return {};
}

void drm_dev_unregister(drm_device& drm)
{
    // refresh_client holds this lock throughout and tests has_client under it. Taking it here
    // waits for a refresh in progress, and any later one finds no client and returns.
    const MutexGuard client_still = mutex_lock(drm.core->client_lock);
    drm.registered = false;
    drm.core->has_client = false;
    std::erase(host::service<DisplayDevices>().registered, &drm);
}

std::vector<host::Display> host::Display::all()
{
    std::vector<Display> displays;
    for (drm_device* drm : service<DisplayDevices>().registered)
        displays.emplace_back(*drm);
    return displays;
}

device& drm_dev_dma_dev(const drm_device& drm)
{
    // Without a device set by drm_dev_set_dma_dev, the parent does the DMA.
    return drm.core->dma_device ? *drm.core->dma_device : *drm.dev;
}

void drm_dev_set_dma_dev(drm_device& drm, device& dev)
{
    drm.core->dma_device = get_device(dev);
}

Result<> drmm_mode_config_init(drm_device& drm)
{
    TRY(host::fault_point("drmm_mode_config_init", Error::enomem, drm.driver->name));
    // This also zeroes num_crtc, so it has to come before any CRTC is created.
    drm.mode_config = {};
    return {};
}

void drm_mode_config_cleanup(drm_device& drm)
{
    drm_device_private& core = *drm.core;
    // Objects go before those they point to: connectors list encoders, and CRTCs name their
    // primary and cursor planes. The framebuffers held back for the hardware are released last.
    destroy_all(core.connectors);
    destroy_all(core.encoders);
    destroy_all(core.crtcs);
    destroy_all(core.planes);
    core.retiring.clear();
}

void drm_mode_config_reset(drm_device& drm)
{
    // A reset that finds no memory reports nothing and leaves the state null; ensure_states in
    // display.cpp makes up for it.
    for (drm_plane* plane : drm.core->planes)
        plane->funcs->reset(*plane);
    for (drm_crtc* crtc : drm.core->crtcs)
        crtc->funcs->reset(*crtc);
    for (drm_connector* connector : drm.core->connectors)
        connector->funcs->reset(*connector);
}

std::span<drm_plane* const> drm_planes(const drm_device& drm)
{
    // The span looks into the live list, so creating or cleaning up a plane may invalidate it. The
    // same holds for the encoders and connectors below.
    return drm.core->planes;
}

std::span<drm_encoder* const> drm_encoders(const drm_device& drm)
{
    return drm.core->encoders;
}

std::span<drm_connector* const> drm_connectors(const drm_device& drm)
{
    return drm.core->connectors;
}

void drm_err(const drm_device& drm, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    log_error(drm.dev, format, arguments);
    va_end(arguments);
}

void drm_error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // For messages with no device at hand: the origin is null.
    log_error(nullptr, format, arguments);
    va_end(arguments);
}

} // namespace vestrel::kernel
