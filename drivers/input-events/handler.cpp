// The input handler: it gives every input device an event node, and fans its events out to the clients.
#include "drivers/input-events/inputchr.h"

#include "base/scope_guard.h"
#include "drivers/input-events/ring.h"
#include "platform/include/list.h"
#include "platform/include/module.h"

namespace vestrel::kernel::inputchr {
namespace {

constexpr u32 first_legacy_minor = 64;
constexpr u32 legacy_minor_count = 32;

inputchr_device& node_of(const input_handle& handle)
{
    return *static_cast<inputchr_device*>(handle.private_data);
}

size_t inputchr_events(input_handle& handle, std::span<const input_value> values)
{
    const inputchr_device& node = node_of(handle);
    const InputTimestamps timestamps = input_get_timestamp(*handle.dev);

    const RcuReadGuard reading;
    if (inputchr_client* holder = node.grab.get()) {
        inputchr_pass_values(*holder, values, timestamps);
    } else {
        for (inputchr_client& client : node.client_list)
            inputchr_pass_values(client, values, timestamps);
    }
    return values.size();
}

void inputchr_free(device& dev)
{
    kdelete(&container_of(static_cast<class_device&>(dev), &inputchr_device::dev));
}

void mark_gone(inputchr_device& node)
{
    const auto locked = mutex_lock(node.mutex);
    write_once(node.exist, false);
}

void hang_up_clients(inputchr_device& node)
{
    const auto locked = spin_lock(node.client_lock);
    for (inputchr_client& client : node.client_list) {
        kill_fasync(client.fasync, SigioBand::hang_up);
        wake_up_interruptible_poll(client.wait, poll_hung_up);
    }
}

void inputchr_cleanup(inputchr_device& node)
{
    mark_gone(node);
    hang_up_clients(node);

    // Nobody changes the count of a node that is gone.
    if (node.open != 0) {
        input_flush_device(node.handle, nullptr);
        input_close_device(node.handle);
    }
}

/// From here on the node belongs to the references of its device.
DeviceRef initialise_node(inputchr_device& node, const input_handler& handler, input_dev& input, u32 minor)
{
    node.dev.devt = {INPUT_MAJOR, minor};
    node.dev.dev_class = &input_class;
    node.dev.parent = &input;
    node.dev.release = inputchr_free;
    device_initialize(node.dev);

    const bool is_legacy = minor < first_legacy_minor + legacy_minor_count;
    dev_set_name(node.dev, "event%d", is_legacy ? minor - first_legacy_minor : minor);

    node.input_reference = get_device(input);
    node.handle.private_data = &node;
    node.handle.name = dev_name(node.dev);
    node.handle.dev = &input;
    node.handle.handler = &handler;
    return DeviceRef{&node.dev};
}

Result<> inputchr_connect(const input_handler& handler, input_dev& input, const input_device_id&)
{
    const auto minor = input_get_new_minor(first_legacy_minor, legacy_minor_count, DynamicMinor::allowed);
    if (!minor) {
        pr_err("inputchr: failed to reserve new minor: %d\n", errno_of(minor.error()));
        return minor.error();
    }
    ScopeGuard free_minor{[&] { input_free_minor(*minor); }};

    inputchr_device& node = *TRY(make_box<inputchr_device>()).release();
    DeviceRef reference = initialise_node(node, handler, input, *minor);

    TRY(input_register_handle(node.handle));
    ScopeGuard unregister{[&] {
        inputchr_cleanup(node);
        input_unregister_handle(node.handle);
    }};

    cdev_init(node.cdev, inputchr_fops);
    TRY(cdev_device_add(node.cdev, node.dev));

    unregister.dismiss();
    free_minor.dismiss();
    reference.release();
    return {};
}

void inputchr_disconnect(input_handle& handle)
{
    inputchr_device& node = node_of(handle);
    cdev_device_del(node.cdev, node.dev);
    inputchr_cleanup(node);
    input_free_minor(node.dev.devt.minor_number());
    input_unregister_handle(handle);
    put_device(&node.dev);
}

constexpr input_device_id inputchr_ids[] = {{.flags = INPUT_DEVICE_ID_MATCH_EVBIT, .evbit = {bit(EV_SYN)}}};

constexpr input_handler inputchr_handler{
    .events = inputchr_events,
    .connect = inputchr_connect,
    .disconnect = inputchr_disconnect,
    .legacy_minors = true,
    .minor = first_legacy_minor,
    .name = "inputchr",
    .id_table = inputchr_ids,
};

Result<> inputchr_init()
{
    return input_register_handler(inputchr_handler);
}

void inputchr_exit()
{
    input_unregister_handler(inputchr_handler);
}

} // namespace

MODULE(.description = "Input driver event char devices", .init = inputchr_init, .exit = inputchr_exit);

} // namespace vestrel::kernel::inputchr
