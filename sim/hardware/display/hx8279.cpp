// The model of the HX8279 driver IC.
#include "sim/hardware/display/hx8279.h"

#include <algorithm>
#include <ostream>

namespace vestrel::sim {

namespace {

constexpr u8 dcs_write_without_parameter = 0x05;
constexpr u8 dcs_read = 0x06;
constexpr u8 generic_write_of_two = 0x23;
constexpr u8 page_register = 0xb0;

constexpr u8 get_power_mode = 0x0a;
constexpr u8 enter_sleep_mode = 0x10;
constexpr u8 exit_sleep_mode = 0x11;
constexpr u8 set_display_off = 0x28;
constexpr u8 set_display_on = 0x29;

/// The bits of the power mode that the IC reports.
constexpr u8 normal_mode = 0x08, sleep_out = 0x10, display_is_on = 0x04;

const ModelFor<Hx8279> hx8279_model{"aoly,sl101pm1794fog-v15", "startek,kd070fhfid078"};

} // namespace

Hx8279::Hx8279(device_node& node)
{
    // A property with no switch behind it is left out of needs_, and running() does not wait for
    // it.
    for (const char* property : {"vdd-supply", "iovcc-supply", "enable-gpios", "reset-gpios"}) {
        if (auto* line = linked_model<Switch>(node, property)) {
            needs_.push_back(line);
            // Any line going down resets the state, but the list of writes is emptied only when a
            // line comes up. What was written before a power-off can therefore still be examined
            // after it.
            line->watch([this](bool on) { on ? writes_.clear() : clear(); });
        }
    }
}

bool Hx8279::running() const
{
    return std::ranges::all_of(needs_, &Switch::on);
}

std::optional<u8> Hx8279::read(u8 page, u8 address) const
{
    const auto found = registers_.find({page, address});
    return found == registers_.end() ? std::nullopt : std::optional{found->second};
}

// Records no event: a panel that loses power goes dark without "panel asleep" or "panel display
// off".
void Hx8279::clear()
{
    page_ = 0;
    registers_.clear();
    awake_ = false;
    display_on_ = false;
}

// The two states are independent, so the display may be switched on while the panel sleeps; it
// shows once both are set. A repeated command records its event again.
void Hx8279::run_command(u8 command)
{
    if (command == exit_sleep_mode || command == enter_sleep_mode) {
        awake_ = command == exit_sleep_mode;
        record_event(awake_ ? "panel awake" : "panel asleep");
    } else if (command == set_display_on || command == set_display_off) {
        display_on_ = command == set_display_on;
        record_event(display_on_ ? "panel display on" : "panel display off");
    }
}

std::optional<std::vector<u8>> Hx8279::dsi_receive(const DsiPacket& packet)
{
    const std::vector<u8>& payload = packet.payload;
    if (!running() || payload.empty())
        return std::nullopt;

    // Just after a reset the answer is 0x08; awake with the display on, it is 0x08 + 0x10 + 0x04 =
    // 0x1c.
    if (packet.type == dcs_read && payload[0] == get_power_mode)
        return std::vector{
            static_cast<u8>(normal_mode | (awake_ ? sleep_out : 0) | (display_on_ ? display_is_on : 0))};
    if (packet.type == dcs_write_without_parameter)
        run_command(payload[0]);
    if (packet.type == generic_write_of_two && payload.size() == 2) {
        writes_.push_back({payload[0], payload[1]});
        // The page applies to the writes that follow: B0 05 and then 12 34 store 0x34 under page
        // 5, address 0x12. The page select itself goes into writes_ but not into registers_.
        if (payload[0] == page_register)
            page_ = payload[1];
        else
            registers_[{page_, payload[0]}] = payload[1];
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const Hx8279::RegisterWrite& write)
{
    return out << host::format("%02X %02X", write.address, write.value);
}

} // namespace vestrel::sim
