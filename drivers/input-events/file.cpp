// The file operations of an event node, other than its ioctls.
#include "drivers/input-events/inputchr.h"

#include <algorithm>

#include "base/scope_guard.h"
#include "drivers/input-events/ioctl.h"
#include "drivers/input-events/ring.h"
#include "platform/include/list.h"

namespace vestrel::kernel::inputchr {

EXPORT const module_info this_module;

namespace {

/// A write holds the node's mutex throughout, so it is kept short.
constexpr size_t max_write_size = 4096;

void attach(inputchr_client& client)
{
    const auto locked = spin_lock(client.owner->client_lock);
    client.owner->client_list.push_back(client);
}

/// Afterwards no delivery can see the client, and it may be freed.
void detach(inputchr_client& client)
{
    auto locked = spin_lock(client.owner->client_lock);
    client.owner->client_list.remove(client);
    locked.reset();
    synchronize_rcu();
}

Result<> open_device(inputchr_device& node)
{
    const auto locked = TRY(mutex_lock_interruptible(node.mutex));
    if (!node.exist)
        return Error::enodev;
    if (node.open == 0)
        TRY(input_open_device(node.handle));
    ++node.open;
    return {};
}

void close_device(inputchr_device& node)
{
    const auto locked = mutex_lock(node.mutex);
    if (node.exist && --node.open == 0)
        input_close_device(node.handle);
}

Result<> inputchr_open(file& opened)
{
    inputchr_device& node = container_of(*opened.opened_on, &inputchr_device::cdev);
    auto client = TRY(inputchr_allocate_client(node));

    attach(*client);
    ScopeGuard detach_again{[&] { detach(*client); }};
    TRY(open_device(node));
    detach_again.dismiss();

    opened.private_data = client.release();
    stream_open(opened);
    return {};
}

void inputchr_release(file& opened)
{
    KvBox<inputchr_client> client{&client_of(opened)};
    inputchr_device& node = *client->owner;

    auto locked = mutex_lock(node.mutex);
    if (has_access(*client))
        input_flush_device(node.handle, &opened);
    std::ignore = inputchr_ungrab(*client);
    locked.reset();

    detach(*client);
    client.reset();
    close_device(node);
}

Result<size_t> copy_events_out(inputchr_client& client, UserPointer buffer, size_t count)
{
    const size_t event_size = input_event_size();
    size_t read = 0;
    for (; count - read >= event_size; read += event_size) {
        const auto event = inputchr_take_event(client);
        if (!event)
            break;
        TRY(input_event_to_user(buffer + read, *event));
    }
    return read;
}

Result<size_t> inputchr_read(file& opened, UserPointer buffer, size_t count)
{
    inputchr_client& client = client_of(opened);
    if (count != 0 && count < input_event_size())
        return Error::einval;

    for (;;) {
        if (!has_access(client))
            return Error::enodev;
        if (!client.has_packet() && opened.nonblocking)
            return Error::eagain;
        if (count == 0)
            return 0;

        // Another reader of the same file may have taken what was there.
        if (const size_t read = TRY(copy_events_out(client, buffer, count)))
            return read;
        if (!opened.nonblocking)
            TRY(wait_event_interruptible(client.wait,
                                         [&] { return client.has_packet() || !has_access(client); }));
    }
}

Result<size_t> inputchr_write(file& opened, UserPointer buffer, size_t count)
{
    inputchr_client& client = client_of(opened);
    const size_t event_size = input_event_size();
    count = std::min(count, max_write_size);
    if (count != 0 && count < event_size)
        return Error::einval;

    const auto locked = TRY(inputchr_lock_for(client));
    size_t written = 0;
    for (; count - written >= event_size; written += event_size) {
        const input_event event = TRY(input_event_from_user(buffer + written));
        input_inject_event(client.owner->handle, {event.type, event.code, event.value});
    }
    return written;
}

u32 inputchr_poll(file& opened, poll_table& table)
{
    inputchr_client& client = client_of(opened);
    poll_wait(table, client.wait);
    // Either a producer finds this poller on the queue, or the poller finds what was produced.
    smp_mb();
    return (has_access(client) ? poll_writable : poll_hung_up) | (client.has_packet() ? poll_readable : 0);
}

Result<bool> inputchr_fasync(int descriptor, file& opened, bool on)
{
    return fasync_helper(descriptor, opened, on, client_of(opened).fasync);
}

} // namespace

Result<MutexGuard> inputchr_lock_for(inputchr_client& client)
{
    auto locked = TRY(mutex_lock_interruptible(client.owner->mutex));
    if (!has_access(client))
        return Error::enodev;
    return locked;
}

Result<> inputchr_ungrab(inputchr_client& client)
{
    inputchr_device& node = *client.owner;
    if (node.grab.get() != &client)
        return Error::einval;
    node.grab.publish(nullptr);
    synchronize_rcu();
    input_release_device(node.handle);
    return {};
}

constexpr file_operations inputchr_fops{
    .owner = &this_module,
    .read = inputchr_read,
    .write = inputchr_write,
    .poll = inputchr_poll,
    .unlocked_ioctl = inputchr_ioctl,
    .compat_ioctl = inputchr_ioctl_compat,
    .open = inputchr_open,
    .release = inputchr_release,
    .fasync = inputchr_fasync,
};

} // namespace vestrel::kernel::inputchr
