// I2C transfers over the two lines: addressing with retries, and the reading and writing of messages.

#include "base/scope_guard.h"
#include "drivers/i2c-bitbang/lines.h"
#include "platform/include/time.h"

namespace vestrel::kernel::softi2c {
namespace {

enum class Context { may_sleep, atomic };

class Transfer {
public:
    Transfer(i2c_adapter& adapter, Context context) : adapter_(adapter), lines_(adapter), context_(context) {}

    Result<size_t> run(std::span<i2c_msg> messages) const
    {
        TRY(lines_.pre_transfer());
        lines_.i2c_start();
        const ScopeGuard release_bus{[&] {
            lines_.i2c_stop();
            lines_.post_transfer();
        }};

        const i2c_msg* previous = nullptr;
        for (i2c_msg& message : messages) {
            if (!(message.flags & I2C_M_NOSTART)) {
                if (previous)
                    start_after(*previous);
                TRY(message.flags & I2C_M_TEN ? send_10_bit_address(message) : send_7_bit_address(message));
            }
            TRY(message.flags & I2C_M_RD ? read_bytes(message) : send_bytes(message));
            previous = &message;
        }
        return messages.size();
    }

private:
    static bool ignores_naks(const i2c_msg& message) { return message.flags & I2C_M_IGNORE_NAK; }

    void start_after(const i2c_msg& previous) const
    {
        if (previous.flags & I2C_M_STOP) {
            lines_.i2c_stop();
            lines_.i2c_start();
        } else {
            lines_.i2c_repstart();
        }
    }

    /// Returns whether the byte was acknowledged; a stuck clock counts as not.
    bool try_address(u8 byte, int retries) const
    {
        for (int attempt = 0;; ++attempt) {
            if (lines_.i2c_outb(byte).value_or(Answer::nak) == Answer::ack)
                return true;
            if (attempt >= retries)
                return false;
            lines_.i2c_stop();
            lines_.wait_half_period();
            if (context_ == Context::may_sleep)
                yield();
            lines_.i2c_start();
        }
    }

    /// Returns whether the message may go on.
    bool send_address_byte(const i2c_msg& message, u8 byte, int retries) const
    {
        return try_address(byte, ignores_naks(message) ? 0 : retries) || ignores_naks(message);
    }

    Result<> send_7_bit_address(const i2c_msg& message) const
    {
        const bool read = message.flags & I2C_M_RD;
        const bool reversed = message.flags & I2C_M_REV_DIR_ADDR;
        const u8 byte = message.addr << 1 | (read != reversed);
        return send_address_byte(message, byte, adapter_.retries) ? Error::none : Error::enxio;
    }

    Result<> send_10_bit_address(const i2c_msg& message) const
    {
        const u8 header = 0xf0 | (message.addr >> 7 & 0x06);
        if (!send_address_byte(message, header, adapter_.retries)) {
            dev_err(adapter_.dev, "died at extended address code\n");
            return Error::enxio;
        }
        if (!send_address_byte(message, message.addr & 0xff, 0)) {
            dev_err(adapter_.dev, "died at 2nd address code\n");
            return Error::enxio;
        }
        if (!(message.flags & I2C_M_RD))
            return {};

        // A target is always addressed for writing first, and then turned round by the header alone.
        lines_.i2c_repstart();
        if (!send_address_byte(message, header | 1, adapter_.retries)) {
            dev_err(adapter_.dev, "died at repeated address code\n");
            return Error::eio;
        }
        return {};
    }

    Result<> send_bytes(const i2c_msg& message) const
    {
        for (const u8 byte : std::span{message.buf, message.len}) {
            const Answer answer =
                TRY_LOG(lines_.i2c_outb(byte), adapter_.dev, "sendbytes: error %d\n", try_errno);
            if (answer == Answer::nak && !ignores_naks(message)) {
                dev_err(adapter_.dev, "sendbytes: NAK bailout.\n");
                return Error::eio;
            }
        }
        return {};
    }

    Result<> answer_byte(const i2c_msg& message, Answer answer) const
    {
        return message.flags & I2C_M_NO_RD_ACK ? Result<>{} : lines_.acknak(answer);
    }

    Result<> extend_by_block_length(i2c_msg& message, u8 length) const
    {
        if (length == 0 || length > I2C_SMBUS_BLOCK_MAX) {
            std::ignore = answer_byte(message, Answer::nak);
            dev_err(adapter_.dev, "readbytes: invalid block length (%d)\n", length);
            return Error::eproto;
        }
        message.len += length;
        return {};
    }

    Result<> read_bytes(i2c_msg& message) const
    {
        if (!lines_.bus().get_sda)
            return Error::eopnotsupp;
        for (size_t index = 0; index < message.len; ++index) {
            const Result<u8> byte = lines_.read_byte();
            if (!byte)
                return Error::eio;
            message.buf[index] = *byte;
            if (index == 0 && message.flags & I2C_M_RECV_LEN)
                TRY(extend_by_block_length(message, *byte));
            TRY(answer_byte(message, index + 1 < message.len ? Answer::ack : Answer::nak));
        }
        return {};
    }

    i2c_adapter& adapter_;
    Lines lines_;
    Context context_;
};

} // namespace

Result<size_t> bit_xfer(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    return Transfer{adapter, Context::may_sleep}.run(messages);
}

Result<size_t> bit_xfer_atomic(i2c_adapter& adapter, std::span<i2c_msg> messages)
{
    if (!Lines{adapter}.bus().atomic_ok)
        dev_warn(adapter.dev, "not flagged for atomic transfers\n");
    return Transfer{adapter, Context::atomic}.run(messages);
}

} // namespace vestrel::kernel::softi2c
