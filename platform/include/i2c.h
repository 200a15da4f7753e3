// The I2C core: adapters, and the transfers that it routes to them one at a time.
#pragma once

#include <span>

#include "platform/include/device.h"
#include "platform/include/lock.h"

namespace vestrel::kernel {

inline constexpr u16 I2C_M_RD = 0x0001;
inline constexpr u16 I2C_M_TEN = 0x0010;
inline constexpr u16 I2C_M_DMA_SAFE = 0x0200;
/// The first byte read says how many more follow; the buffer has room for I2C_SMBUS_BLOCK_MAX of them.
inline constexpr u16 I2C_M_RECV_LEN = 0x0400;
inline constexpr u16 I2C_M_NO_RD_ACK = 0x0800;
inline constexpr u16 I2C_M_IGNORE_NAK = 0x1000;
inline constexpr u16 I2C_M_REV_DIR_ADDR = 0x2000;
inline constexpr u16 I2C_M_NOSTART = 0x4000;
inline constexpr u16 I2C_M_STOP = 0x8000;

inline constexpr u8 I2C_SMBUS_BLOCK_MAX = 32;

inline constexpr u32 I2C_FUNC_I2C = 0x1;
inline constexpr u32 I2C_FUNC_10BIT_ADDR = 0x2;
inline constexpr u32 I2C_FUNC_PROTOCOL_MANGLING = 0x4;
inline constexpr u32 I2C_FUNC_NOSTART = 0x10;
/// The SMBus transactions that plain messages can carry; and those too that need I2C_M_RECV_LEN.
inline constexpr u32 I2C_FUNC_SMBUS_EMUL = 0x0eff0008;
inline constexpr u32 I2C_FUNC_SMBUS_EMUL_ALL = 0x0fff8008;

inline constexpr u64 I2C_AQ_NO_CLK_STRETCH = 0x10;

struct i2c_msg {
    u16 addr;
    u16 flags;
    u16 len;
    u8* buf;
};

struct i2c_adapter;

/// A transfer yields the number of messages done.
struct i2c_algorithm {
    Result<size_t> (*xfer)(i2c_adapter&, std::span<i2c_msg>);
    Result<size_t> (*xfer_atomic)(i2c_adapter&, std::span<i2c_msg>) = nullptr;
    u32 (*functionality)(i2c_adapter&);
};

struct i2c_adapter_quirks {
    u64 flags;
};

/// Its driver fills all but the lock, and `parent` and `of_node` of the device.
struct i2c_adapter {
    device dev;
    const char* name = nullptr;
    const i2c_algorithm* algo = nullptr;
    void* algo_data = nullptr;
    const i2c_adapter_quirks* quirks = nullptr;
    int retries = 0;
    int nr = 0;
    mutex bus_lock{"i2c.bus_lock"};
};

Result<> i2c_add_adapter(i2c_adapter&);
/// Under the bus number in `nr`; ebusy when that is taken.
Result<> i2c_add_numbered_adapter(i2c_adapter&);
/// Removes the adapter's clients too. Nobody may still hold a reference.
void i2c_del_adapter(i2c_adapter&);

void i2c_put_adapter(i2c_adapter*);
using AdapterRef = Owner<i2c_adapter, i2c_put_adapter>;
AdapterRef of_get_i2c_adapter_by_node(const device_node*);

/// In atomic context this takes the atomic transfer, and gives eagain if the bus is in use.
Result<size_t> i2c_transfer(i2c_adapter&, std::span<i2c_msg>);

} // namespace vestrel::kernel
