/*
 * Decodes the levels of two open-drain wires into I2C bytes for the attached targets, and drives
 * the targets' answers back onto the wires. Each change by the controller or by the clock-release
 * timer goes through settle_lines(), which works out the levels and reports their edges. Rising
 * clock edges sample bits; falling ones decide what the targets drive next and close each byte
 * after its ninth pulse. STARTs and STOPs reset that count. A small memory with an address pointer
 * serves as a target.
 */
#include "sim/hardware/i2c/wires.h"

namespace vestrel::sim {
namespace {

/// A write of 0 pulls the line low and 1 lets it go; a read gives the level.
constexpr u32 scl_line = 0x0, sda_line = 0x4;

const ModelFor<I2cWires> wires_model{"vestrel,i2c-wires"};
const ModelFor<I2cMemory> memory_model{"vestrel,i2c-memory"};

} // namespace

I2cWires::I2cWires(device_node& node)
    : registers_(node), release_clock_([this] {
          target_scl_ = true;
          settle_lines();
      })
{
    registers_.on_write(scl_line, [this](u32 level, u32) { drive_scl(level); });
    registers_.on_write(sda_line, [this](u32 level, u32) { drive_sda(level); });
    // Reads give the level of the wire, not what the controller drives, so that it can notice a
    // stretched clock or an acknowledgement.
    registers_.on_read(scl_line, [this] { return scl_; });
    registers_.on_read(sda_line, [this] { return sda_; });
}

void I2cWires::drive_scl(bool high)
{
    controller_scl_ = high;
    settle_lines();
}

void I2cWires::drive_sda(bool high)
{
    controller_sda_ = high;
    settle_lines();
}

void I2cWires::settle_lines()
{
    // The clock has to be settled first: its falling edge may change target_sda_, and with scl_
    // already low that change is not taken for a START or STOP.
    if (const bool level = controller_scl_ && target_scl_; std::exchange(scl_, level) != level)
        level ? on_clock_rise() : on_clock_fall();
    if (const bool level = controller_sda_ && target_sda_; std::exchange(sda_, level) != level && scl_)
        on_start_or_stop();

    // Keeps one sample per instant, the last, so that steps taken at the same time show as one
    // change.
    if (!trace_.empty() && trace_.back().time == host::now())
        trace_.pop_back();
    trace_.push_back({host::now(), scl_, sda_});
}

void I2cWires::on_start_or_stop()
{
    if (sda_) {
        note("P");
        I2cBus::stop();
    } else {
        note(phase_ == Phase::idle ? "S" : "Sr");
    }
    phase_ = sda_ ? Phase::idle : Phase::address;
    // The clock rise that came before a repeated START or a STOP was counted as a pulse and must
    // not count towards the next byte.
    pulses_ = 0;
}

void I2cWires::on_clock_rise()
{
    if (++pulses_ <= 8)
        seen_ = seen_ << 1 | sda_;
    else
        acknowledged_ = !sda_;
}

void I2cWires::on_clock_fall()
{
    if (phase_ == Phase::idle)
        return;
    // Must come before the choice of SDA: it resets pulses_ and may load sending_, whose first bit
    // goes out on this same edge.
    if (pulses_ == 9)
        finish_byte();

    if (pulses_ == 8)
        target_sda_ = !receive(seen_);
    else
        target_sda_ = phase_ != Phase::reading || (sending_ << pulses_ & 0x80);

    if (edges_until_jam_ > 0 && --edges_until_jam_ == 0) {
        // A stretch begun on this very edge would otherwise let the clock go again.
        release_clock_.cancel();
        target_scl_ = false;
    }
}

/// Returns whether a target acknowledges the byte.
bool I2cWires::receive(u8 byte)
{
    next_phase_ = phase_;
    switch (phase_) {
    case Phase::address:
        return receive_address(byte);
    case Phase::second_address_byte:
        ten_bit_address_ |= byte;
        next_phase_ = Phase::writing;
        return I2cBus::start(ten_bit_address_, false);
    case Phase::writing:
        return write(byte);
    default:
        return false;
    }
}

// A byte of 0xa1 is a read from 0x50. A ten-bit address takes two: 0xf4 gives the high bits 0x200,
// and 0xa5 completes 0x2a5. A later read sends only 0xf5 and relies on the address kept from that
// write.
bool I2cWires::receive_address(u8 byte)
{
    const bool reading = byte & 1;
    next_phase_ = reading ? Phase::reading : Phase::writing;
    if ((byte & 0xf8) != 0xf0)
        return I2cBus::start(byte >> 1, reading);

    const u16 high_bits = (byte & 0x06) << 7;
    if (reading)
        return high_bits == (ten_bit_address_ & 0x300) && I2cBus::start(ten_bit_address_, true);
    ten_bit_address_ = high_bits;
    next_phase_ = Phase::second_address_byte;
    // The low byte is not known yet, so any target in the range acknowledges. The floor of 0x80
    // keeps seven-bit targets from answering.
    return has_target_between(std::max<u16>(high_bits, 0x80), high_bits | 0xff);
}

void I2cWires::finish_byte()
{
    note(host::format("%02x%c", seen_, acknowledged_ ? '+' : '-'));
    pulses_ = 0;
    // A target that has refused a data byte still listens; one that is not wanted any more does not.
    phase_ = acknowledged_ || phase_ == Phase::writing ? next_phase_ : Phase::ignoring;
    // Fetched only after an acknowledgement, so a controller that refuses the last byte does not
    // move the target's pointer past it.
    if (phase_ == Phase::reading)
        sending_ = read();
    if (acknowledged_ && stretch_ > 0ns) {
        target_scl_ = false;
        release_clock_.start(stretch_);
    }
}

void I2cWires::note(const std::string& word)
{
    transcript_ += (transcript_.empty() ? "" : " ") + word;
}

std::string I2cWires::take_transcript()
{
    return std::exchange(transcript_, {});
}

std::string I2cWires::waveform() const
{
    constexpr Duration idle_margin = 10us;
    std::string dump =
        "$timescale 1 us $end\n$var wire 1 c scl $end\n$var wire 1 d sda $end\n$enddefinitions $end\n#0\n1c\n1d\n";
    // The margin keeps the idle levels at #0 visible: a sample at 30 us appears at #40.
    for (const Sample& sample : trace_)
        dump += host::format("#%ld\n%dc\n%dd\n", (sample.time + idle_margin) / 1us, sample.scl, sample.sda);
    return dump + host::format("#%ld\n", (host::now() + 2 * idle_margin) / 1us);
}

I2cMemory::I2cMemory(device_node& node)
{
    model_of<I2cBus>(*node.parent).attach(node.cells("reg").at(0), *this);
}

bool I2cMemory::i2c_start(u16, bool read)
{
    // A read leaves the pointer alone, so writing 10 and then reading after a repeated START
    // begins at 0x10.
    pointer_comes_next_ = !read;
    return true;
}

bool I2cMemory::i2c_write(u8 byte)
{
    if (std::exchange(pointer_comes_next_, false))
        pointer_ = byte;
    else if (pointer_ < writable)
        bytes[pointer_++] = byte;
    else
        return false;
    return true;
}

u8 I2cMemory::i2c_read()
{
    return bytes[pointer_++];
}

} // namespace vestrel::sim
