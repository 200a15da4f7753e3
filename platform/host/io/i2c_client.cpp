// The I2C bus of the driver core: making clients, matching them, and their simple transfers.
#include "platform/host/io/i2c_client.h"

#include <algorithm>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/firmware/firmware_tables.h"

namespace vestrel::kernel {
namespace {

// Makes I2C clients from the child nodes of an adapter and lets the driver core bind them to
// drivers through i2c_bus. Matching and probing read the child's firmware node, while remove and
// shutdown go through slots that a driver may leave empty. The simple transfers build one message
// and pass it to i2c_transfer() on the client's adapter. A client is freed by its release hook,
// once its last reference is put.
constexpr u32 highest_seven_bit_address = 0x7f;

struct Client : i2c_client {
    std::string own_name;
};

// Only for a device that has a driver, which must be the device_driver inside an i2c_driver, as
// i2c_register_driver() registers it.
const i2c_driver& driver_of(const device& dev)
{
    return host::record_of<i2c_driver>(*dev.driver);
}

bool match_client(const device& dev, const device_driver& driver)
{
    // A node with an ACPI companion is judged by the ACPI table alone, even if of_match_table
    // would match.
    if (const acpi_device* companion = to_acpi_device_node(dev.of_node))
        return bool{acpi_match_device_ids(companion, host::record_of<i2c_driver>(driver).acpi_match_table)};
    return of_match_node(driver.of_match_table, dev.of_node) != nullptr;
}

Result<> probe_client(device& dev)
{
    auto& client = static_cast<i2c_client&>(dev);
    const auto line = of_property_read_u32(dev.of_node, "interrupts");
    const auto mapped = host::fault_point("of_irq_get", Error::enxio, dev_name(dev));
    // A failed lookup does not stop the probe: the driver finds the error in irq, or 0 if the node
    // names no interrupt.
    client.irq = mapped ? static_cast<int>(line.value_or(0)) : errno_of(mapped.error());

    const bool wakes = of_property_present(dev.of_node, "wakeup-source");
    dev.sleep = {.can_wakeup = wakes, .wakeup_enabled = wakes};
    return driver_of(dev).probe(client);
}

// The slot is a template argument, so that each slot gets a plain function that bus_type can point
// to.
template <void (*i2c_driver::*slot)(i2c_client&)>
void call_if_present(device& dev)
{
    if (const auto routine = driver_of(dev).*slot)
        routine(static_cast<i2c_client&>(dev));
}

constexpr bus_type i2c_bus{
    .name = "i2c",
    .match = match_client,
    .probe = probe_client,
    .remove = call_if_present<&i2c_driver::remove>,
    .shutdown = call_if_present<&i2c_driver::shutdown>,
};

void add_client(i2c_adapter& adapter, device_node& node, const std::string& compatible, u32 address)
{
    Client& client = *new Client;
    client.parent = &adapter.dev;
    client.of_node = &node;
    client.bus = &i2c_bus;
    client.release = [](device& dev) { delete &static_cast<Client&>(dev); };
    client.adapter = &adapter;
    client.addr = static_cast<u16>(address);
    client.flags = address > highest_seven_bit_address ? I2C_M_TEN : 0;
    device_initialize(client);

    if (const acpi_device* companion = to_acpi_device_node(&node)) {
        client.own_name = companion->name;
        dev_set_name(client, "i2c-%s", companion->name.c_str());
    } else {
        // A compatible of "maker,chip" gives "chip". Without a comma, find() returns npos, which
        // plus one is 0, so the whole string stays.
        client.own_name = compatible.substr(compatible.find(',') + 1);
        // Adapter 3 and address 0x50 give 3-0050.
        dev_set_name(client, "%d-%04x", adapter.nr, client.addr);
    }
    // Points into own_name, which must not change from here on.
    client.name = client.own_name.c_str();
    host::add_board_device(client);
}

} // namespace

// Two clients at one address would both answer every transfer, so the second is not made.
void host::add_i2c_clients(i2c_adapter& adapter)
{
    std::vector<u32> in_use;
    for (device_node* node : of_children(adapter.dev.of_node)) {
        const auto compatible = of_property_read_string(node, "compatible");
        const auto address = of_property_read_u32(node, "reg");
        // Skipped before the address is noted, so a disabled child does not block an available one
        // at the same address.
        if (!compatible || !address || !of_device_is_available(node))
            continue;
        if (std::ranges::count(in_use, *address)) {
            dev_err(adapter.dev, "no client is made for %pOF: address %#x is in use\n", node, *address);
            continue;
        }
        in_use.push_back(*address);
        add_client(adapter, *node, *compatible, *address);
    }
}

void host::remove_i2c_clients(i2c_adapter& adapter)
{
    // Picked out first, since a client's driver takes devices of its own with it.
    auto clients = all_devices();
    std::erase_if(clients,
                  [&](const device* dev) { return dev->bus != &i2c_bus || dev->parent != &adapter.dev; });
    for (device* client : clients) {
        device_del(*client);
        // Gives up the reference from device_initialize(), and comes last because it may free the
        // client.
        put_device(client);
    }
}

Result<> i2c_register_driver(const i2c_driver& driver)
{
    return host::driver_register(i2c_bus, driver.driver);
}

void i2c_del_driver(const i2c_driver& driver)
{
    host::driver_unregister(driver.driver);
}

Result<size_t> i2c_transfer_buffer_flags(const i2c_client& client, MutableBytes buffer, u16 flags)
{
    i2c_msg message{client.addr, static_cast<u16>(flags | (client.flags & I2C_M_TEN)),
                    static_cast<u16>(buffer.size()), buffer.data()};
    // The transfer counts messages but callers want bytes: len if the one message went through,
    // else 0.
    return TRY(i2c_transfer(*client.adapter, {&message, 1})) == 1 ? message.len : 0;
}

Result<u8> i2c_smbus_read_byte(const i2c_client& client)
{
    u8 byte = 0;
    if (TRY(i2c_transfer_buffer_flags(client, mutable_bytes_of(byte), I2C_M_RD)) != sizeof(byte))
        return Error::eio;
    return byte;
}

} // namespace vestrel::kernel
