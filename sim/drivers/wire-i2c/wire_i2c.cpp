// The adapter driver of the simulated I2C wires: one register bit for each line, and softi2c for the rest.

#include "drivers/i2c-bitbang/softi2c.h"
#include "platform/include/platform_device.h"
#include "platform/include/time.h"

namespace vestrel::kernel::wire_i2c {
namespace {

/// Writing 0 pulls the line low and 1 releases it; reading gives its level.
constexpr Register scl{0x0};
constexpr Register sda{0x4};

struct Bus : i2c_adapter {
    Mmio regs;
    softi2c_data lines;
};

template <Register line>
void set_line(void* bus, bool high)
{
    static_cast<Bus*>(bus)->regs.write(line, high);
}

template <Register line>
bool get_line(void* bus)
{
    return static_cast<Bus*>(bus)->regs.read(line);
}

Result<> probe(platform_device& dev)
{
    Bus& bus = *TRY(devm_new<Bus>(dev));
    bus.regs = TRY(devm_platform_ioremap_resource(dev, 0));
    bus.lines = {
        .data = &bus,
        .set_sda = set_line<sda>,
        .set_scl = set_line<scl>,
        .get_sda = get_line<sda>,
        .get_scl = get_line<scl>,
        .half_period_us = 5,
        .timeout_jiffies = HZ / 10,
        .atomic_ok = true,
    };
    bus.name = "wire-i2c";
    bus.algo_data = &bus.lines;
    bus.dev.parent = &dev;
    bus.dev.of_node = dev.of_node;
    TRY(i2c_bit_add_bus(bus));
    return devm_add_action_or_reset<i2c_del_adapter>(dev, bus);
}

constexpr of_device_id compatibles[] = {{"vestrel,i2c-wires"}};
constexpr platform_driver driver{.driver = {.name = "wire-i2c", .of_match_table = compatibles},
                                 .probe = probe};

} // namespace

MODULE(.description = "I2C adapter on two simulated wires", .init = platform_driver_init<driver>,
       .exit = platform_driver_exit<driver>, .of_aliases = compatibles);

} // namespace vestrel::kernel::wire_i2c
