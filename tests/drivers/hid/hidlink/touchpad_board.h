// A board with the touchpad on it, and what its driver is expected to say on the wire.
#pragma once

#include "platform/host/hardware.h"
#include "platform/include/hid.h"
#include "platform/include/list.h"
#include "sim/hardware/input/touchpad.h"
#include "tests/drivers/input-events/event_file.h"

namespace vestrel::test {

using Lines = std::vector<std::string>;

inline Lines operator+(Lines lines, const Lines& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

inline constexpr int touchpad_irq = 40;

inline constexpr char power_on[] = "W 22 00 00 08";
inline constexpr char power_sleep[] = "W 22 00 01 08";
inline constexpr char reset[] = "W 22 00 00 01";
inline constexpr char input_read[] = "R 15";
inline constexpr char touchpad_mode[] = "W 22 00 33 03 23 00 04 00 03 03";

inline const Lines identification{"R 1", "W 20 00 + R 30"};
inline const Lines reset_sequence{power_on, "60 ms", reset, input_read, power_on, "60 ms"};
/// The report descriptor, and then the HID core's own questions and settings.
inline const Lines set_up{"W 21 00 + R 159", "W 22 00 32 02 23 00 + R 4", touchpad_mode};
inline const Lines wake_up_sequence{power_on, "60 ms", touchpad_mode};

class TouchpadBoard : public TestBoard {
public:
    explicit TouchpadBoard(const std::string& name = "acpi-touchpad", u32 seed = 0) : TestBoard(name, seed)
    {
        // The adapter has its say whenever the touchpad refuses a byte.
        host::allow_log("NAK bailout");
    }

    /// Powers the board on, so the devicetree has to be edited before.
    sim::Touchpad& pad() { return model<sim::Touchpad>("touchpad"); }
    device& client() { return device_at("touchpad"); }

    void identify_as(u16 vendor, u16 product)
    {
        pad().descriptor.vendor = vendor;
        pad().descriptor.product = product;
    }

    Error probe()
    {
        must(bring_up());
        return host::probe_result(client());
    }

    /// A probe that has to succeed, and whose events are of no interest.
    void start()
    {
        must(Result<>{probe()});
        timeline();
    }

    hid_device& hid()
    {
        for (device* dev : host::all_devices()) {
            if (dev->parent == &client())
                return container_of(*dev, &hid_device::dev);
        }
        throw std::runtime_error("there is no HID device");
    }

    /// Long enough for any interrupt or work to be over.
    static void rest() { host::sleep_for(10s); }

    /// The events since the last call, with the pauses between them that are longer than any transaction.
    Lines timeline()
    {
        Lines lines;
        const auto& events = sim::events();
        for (size_t index = seen_; index < events.size(); ++index) {
            const auto pause = index > seen_ ? events[index].when.time - events[index - 1].when.time : 0ms;
            if (pause >= 50ms)
                lines.push_back(std::to_string(pause / 10ms * 10) + " ms");
            lines.push_back(events[index].text);
        }
        seen_ = events.size();
        return lines;
    }

private:
    size_t seen_ = 0;
};

/// The touch controller behind the front end that switches its supply, with no panel to follow.
struct SuppliedBoard : TouchpadBoard {
    SuppliedBoard() : TouchpadBoard("panel-follower") { host::node("touchpad").remove("panel"); }
};

} // namespace vestrel::test
