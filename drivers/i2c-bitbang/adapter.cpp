// What the module offers to adapter drivers: the algorithm, and the registration of a bus that uses it.

#include "drivers/i2c-bitbang/lines.h"
#include "drivers/i2c-bitbang/softi2c.h"

namespace vestrel::kernel {
namespace softi2c {
namespace {

constexpr int address_retries = 3;
constexpr i2c_adapter_quirks i2c_bit_quirk_no_clk_stretch{.flags = I2C_AQ_NO_CLK_STRETCH};

int bit_test = 0;
constexpr int bit_test_refuses_stuck_bus = 2;

constexpr module_parameter parameters[] = {
    {.name = "bit_test",
     .value = &bit_test,
     .mode = 0444,
     .description = "lines testing - 0 off; 1 report; 2 fail if stuck"},
};

u32 bit_func(i2c_adapter&)
{
    return I2C_FUNC_I2C | I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING | I2C_FUNC_NOSTART |
           I2C_FUNC_SMBUS_EMUL_ALL;
}

Result<> __i2c_bit_add_bus(i2c_adapter& adapter, Result<> (*add_adapter)(i2c_adapter&))
{
    if (bit_test != 0 && !check_lines(adapter) && bit_test >= bit_test_refuses_stuck_bus)
        return Error::enodev;

    const softi2c_data& bus = Lines{adapter}.bus();
    adapter.algo = &i2c_bit_algo;
    adapter.retries = address_retries;
    if (!bus.get_scl)
        adapter.quirks = &i2c_bit_quirk_no_clk_stretch;
    TRY(add_adapter(adapter));

    if (!bus.get_sda)
        dev_warn(adapter.dev, "Not I2C compliant: can't read SDA\n");
    if (!bus.get_scl)
        dev_warn(adapter.dev, "Not I2C compliant: can't read SCL\n");
    if (!bus.get_sda || !bus.get_scl)
        dev_warn(adapter.dev, "Bus may be unreliable\n");
    return {};
}

} // namespace

MODULE(.description = "I2C-Bus bit-banging algorithm", .parameters = parameters);

} // namespace softi2c

constexpr i2c_algorithm i2c_bit_algo{
    .xfer = softi2c::bit_xfer,
    .xfer_atomic = softi2c::bit_xfer_atomic,
    .functionality = softi2c::bit_func,
};

Result<> i2c_bit_add_bus(i2c_adapter& adapter)
{
    return softi2c::__i2c_bit_add_bus(adapter, i2c_add_adapter);
}

Result<> i2c_bit_add_numbered_bus(i2c_adapter& adapter)
{
    return softi2c::__i2c_bit_add_bus(adapter, i2c_add_numbered_adapter);
}

} // namespace vestrel::kernel
