// I2C adapters and the serialisation of their transfers.

#include "platform/include/i2c.h"

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/io/i2c_client.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

// Registers I2C adapters by number and runs their transfers one at a time under each adapter's
// bus_lock. Adding an adapter also makes its clients, and deleting it removes them first. In
// atomic context, where the lock cannot be waited for, a transfer goes through xfer_atomic or
// fails at once.
struct Adapters : host::Service {
    std::map<int, i2c_adapter*> by_number;
};

// The text is the key under which references are counted, so nr must stay the same while one is
// held.
std::string reference_to(const i2c_adapter& adapter)
{
    return host::format("a reference to the adapter i2c-%d", adapter.nr);
}

Result<size_t> transfer_atomically(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    if (!adapter.algo->xfer_atomic)
        return Error::eopnotsupp;
    if (adapter.bus_lock.owner)
        return Error::eagain;
    // A mutex that is free can be taken without sleeping.
    adapter.bus_lock.owner = &host::current_task();
    // The result is kept, not returned at once, so that the lock is let go after a failure too.
    const auto done = adapter.algo->xfer_atomic(adapter, messages);
    adapter.bus_lock.owner = nullptr;
    return done;
}

} // namespace

Result<> i2c_add_numbered_adapter(i2c_adapter& adapter)
{
    auto& adapters = host::service<Adapters>().by_number;
    if (!adapter.name || !adapter.algo || adapter.nr < 0)
        return Error::einval;
    if (adapters.contains(adapter.nr))
        return Error::ebusy;
    TRY(host::fault_point("i2c_add_adapter", Error::enomem, adapter.name));

    device_initialize(adapter.dev);
    // Gives the reference back if a step up to device_add() fails; after that it is kept until
    // i2c_del_adapter() puts it.
    DeviceRef first_reference{&adapter.dev};
    dev_set_name(adapter.dev, "i2c-%d", adapter.nr);
    TRY(host::device_add(adapter.dev));
    first_reference.release();
    adapters[adapter.nr] = &adapter;
    host::add_i2c_clients(adapter);
    return {};
}

Result<> i2c_add_adapter(i2c_adapter& adapter)
{
    // Takes the lowest free number: with 0 and 2 in use, 1.
    for (adapter.nr = 0; host::service<Adapters>().by_number.contains(adapter.nr);)
        ++adapter.nr;
    return i2c_add_numbered_adapter(adapter);
}

void i2c_del_adapter(i2c_adapter& adapter)
{
    // Clients go first, since their drivers may still transfer or hold a reference until they are
    // removed.
    host::remove_i2c_clients(adapter);
    if (host::count_taken(reference_to(adapter)))
        host::violation("the adapter %s is deleted while somebody still holds it", adapter.name);
    host::service<Adapters>().by_number.erase(adapter.nr);
    host::device_del(adapter.dev);
    put_device(&adapter.dev);
}

AdapterRef of_get_i2c_adapter_by_node(const device_node* node)
{
    for (const auto& [number, adapter] : host::service<Adapters>().by_number) {
        // Without the test for null, a null node would match an adapter that has no node.
        if (node && adapter->dev.of_node == node) {
            host::taken(reference_to(*adapter));
            return AdapterRef{adapter};
        }
    }
    return nullptr;
}

void i2c_put_adapter(i2c_adapter* adapter)
{
    host::given_back(reference_to(*adapter));
}

Result<size_t> i2c_transfer(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    TRY(host::fault_point("i2c_transfer", Error::eio, adapter.name));
    if (host::in_atomic_context())
        return transfer_atomically(adapter, messages);
    const auto locked = mutex_lock(adapter.bus_lock);
    return adapter.algo->xfer(adapter, messages);
}

} // namespace vestrel::kernel
