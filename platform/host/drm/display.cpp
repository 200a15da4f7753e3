// Gathering atomic updates, and the other things that a client does with a display device.
#include "platform/host/drm/display.h"

#include <memory>
#include <ostream>
#include <stdexcept>

#include "platform/host/drm/atomic_state.h"

namespace vestrel::kernel::host {

namespace {

/// A reset reports no failure, so an object may have been left without a state.
template <class Object>
Result<> ensure_states(const std::vector<Object*>& objects)
{
    // Existing states are left alone; only a missing one is built. If the second attempt fails
    // too, the update ends with enomem before any step has run.
    for (Object* object : objects) {
        if (!object->state)
            object->funcs->reset(*object);
        if (!object->state)
            return Error::enomem;
    }
    return {};
}

void take_off_crtc(drm_plane_state& state)
{
    // The two are cleared together, so that no plane is left with a framebuffer and no CRTC, or
    // the reverse.
    state.crtc = nullptr;
    set_framebuffer(state, nullptr);
}

Result<> clear_connectors(drm_atomic_state& state, const drm_crtc& crtc)
{
    for (drm_connector* connector : state.dev.core->connectors) {
        // The outcome is looked at before anything is included, so connectors on other CRTCs are
        // not drawn into the update.
        if (state.outcome(*connector).crtc == &crtc)
            TRY(state.include(*connector))->crtc = nullptr;
    }
    return {};
}

/// Lays the planes out one after another, and returns where the last one ends.
u64 lay_out(drm_mode_fb_cmd& command, const drm_format_info& format, u32 first_pitch, u64 offset)
{
    // Take NV12 at 1920x1080 with a first pitch of 2048. The first plane starts at 0 and takes
    // 2048 * 1080 bytes, so the second starts at 2211840. Its pitch is 2048 * 2 / (1 * 2) = 2048,
    // above the 1920 bytes it needs, and its 540 lines end at 3317760.
    for (size_t plane = 0; plane < format.num_planes; ++plane) {
        const PlaneSize size = plane_size(format, plane, command.width, command.height);
        const u64 in_proportion = plane ? first_pitch * format.cpp[plane] / (format.cpp[0] * format.hsub) : 0;
        // The larger value wins, so a proportional pitch that was rounded down cannot fall below a
        // full line.
        command.pitches[plane] =
            plane ? static_cast<u32>(std::max(in_proportion, size.line_bytes)) : first_pitch;
        command.offsets[plane] = static_cast<u32>(offset);
        offset += command.pitches[plane] * size.lines;
    }
    return offset;
}

} // namespace

template <class Object, class Change>
Commit& Commit::add_step(Object& object, Change change)
{
    // Nothing happens until run() calls the step. The object is held by reference and must outlive
    // the Commit, while the change is copied in. An error from include ends the run.
    steps_.emplace_back([&object, change](drm_atomic_state& state) -> Result<> {
        change(*TRY(state.include(object)));
        return {};
    });
    return *this;
}

Commit& Commit::edit(drm_plane& plane, std::function<void(drm_plane_state&)> change)
{
    return add_step(plane, std::move(change));
}

Commit& Commit::edit(drm_crtc& crtc, std::function<void(drm_crtc_state&)> change)
{
    return add_step(crtc, std::move(change));
}

Commit& Commit::edit(drm_connector& connector, std::function<void(drm_connector_state&)> change)
{
    return add_step(connector, std::move(change));
}

Commit& Commit::light(drm_crtc& crtc, drm_connector& connector, const drm_display_mode& mode)
{
    // This has to come first: it takes every connector off the CRTC, and after the next step that
    // would include the new one.
    steps_.emplace_back([&crtc](drm_atomic_state& state) { return clear_connectors(state, crtc); });
    edit(connector, [&crtc](drm_connector_state& state) { state.crtc = &crtc; });
    // The mode is captured by value, so the caller's copy may go before the commit runs.
    return edit(crtc, [mode](drm_crtc_state& state) {
        state.enable = state.active = true;
        state.mode = mode;
    });
}

Commit& Commit::turn_off(drm_crtc& crtc)
{
    // The planes and connectors are looked up when the step runs, so it catches what is on the
    // CRTC then, not what was there when turn_off was called.
    steps_.emplace_back([&crtc](drm_atomic_state& state) -> Result<> {
        for (drm_plane* plane : state.dev.core->planes) {
            if (state.outcome(*plane).crtc == &crtc)
                take_off_crtc(*TRY(state.include(*plane)));
        }
        return clear_connectors(state, crtc);
    });
    return edit(crtc, [](drm_crtc_state& state) {
        state.enable = state.active = false;
        state.mode = {};
    });
}

Commit& Commit::show(drm_plane& plane, drm_crtc& crtc, drm_framebuffer& fb, drm_rect destination,
                     std::optional<drm_rect> source)
{
    // The step owns a reference, so the framebuffer lives as long as the Commit does, even if that
    // is kept and run later. Copies of the step share this one reference.
    const auto held = std::make_shared<FramebufferRef>(drm_framebuffer_get(&fb));
    return edit(plane, [&crtc, held, destination, source](drm_plane_state& state) {
        state.crtc = &crtc;
        // This precedes the size fields, which read state.fb when no source is given.
        set_framebuffer(state, held->get());
        state.crtc_x = destination.x1;
        state.crtc_y = destination.y1;
        state.crtc_w = destination.width();
        state.crtc_h = destination.height();
        state.src_x = source ? source->x1 : 0;
        state.src_y = source ? source->y1 : 0;
        // Source coordinates are in 16.16 fixed point: a width of 1920 becomes 1920 << 16 =
        // 125829120. Without a source the whole framebuffer is shown, scaled to the destination if
        // the sizes differ.
        state.src_w = source ? source->width() : state.fb->width << 16;
        state.src_h = source ? source->height() : state.fb->height << 16;
    });
}

Commit& Commit::hide(drm_plane& plane)
{
    return edit(plane, take_off_crtc);
}

Commit& Commit::without_modeset()
{
    // Holds for the whole Commit, wherever in the chain it is called, because run() reads it only
    // after all the steps.
    allow_modeset_ = false;
    return *this;
}

Result<> Commit::check()
{
    return run(std::nullopt);
}

Result<> Commit::apply()
{
    return run(CommitMode::blocking);
}

Result<> Commit::start()
{
    return run(CommitMode::nonblocking);
}

// Each run builds a new atomic state and replays the steps on it, so one Commit can be checked
// first and applied later. Until atomic_commit is called, an error returns without anything having
// been committed.
Result<> Commit::run(std::optional<CommitMode> mode)
{
    // An empty update succeeds without taking the lock or building missing states.
    if (steps_.empty())
        return {};
    // Held to the end, so the states cannot change between the check and the commit. The caller
    // must not hold it already.
    const MutexGuard guard = mutex_lock(drm_.core->modeset_lock);
    TRY(ensure_states(drm_.core->planes));
    TRY(ensure_states(drm_.core->crtcs));
    TRY(ensure_states(drm_.core->connectors));

    drm_atomic_state state{drm_};
    // Steps run in the order they were added and share one atomic state, so a later change to the
    // same field wins.
    for (const auto& step : steps_)
        TRY(step(state));
    TRY(check_state(state));
    // This waits for check_state, because a check may itself ask for a modeset, as
    // drm_atomic_helper_connector_tv_check does for a new television standard.
    for (const auto& change : state.crtcs()) {
        if (change.new_state->needs_modeset() && !allow_modeset_)
            return Error::einval;
    }
    // No mode means a check only, which ends here with success.
    return mode ? drm_.mode_config.funcs->atomic_commit(drm_, state, *mode) : Result<>{};
}

std::ostream& operator<<(std::ostream& out, const EventStamp& stamp)
{
    // To the nanosecond, as they are compared: two stamps that differ must not print alike.
    const auto nanoseconds = static_cast<long long>(stamp.time.count());
    // The fraction is padded to nine digits: 1000000005 ns prints as "1.000000005 s".
    return out << "vblank " << stamp.vblank << " at "
               << format("%lld.%09lld s", nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000);
}

drm_crtc& Display::crtc(size_t index) const
{
    // An index past the end throws std::out_of_range, here and in the two lookups below.
    return *drm_->core->crtcs.at(index);
}

drm_plane& Display::plane(size_t index) const
{
    return *drm_->core->planes.at(index);
}

drm_connector& Display::connector(size_t index) const
{
    return *drm_->core->connectors.at(index);
}

drm_connector& Display::connector(ConnectorType type) const
{
    const auto& connectors = drm_->core->connectors;
    // If no connector has this type, the distance equals the size of the list, and the lookup by
    // index throws.
    return connector(std::ranges::find(connectors, type, &drm_connector::connector_type) -
                     connectors.begin());
}

std::vector<drm_crtc*> Display::active_crtcs() const
{
    // This is a copy, so the filter leaves the device's own list alone.
    std::vector<drm_crtc*> active = drm_->core->crtcs;
    std::erase_if(active, [](const drm_crtc* crtc) { return !crtc->state || !crtc->state->active; });
    return active;
}

std::vector<drm_display_mode> Display::modes(drm_connector& connector) const
{
    const MutexGuard guard = mutex_lock(drm_->core->modeset_lock);
    // The probe rewrites the connector's list, so it runs under the lock, and the caller gets a
    // copy that later probes do not touch.
    connector.funcs->fill_modes(connector);
    return connector.core->modes;
}

drm_mode_status Display::validate(drm_connector& connector, const drm_display_mode& mode) const
{
    const MutexGuard guard = mutex_lock(drm_->core->modeset_lock);
    return validate_on_connector(connector, mode);
}

Result<FramebufferRef> Display::framebuffer(const FramebufferDescription& description) const
{
    const drm_format_info* format = drm_format_lookup(description.format);
    // A width of 0 would make the default pitch 0, and the line count below divides by the pitch.
    if (!format || !description.width)
        return Error::einval;
    drm_mode_fb_cmd command{description.width, description.height, description.format, description.modifier};

    // A compressed picture gets the room of one with 16 bits a pixel.
    const u32 bytes = format->cpp[0] ? format->cpp[0] : 2;
    const u32 tight_pitch = description.pitch.value_or(description.width * bytes);
    // The first layout serves to find the size. It counts from the start of the buffer, so it
    // includes the offset.
    const u64 size = lay_out(command, *format, tight_pitch, description.offset);

    GemRef buffer;
    if (description.address) {
        // The address is that of the buffer, not of the picture: the offset is applied on top of
        // it.
        buffer = TRY(drm_->driver->gem_prime_import_sg_table(*drm_, {{{*description.address, size}}}));
    } else {
        // Twice the lines that the chroma and the offset need leave room for whatever pitch comes back.
        const u32 lines = static_cast<u32>(div_round_up<u64>(size, tight_pitch));
        // For NV12 at 1920x1080 the size is 3110400 bytes, or 1620 lines of 1920, so the height
        // asked for is 2 * 1620 - 1080 = 2160. For XR24 without an offset, lines equals the height
        // and nothing is added.
        drm_mode_create_dumb dumb{div_round_up(tight_pitch, bytes), 2 * lines - description.height,
                                  bytes * 8};
        buffer = TRY(drm_->driver->dumb_create(*drm_, dumb));
        // The driver may have chosen a wider pitch, so pitches and offsets are worked out again. A
        // pitch given by the caller still takes precedence.
        lay_out(command, *format, description.pitch.value_or(dumb.pitch), description.offset);
    }
    // All planes lie in the one buffer and differ only by their offsets.
    command.objects.fill(buffer.get());
    return drm_framebuffer_create(*drm_, command);
}

Result<> Display::set_mode(drm_connector& connector, const drm_display_mode& mode, drm_framebuffer* fb) const
{
    // A connector that already has a CRTC keeps it. Otherwise the first one in the list that its
    // encoders can drive is taken, whether or not it is in use.
    drm_crtc* crtc = connector.state ? connector.state->crtc : nullptr;
    for (drm_crtc* candidate : drm_->core->crtcs) {
        if (!crtc && (possible_crtcs(connector) & candidate->mask()))
            crtc = candidate;
    }
    if (!crtc)
        return Error::einval;
    // Without a framebuffer, one of the mode's size is made. This reference lasts only until the
    // function returns.
    const FramebufferRef shown =
        fb ? drm_framebuffer_get(fb) : TRY(framebuffer({mode.hdisplay, mode.vdisplay}));
    return crtc->funcs->set_config({crtc, &mode, &connector, shown.get()});
}

Result<> Display::turn_off(drm_crtc& crtc) const
{
    // The mode is left null, which drm_atomic_helper_set_config takes as a request to switch off.
    return crtc.funcs->set_config({&crtc});
}

Result<> Display::update_plane(drm_plane& plane, drm_crtc& crtc, drm_framebuffer& fb,
                               const Placement& placement) const
{
    return plane.funcs->update_plane(plane, crtc, fb, placement);
}

Result<> Display::disable_plane(drm_plane& plane) const
{
    return plane.funcs->disable_plane(plane);
}

Result<> Display::flip(drm_crtc& crtc, drm_framebuffer& fb) const
{
    return crtc.funcs->page_flip(crtc, fb);
}

Result<> Display::wait_for_flips() const
{
    // wait_for_events expects the caller to hold this lock, so no other commit can begin during
    // the wait.
    const MutexGuard guard = mutex_lock(drm_->core->modeset_lock);
    return wait_for_events(*drm_);
}

Result<> Display::wait_for_vblanks(drm_crtc& crtc, u64 count) const
{
    // The qualifier is needed: inside the class, the plain name would find this member function
    // instead.
    return host::wait_for_vblanks(crtc, count);
}

void Display::before_crtc_disables(std::function<void()> step) const
{
    drm_->core->before_crtc_disables = std::move(step);
}

void Display::around_planes(std::function<void()> before_begins, std::function<void()> after_flushes) const
{
    drm_->core->before_begins = std::move(before_begins);
    drm_->core->after_flushes = std::move(after_flushes);
}

void Display::before_flush(std::function<void()> step) const
{
    drm_->core->before_flush = std::move(step);
}

void Display::in_vblank_handler(std::function<void()> step) const
{
    drm_->core->in_vblank_handler = std::move(step);
}

u64 Display::events_sent(const drm_crtc& crtc) const
{
    // Events are never removed from the list, so this counts from the creation of the device.
    return std::ranges::count_if(drm_->core->events, [&](const drm_pending_vblank_event& event) {
        return event.sent && event.crtc_index == crtc.index;
    });
}

std::vector<std::optional<EventStamp>> Display::events(const drm_crtc& crtc) const
{
    std::vector<std::optional<EventStamp>> stamps;
    for (const drm_pending_vblank_event& event : drm_->core->events) {
        if (event.crtc_index == crtc.index)
            stamps.push_back(event.sent ? std::optional{event.stamp} : std::nullopt);
    }
    return stamps;
}

std::optional<EventStamp> Display::latest_event(const drm_crtc& crtc) const
{
    const auto& events = drm_->core->events;
    // The search runs from the back to find the newest event. If that one has not been sent, the
    // result is empty, even when earlier ones were.
    const auto latest =
        std::ranges::find(events.rbegin(), events.rend(), crtc.index, &drm_pending_vblank_event::crtc_index);
    if (latest == events.rend() || !latest->sent)
        return std::nullopt;
    return latest->stamp;
}

u64 Display::vblanks(const drm_crtc& crtc) const
{
    // Throws std::out_of_range if no vblank state has been set up for this CRTC; the two functions
    // below do the same.
    return drm_->core->vblanks.at(crtc.index).count;
}

bool Display::vblank_on(const drm_crtc& crtc) const
{
    return drm_->core->vblanks.at(crtc.index).on;
}

int Display::vblank_references(const drm_crtc& crtc) const
{
    return drm_->core->vblanks.at(crtc.index).references;
}

u64 Display::hotplug_events() const
{
    return drm_->core->hotplug_events;
}

} // namespace vestrel::kernel::host
