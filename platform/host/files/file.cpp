// Character devices, the files that are open on them, and the two ways of hearing that one is ready.
#include "platform/host/files/file.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "base/scope_guard.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/machine.h"
#include "platform/host/modules.h"

namespace vestrel::kernel {

// Runs the file calls of a simulated process by handing them to the operations table of a
// character device. cdev_device_add enters a node in a shared name map, so it has to come before
// File::open, which looks the node up there. Readiness travels two ways. A driver's poll operation
// passes its queue to poll_wait, and wake_up_interruptible_poll later marks the pollers that
// listed it; fasync_helper keeps a list of subscribers, and kill_fasync walks it to raise counters
// in File.
struct poll_table {
    u32 wanted;
    std::vector<const wait_queue_head*> queues = {};
    bool woken = false;
};

struct fasync_struct {
    file* subscriber;
    fasync_struct* next;
};

namespace {

/// The process has no table of descriptors, so every file goes by the same one.
constexpr int any_descriptor = 3;

struct CharacterDevices : host::Service {
    struct Node {
        cdev* operations;
        class_device* dev;
    };

    void describe(std::ostream& out) const override
    {
        for (const auto& [name, node] : nodes)
            out << "node " << node.dev->dev_class->name << '/' << name << " of "
                << dev_name(*node.dev->parent) << '\n';
    }

    std::map<std::string, Node, std::less<>> nodes;
    std::vector<poll_table*> pollers;
    // A list of tasks and not one flag, because a call can wait, as poll does, while another task
    // makes a call of its own.
    std::vector<const task_struct*> compat_callers;
};

CharacterDevices& devices()
{
    return host::service<CharacterDevices>();
}

/// Marks the calling task as a 32-bit one, or not, for the length of a call.
auto enter_system_call(bool compat)
{
    if (compat)
        devices().compat_callers.push_back(&host::current_task());
    return ScopeGuard{[] { std::erase(devices().compat_callers, &host::current_task()); }};
}

} // namespace

bool in_compat_syscall()
{
    return std::ranges::count(devices().compat_callers, &host::current_task()) != 0;
}

Result<> cdev_device_add(cdev& node, class_device& dev)
{
    TRY(host::fault_point("cdev_device_add", Error::enomem, dev_name(dev)));
    // A clash of name or of device number is refused before device_add, so there is nothing to
    // undo.
    for (const auto& [name, other] : devices().nodes) {
        if (name == dev_name(dev) || other.dev->devt.value == dev.devt.value)
            return Error::eexist;
    }
    TRY(host::device_add(dev));
    devices().nodes[dev_name(dev)] = {&node, &dev};
    return {};
}

void cdev_device_del(cdev&, class_device& dev)
{
    if (!devices().nodes.erase(dev_name(dev)))
        return host::violation("the character device %s is deleted but was never added", dev_name(dev));
    host::device_del(dev);
}

void poll_wait(poll_table& table, wait_queue_head& queue)
{
    table.queues.push_back(&queue);
}

void wake_up_interruptible_poll(wait_queue_head& queue, u32 key)
{
    // A poller is marked when the key shares a bit with what it wants and its last poll named this
    // queue. The mark is set before wake_up, so a sleeper that checks its condition again finds it
    // true.
    for (poll_table* poller : devices().pollers) {
        if ((poller->wanted & key) && std::ranges::count(poller->queues, &queue))
            poller->woken = true;
    }
    wake_up(queue);
}

Result<bool> fasync_helper(int, file& opened, bool on, fasync_struct*& subscribers)
{
    // Allocated before the list is touched, so running out of memory leaves the subscribers as
    // they were.
    auto entry = on ? TRY(make_box<fasync_struct>(&opened, nullptr)) : nullptr;

    // Points at the pointer that leads to an entry, not at the entry, so the head of the list
    // needs no case of its own for adding or removing.
    fasync_struct** link = &subscribers;
    while (*link && (*link)->subscriber != &opened)
        link = &(*link)->next;
    // Subscribing twice, or leaving without a subscription, changes nothing and gives false; an
    // entry made above is freed on return.
    if (on == (*link != nullptr))
        return false;

    if (on)
        *link = entry.release();
    else
        entry.reset(std::exchange(*link, (*link)->next));
    return true;
}

void kill_fasync(fasync_struct* const& subscribers, SigioBand band)
{
    for (const fasync_struct* entry = subscribers; entry; entry = entry->next) {
        // The subscriber has to be a host::File. Its base is private, so both this cast and the
        // counters depend on the friend declaration there.
        auto& subscriber = static_cast<host::File&>(*entry->subscriber);
        ++(band == SigioBand::input ? subscriber.input_signals_ : subscriber.hang_up_signals_);
    }
}

namespace host {

Result<std::unique_ptr<File>> File::open(std::string_view name, OpenMode mode)
{
    const auto found = devices().nodes.find(name);
    if (found == devices().nodes.end())
        return Error::enoent;

    std::unique_ptr<File> opened{new File{*found->second.operations, *found->second.dev, mode}};
    const auto call = enter_system_call(mode.compat);
    TRY(opened->ops().open(*opened));
    // Set after the driver has accepted the open. If it refuses, the destructor skips release but
    // still drops the device and the module.
    opened->opened_ = true;
    return opened;
}

File::File(cdev& node, class_device& dev, OpenMode mode) : device_(get_device(dev)), compat_(mode.compat)
{
    // Has to precede module_get, since ops() reads through opened_on.
    opened_on = &node;
    nonblocking = mode.nonblocking;
    module_get(*ops().owner);
}

File::~File()
{
    // Leaves the driver's list first, while the file is still open, so that no entry there points
    // at a file that is gone.
    if (subscribed_)
        std::ignore = subscribe_to_sigio(false);
    if (opened_)
        ops().release(*this);

    // The last reference runs the module's release routine.
    const module_info& owner = *ops().owner;
    device_.reset();
    // The module stays held until the device reference has been dropped. Its owner was fetched
    // earlier so that nothing is read through opened_on after that.
    module_put(owner);
}

Result<size_t> File::read(UserPointer buffer, size_t count)
{
    const auto call = enter_system_call(compat_);
    return ops().read(*this, buffer, count);
}

Result<size_t> File::write(UserPointer buffer, size_t count)
{
    const auto call = enter_system_call(compat_);
    return ops().write(*this, buffer, count);
}

Result<size_t> File::ioctl(u32 command, u64 argument)
{
    const auto call = enter_system_call(compat_);
    return (compat_ ? ops().compat_ioctl : ops().unlocked_ioctl)(*this, command, argument);
}

u32 File::poll(u32 wanted, Duration timeout)
{
    poll_table table{.wanted = wanted | EPOLLERR | EPOLLHUP};
    devices().pollers.push_back(&table);
    const ScopeGuard leave{[&] { std::erase(devices().pollers, &table); }};

    const Duration deadline = now() + timeout;
    // The driver is asked at least once, so a zero timeout is a plain check. A wake-up only leads
    // to another question, as the wanted bits may still not hold.
    do {
        // Cleared before the driver is asked, so a wake-up that arrives between its answer and the
        // sleep is not lost.
        table.woken = false;
        if (const u32 ready = ops().poll(*this, table) & table.wanted)
            return ready;
    } while (now() < deadline && sleep_until([&] { return table.woken; }, deadline - now()));
    return 0;
}

u64 File::wakeups()
{
    poll_table table{.wanted = 0};
    ops().poll(*this, table);
    // Counts the first queue that the driver's poll names; at() throws if it names none.
    return table.queues.at(0)->wakeups;
}

Result<> File::subscribe_to_sigio(bool on)
{
    TRY(ops().fasync(any_descriptor, *this, on));
    subscribed_ = on;
    return {};
}

} // namespace host
} // namespace vestrel::kernel
