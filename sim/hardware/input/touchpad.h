// A touchpad that speaks HID over I2C, and is dead while its "vdd-supply" is off.
//
// It records each transaction as an event at the time of its START: "W 22 00 00 08", "R 15", "W 20 00 + R
// 30", or "NAK" for one that it did not answer.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sim/hardware/i2c/bus.h"
#include "sim/hardware/register_block.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class Touchpad : public Model, public I2cTarget {
public:
    using Message = std::vector<u8>;

    struct Finger {
        u8 id;
        u16 x;
        u16 y;
        bool confident = true;
    };

    explicit Touchpad(device_node&);

    /// One frame: all the fingers that are down, of up to three, two to a report. The pad says nothing
    /// while it sleeps, or until the host has set its input mode.
    void touch(const std::vector<Finger>&, bool button = false);
    /// Raises the interrupt for these very bytes, length field and all.
    void send(Message);

    /// Refuses the last byte of the next writes that begin as this text says: "W 22 00 00 01".
    void refuse(const std::string& write, int times = 1) { refusals_[write] = times; }
    bool acknowledges_reset = true;

    /// What it tells the host about itself.
    struct {
        u16 length = 30;
        u16 version = 0x0100;
        u16 report_descriptor_length = 0;
        u16 report_descriptor_register = 0x21;
        u16 input_register = 0x24;
        u16 max_input_length = 15;
        u16 output_register = 0x25;
        u16 max_output_length = 8;
        u16 command_register = 0x22;
        u16 data_register = 0x23;
        u16 vendor = 0x1209;
        u16 product = 0x0001;
        u16 product_version = 0x0001;
        u16 reserved[2] = {};
    } descriptor;

    const Message& report_descriptor() const { return report_descriptor_; }
    void set_report_descriptor(Message);
    /// The answers to GET_REPORT by report id, length field and all.
    std::map<u8, Message> answers;

    bool i2c_start(u16 address, bool read) override;
    bool i2c_write(u8 byte) override;
    u8 i2c_read() override;
    void i2c_stop() override;

private:
    Message reply_to(const Message& written) const;
    void carry_out(const Message& written);
    void forget_everything();

    Switch& supply_;
    Interrupt interrupt_;
    Timer reset_timer_;
    Message report_descriptor_;
    std::map<std::string, int> refusals_;

    bool asleep_ = false;
    u8 input_mode_ = 0;
    std::deque<Message> input_;

    struct Transaction {
        Moment began{};
        std::string text;
        Message written;
        bool refused = false;
        bool reading = false;
        Message reply;
        size_t bytes_read = 0;
    } transaction_;
};

} // namespace vestrel::sim
