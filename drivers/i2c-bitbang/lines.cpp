#include "drivers/i2c-bitbang/lines.h"

#include <algorithm>

#include "platform/include/time.h"

namespace vestrel::kernel::softi2c {
namespace {

void wait(int microseconds)
{
    udelay(std::max(microseconds, 0));
}

} // namespace

Result<> Lines::pre_transfer() const
{
    return bus_.pre_transfer ? bus_.pre_transfer(adapter_) : Result<>{};
}

void Lines::post_transfer() const
{
    if (bus_.post_transfer)
        bus_.post_transfer(adapter_);
}

void Lines::wait_half_period() const
{
    wait(bus_.half_period_us);
}

// SDA changes in the middle of the low half of SCL: scl_low waits out the first part, this the second.
void Lines::set_sda_and_settle(bool high) const
{
    bus_.set_sda(bus_.data, high);
    wait((bus_.half_period_us + 1) / 2);
}

void Lines::sda_low() const
{
    set_sda_and_settle(false);
}

void Lines::sda_high() const
{
    set_sda_and_settle(true);
}

void Lines::scl_low() const
{
    bus_.set_scl(bus_.data, false);
    wait(bus_.half_period_us / 2);
}

Result<> Lines::wait_for_scl() const
{
    const u64 start = jiffies();
    while (!bus_.get_scl(bus_.data)) {
        // We may have been kept from running for all that time, so the line gets one more look.
        if (static_cast<i64>(jiffies() - start) > bus_.timeout_jiffies)
            return bus_.get_scl(bus_.data) ? Error::none : Error::etimedout;
        cpu_relax();
    }
    return {};
}

Result<> Lines::sclhi() const
{
    bus_.set_scl(bus_.data, true);
    if (bus_.get_scl)
        TRY(wait_for_scl());
    wait_half_period();
    return {};
}

void Lines::i2c_start() const
{
    bus_.set_sda(bus_.data, false);
    wait_half_period();
    scl_low();
}

// A clock that is stuck here fails the address byte that follows.
void Lines::i2c_repstart() const
{
    sda_high();
    std::ignore = sclhi();
    i2c_start();
}

void Lines::i2c_stop() const
{
    sda_low();
    std::ignore = sclhi();
    bus_.set_sda(bus_.data, true);
    wait_half_period();
}

Result<Answer> Lines::i2c_outb(u8 byte) const
{
    for (int index = 7; index >= 0; --index) {
        set_sda_and_settle(byte & bit(index));
        TRY(sclhi());
        scl_low();
    }
    sda_high();
    TRY(sclhi());
    const bool acknowledged = !bus_.get_sda || !bus_.get_sda(bus_.data);
    scl_low();
    return acknowledged ? Answer::ack : Answer::nak;
}

Result<u8> Lines::read_byte() const
{
    sda_high();
    u8 byte = 0;
    for (int index = 7; index >= 0; --index) {
        TRY(sclhi());
        byte |= bus_.get_sda(bus_.data) << index;
        bus_.set_scl(bus_.data, false);
        // After the last bit, the other part of the low half belongs to the acknowledgement.
        wait(index == 0 ? bus_.half_period_us / 2 : bus_.half_period_us);
    }
    return byte;
}

Result<> Lines::acknak(Answer answer) const
{
    if (answer == Answer::ack)
        bus_.set_sda(bus_.data, false);
    wait((bus_.half_period_us + 1) / 2);
    TRY_LOG(sclhi(), adapter_.dev, "readbytes: ack/nak timeout\n");
    scl_low();
    return {};
}

} // namespace vestrel::kernel::softi2c
