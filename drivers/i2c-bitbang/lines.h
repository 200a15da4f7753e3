// The two lines of a bit-banged bus: their timing, the bus conditions, and bytes shifted out and in.
#pragma once

#include "drivers/i2c-bitbang/softi2c.h"

namespace vestrel::kernel::softi2c {

enum class Answer { nak, ack };

/// All waits are busy-waits. The operations that clock the bus fail, with etimedout, only when a target
/// holds SCL low for too long; except for i2c_start they expect SCL low, and but for i2c_stop leave it so.
class Lines {
public:
    explicit Lines(i2c_adapter& adapter)
        : adapter_(adapter), bus_(*static_cast<const softi2c_data*>(adapter.algo_data))
    {}

    const softi2c_data& bus() const { return bus_; }
    Result<> pre_transfer() const;
    void post_transfer() const;

    void sda_low() const;
    void sda_high() const;
    void scl_low() const;
    Result<> sclhi() const;
    void wait_half_period() const;

    void i2c_start() const;
    void i2c_repstart() const;
    void i2c_stop() const;

    Result<Answer> i2c_outb(u8 byte) const;
    /// Needs get_sda. The byte is still to be answered, with acknak.
    Result<u8> read_byte() const;
    Result<> acknak(Answer) const;

private:
    void set_sda_and_settle(bool high) const;
    Result<> wait_for_scl() const;

    i2c_adapter& adapter_;
    const softi2c_data& bus_;
};

/// Pulls each line down and lets it go, and reports the first that misbehaves. Returns whether none did.
bool check_lines(i2c_adapter&);

Result<size_t> bit_xfer(i2c_adapter&, std::span<i2c_msg>);
Result<size_t> bit_xfer_atomic(i2c_adapter&, std::span<i2c_msg>);

} // namespace vestrel::kernel::softi2c
