// An I2C bus at the level of bytes, between whatever plays the controller and the targets on it.
#pragma once

#include <map>

#include "base/types.h"

namespace vestrel::sim {

class I2cTarget {
public:
    /// Addressed after a START or a repeated START; returns whether it acknowledges.
    virtual bool i2c_start(u16 address, bool read) = 0;
    /// Returns whether it acknowledges.
    virtual bool i2c_write(u8 byte) = 0;
    virtual u8 i2c_read() = 0;
    virtual void i2c_stop() {}

protected:
    ~I2cTarget() = default;
};

/// A model that has targets as its child nodes derives from this, so that they can attach themselves.
class I2cBus {
public:
    virtual ~I2cBus() = default;

    void attach(u16 address, I2cTarget& target) { targets_[address] = &target; }

    bool has_target_between(u16 first, u16 last) const
    {
        return targets_.lower_bound(first) != targets_.upper_bound(last);
    }

    bool start(u16 address, bool read)
    {
        const auto found = targets_.find(address);
        const bool answered = found != targets_.end() && found->second->i2c_start(address, read);
        addressed_ = answered ? found->second : nullptr;
        return answered;
    }

    bool write(u8 byte) { return addressed_ && addressed_->i2c_write(byte); }
    /// With nobody driving it, the data line reads high.
    u8 read() { return addressed_ ? addressed_->i2c_read() : 0xff; }

    void stop()
    {
        addressed_ = nullptr;
        for (const auto& [address, target] : targets_)
            target->i2c_stop();
    }

private:
    std::map<u16, I2cTarget*> targets_;
    I2cTarget* addressed_ = nullptr;
};

} // namespace vestrel::sim
