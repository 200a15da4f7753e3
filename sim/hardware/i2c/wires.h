// Two open-drain wires with a timed trace, and behind them the targets, which know only the edges.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sim/hardware/i2c/bus.h"
#include "sim/hardware/register_block.h"

namespace vestrel::sim {

class I2cWires : public Model, public I2cBus {
public:
    explicit I2cWires(device_node&);

    /// The controller's side: false pulls a line low, true lets it go.
    void drive_scl(bool high);
    void drive_sda(bool high);
    bool scl() const { return scl_; }
    bool sda() const { return sda_; }

    /// Has the targets hold SCL low for this long from now on, after each acknowledged byte.
    void stretch_clock(Duration length) { stretch_ = length; }
    /// Has them hold it low for good from its n-th falling edge on, counting from 1.
    void jam_clock_at_edge(int edge) { edges_until_jam_ = edge; }

    /// What the targets have made of it since the last call: "S a0+ 10+ Sr a1+ 5a- P", where + is an ACK.
    std::string take_transcript();
    /// The levels over time, as a value change dump with the signals "scl" and "sda".
    std::string waveform() const;

private:
    enum class Phase { idle, address, second_address_byte, writing, reading, ignoring };

    struct Sample {
        Duration time;
        bool scl;
        bool sda;
    };

    void settle_lines();
    void on_start_or_stop();
    void on_clock_rise();
    void on_clock_fall();
    bool receive(u8 byte);
    bool receive_address(u8 byte);
    void finish_byte();
    void note(const std::string& word);

    RegisterBlock registers_;
    bool controller_scl_ = true, controller_sda_ = true;
    bool target_scl_ = true, target_sda_ = true;
    bool scl_ = true, sda_ = true;

    Phase phase_ = Phase::idle;
    Phase next_phase_ = Phase::idle;
    /// The clock pulses of this byte so far; the ninth carries the acknowledgement.
    int pulses_ = 0;
    u8 seen_ = 0;
    u8 sending_ = 0;
    bool acknowledged_ = false;
    u16 ten_bit_address_ = 0;

    Duration stretch_{};
    int edges_until_jam_ = 0;
    Timer release_clock_;
    std::string transcript_;
    std::vector<Sample> trace_;
};

/// 256 bytes behind an address pointer, which the first byte of a write sets.
class I2cMemory : public Model, I2cTarget {
public:
    explicit I2cMemory(device_node&);

    std::array<u8, 256> bytes{};
    /// Data written at or above this position is refused.
    size_t writable = 256;

private:
    bool i2c_start(u16 address, bool read) override;
    bool i2c_write(u8 byte) override;
    u8 i2c_read() override;

    u8 pointer_ = 0;
    bool pointer_comes_next_ = false;
};

} // namespace vestrel::sim
