// The devices on an I2C bus, one for each available child of its adapter's node, and their drivers.
#pragma once

#include <span>

#include "base/bytes.h"
#include "platform/include/acpi.h"
#include "platform/include/i2c.h"

namespace vestrel::kernel {

struct i2c_client : device {
    i2c_adapter* adapter = nullptr;
    u16 addr = 0;
    /// I2C_M_TEN for an address of ten bits.
    u16 flags = 0;
    const char* name = nullptr;
    /// 0 for none, or the negative error that looking for it gave.
    int irq = 0;
};

/// A driver that prefers it does not mind being probed after its module's load routine has returned.
enum class ProbeType { synchronous, prefer_asynchronous };

struct i2c_driver {
    device_driver driver;
    ProbeType probe_type = ProbeType::synchronous;
    std::span<const acpi_device_id> acpi_match_table = {};
    Result<> (*probe)(i2c_client&);
    void (*remove)(i2c_client&) = nullptr;
    void (*shutdown)(i2c_client&) = nullptr;
};

Result<> i2c_register_driver(const i2c_driver&);
void i2c_del_driver(const i2c_driver&);

/// One message to or from the client. Yields the number of bytes moved.
Result<size_t> i2c_transfer_buffer_flags(const i2c_client&, MutableBytes, u16 flags);
Result<u8> i2c_smbus_read_byte(const i2c_client&);

} // namespace vestrel::kernel
