// Input devices and handlers, the handles that bind them, and the minor numbers of their nodes.
#include "platform/host/input/device.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

using host::host_side;
using host::InputDevice;

// Brings input devices and handlers together and tracks the handles that bind them. Devices and
// handlers each join their list and then go through the other one under the registry mutex, so a
// pair meets whichever side comes first. A handle is registered, opened, closed and unregistered
// in that order, and misuse is reported as a violation or panic. The device mutex guards opening
// and closing, while the event lock guards bindings and the grab. Destroying a device undoes its
// registration before giving up the reference.
constexpr u32 first_dynamic_minor = 256;
constexpr u32 minor_limit = 1024;

struct Registry : host::Service {
    void check_released() override
    {
        if (!handlers.empty())
            host::violation("an input handler is still registered");
        for (const u32 minor : minors)
            host::violation("the input minor %u is still taken", minor);
    }

    void describe(std::ostream& out) const override
    {
        for (const InputDevice* dev : devices)
            out << "input device " << dev_name(*dev) << ": " << (dev->name ? dev->name : "") << '\n';
    }

    /// Held while handlers connect and disconnect.
    kernel::mutex mutex{"input.registry_mutex"};
    // These are plain pointers, so a handler must outlive its registration.
    std::vector<const input_handler*> handlers;
    std::vector<InputDevice*> devices;
    std::set<u32> minors;
    // Counts up and is not lowered when a device goes, so names are not reused.
    u32 devices_made = 0;
};

Registry& registry()
{
    return host::service<Registry>();
}

bool matches(const input_device_id& id, const input_dev& dev)
{
    // A row without the flag matches any device. With it, every event type asked for must be
    // present: asking for bits 0110 of a device with 0010 leaves 0100, which is no match.
    return !(id.flags & INPUT_DEVICE_ID_MATCH_EVBIT) || (id.evbit[0] & ~dev.evbit[0]) == 0;
}

/// A handler that fails to connect leaves the device to the others.
void connect(const input_handler& handler, InputDevice& dev)
{
    // The first matching row is the one handed to the handler, so the order of its table matters.
    const auto id =
        std::ranges::find_if(handler.id_table, [&](const auto& row) { return matches(row, dev); });
    if (id == handler.id_table.end())
        return;
    const auto connected = handler.connect(handler, dev, *id);
    // Enodev is taken as the handler declining the device and is not logged.
    if (!connected && connected.error() != Error::enodev)
        dev_err(dev, "%s cannot connect: %d\n", handler.name, errno_of(connected.error()));
}

/// That handler's handles, or without one, all of them.
void disconnect(InputDevice& dev, const input_handler* handler)
{
    // Iterates over a copy, because unregistering a handle from within the handler's disconnect
    // erases it from the original vector.
    for (const auto& binding : std::vector{dev.bindings}) {
        if (!handler || binding.handle->handler == handler)
            binding.handle->handler->disconnect(*binding.handle);
    }
}

auto find_binding(input_handle& handle)
{
    // The caller must hold the event lock for as long as it uses the iterator.
    auto& bindings = host_side(*handle.dev).bindings;
    const auto found = std::ranges::find(bindings, &handle, &InputDevice::Binding::handle);
    if (found == bindings.end())
        host::panic("the input handle %s is used but not registered", handle.name);
    return found;
}

void set_open(input_handle& handle, bool open)
{
    const auto locked = spin_lock_irqsave(handle.dev->event_lock);
    // The exchange yields the former state, so opening an open handle or closing a closed one
    // shows up here.
    if (std::exchange(find_binding(handle)->open, open) == open)
        host::violation("the input handle %s is %s twice", handle.name, open ? "opened" : "closed");
}

std::optional<u32> first_free_minor(u32 first, u32 limit)
{
    // The limit itself is excluded. Nothing is reserved until the caller inserts the number.
    for (u32 minor = first; minor < limit; ++minor) {
        if (!registry().minors.contains(minor))
            return minor;
    }
    return std::nullopt;
}

} // namespace

const device_class input_class{"input"};

Result<> input_register_handler(const input_handler& handler)
{
    TRY(host::fault_point("input_register_handler", Error::eintr, handler.name));
    const auto locked = mutex_lock(registry().mutex);
    registry().handlers.push_back(&handler);
    // A device that fails to connect does not make the registration fail.
    for (InputDevice* dev : registry().devices)
        connect(handler, *dev);
    return {};
}

void input_unregister_handler(const input_handler& handler)
{
    const auto locked = mutex_lock(registry().mutex);
    // Handles are taken down while the handler is still listed, and the mutex keeps new devices
    // from connecting meanwhile.
    for (InputDevice* dev : registry().devices)
        disconnect(*dev, &handler);
    std::erase(registry().handlers, &handler);
}

Result<u32> input_get_new_minor(u32 first_legacy, u32 legacy_count, DynamicMinor dynamic)
{
    TRY(host::fault_point("input_get_new_minor", Error::enospc));
    // The handler's own range comes first. With a start of 64 and a count of 32, that is 64 to 95,
    // and when it is full, 256 to 1023 follow if dynamic minors are allowed.
    auto minor = first_free_minor(first_legacy, first_legacy + legacy_count);
    if (!minor && dynamic == DynamicMinor::allowed)
        minor = first_free_minor(first_dynamic_minor, minor_limit);
    if (!minor)
        return Error::enospc;
    registry().minors.insert(*minor);
    return *minor;
}

void input_free_minor(u32 minor)
{
    if (!registry().minors.erase(minor))
        host::violation("the input minor %u is freed but was not taken", minor);
}

Result<> input_register_handle(input_handle& handle)
{
    TRY(host::fault_point("input_register_handle", Error::eintr, handle.name));
    const auto locked = spin_lock_irqsave(handle.dev->event_lock);
    // A binding starts closed, so no events reach the handle before it is opened.
    host_side(*handle.dev).bindings.push_back({&handle});
    host::taken("an input handle");
    return {};
}

void input_unregister_handle(input_handle& handle)
{
    const auto locked = spin_lock_irqsave(handle.dev->event_lock);
    const auto binding = find_binding(handle);
    // An open handle is reported, but its binding is removed all the same.
    if (binding->open)
        host::violation("the input handle %s is unregistered while it is open", handle.name);
    host_side(*handle.dev).bindings.erase(binding);
    host::given_back("an input handle");
}

Result<> input_open_device(input_handle& handle)
{
    TRY(host::fault_point("input_open_device", Error::eio, handle.name));
    InputDevice& dev = host_side(*handle.dev);
    const auto locked = TRY(mutex_lock_interruptible(dev.mutex));
    // Checked under the mutex under which destruction clears the flag, so no handle can open once
    // destruction has passed that point.
    if (!dev.registered)
        return Error::enodev;
    // Runs before the count is raised: if it fails, there are still no users and the handle stays
    // closed, and the next attempt calls it again.
    if (dev.users == 0 && dev.on_open)
        TRY(dev.on_open());
    ++dev.users;
    set_open(handle, true);
    return {};
}

void input_close_device(input_handle& handle)
{
    InputDevice& dev = host_side(*handle.dev);
    const auto locked = mutex_lock(dev.mutex);
    // The grab goes first, or a closed handle would go on shutting out the others. This call and
    // the next each take the event lock themselves, so it must not be held here.
    input_release_device(handle);
    set_open(handle, false);
    // By now the handle is marked closed and gets no events, even if the callback reports some.
    if (--dev.users == 0 && dev.on_close)
        dev.on_close();
}

Result<> input_grab_device(input_handle& handle)
{
    TRY(host::fault_point("input_grab_device", Error::ebusy, handle.name));
    InputDevice& dev = host_side(*handle.dev);
    const auto locked = spin_lock_irqsave(dev.event_lock);
    // A second grab fails even for the handle that already has it.
    if (dev.grab)
        return Error::ebusy;
    dev.grab = &handle;
    return {};
}

void input_release_device(input_handle& handle)
{
    InputDevice& dev = host_side(*handle.dev);
    const auto locked = spin_lock_irqsave(dev.event_lock);
    // Does nothing for a handle without the grab, which lets closing call it unconditionally.
    if (dev.grab == &handle)
        dev.grab = nullptr;
}

namespace host {

Result<OwnedInputDevice> input_allocate_device()
{
    // The box gives up ownership here. From now on the release callback frees the memory, as the
    // full InputDevice that was allocated.
    InputDevice& dev = *TRY(make_box<InputDevice>()).release();
    dev.release = [](device& released) { kdelete(&static_cast<InputDevice&>(released)); };
    device_initialize(dev);
    dev_set_name(dev, "input%u", registry().devices_made++);
    // Without this, the SYN_REPORT that ends a packet would be filtered out and batches would wait
    // for the length limit.
    dev.enable(EV_SYN, SYN_REPORT);
    return OwnedInputDevice{&dev};
}

Result<> input_register_device(InputDevice& dev)
{
    TRY(fault_point("input_register_device", Error::enomem, dev_name(dev)));
    TRY(device_add(dev));
    // Must be set before the handlers connect, since one that opens the device while connecting
    // would get enodev.
    dev.registered = true;

    const auto locked = mutex_lock(registry().mutex);
    registry().devices.push_back(&dev);
    for (const input_handler* handler : registry().handlers)
        connect(*handler, dev);
    return {};
}

void input_destroy_device(InputDevice* dev)
{
    auto locked = mutex_lock(dev->mutex);
    const bool was_registered = std::exchange(dev->registered, false);
    // Unlocked before the handlers disconnect, because closing a handle takes this mutex again. It
    // also avoids holding it while waiting for the registry mutex, the reverse of the order used
    // when a handler opens a device while connecting.
    locked.reset();

    if (was_registered) {
        locked = mutex_lock(registry().mutex);
        disconnect(*dev, nullptr);
        std::erase(registry().devices, dev);
        locked.reset();
        device_del(*dev);
    }
    // A device that was not registered needs just this. The memory lasts until the final reference
    // is dropped.
    put_device(dev);
}

} // namespace host
} // namespace vestrel::kernel
