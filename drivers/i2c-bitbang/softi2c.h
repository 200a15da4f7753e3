// An I2C master in software, for an adapter driver that can do no more than drive and sense the two
// lines. The driver fills a softi2c_data, points `algo_data` of its adapter at it, and registers here.
#pragma once

#include "platform/include/i2c.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

struct softi2c_data {
    /// Passed to the four line callbacks.
    void* data;
    /// False pulls the line low; true releases it.
    void (*set_sda)(void* data, bool high);
    void (*set_scl)(void* data, bool high);
    /// Optional. Without it nothing can be read, and every byte counts as acknowledged.
    bool (*get_sda)(void* data) = nullptr;
    /// Optional. Without it a target that stretches the clock goes unnoticed.
    bool (*get_scl)(void* data) = nullptr;
    /// Optional; called round every transfer and round the line test.
    Result<> (*pre_transfer)(i2c_adapter&) = nullptr;
    void (*post_transfer)(i2c_adapter&) = nullptr;
    /// Half a period of SCL: 5 for about 100 kHz.
    int half_period_us;
    /// The longest wait for SCL to rise.
    int timeout_jiffies;
    /// The callbacks do not sleep.
    bool atomic_ok = false;
};

/// Registers the adapter under a free bus number, or under the one that it carries.
EXPORT Result<> i2c_bit_add_bus(i2c_adapter&);
EXPORT Result<> i2c_bit_add_numbered_bus(i2c_adapter&);

EXPORT const i2c_algorithm i2c_bit_algo;

} // namespace vestrel::kernel
