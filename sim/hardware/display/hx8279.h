// The HX8279 driver IC of a DSI panel: pages of registers that a reset clears, and the DCS sleep and
// display states. It follows its node's two supplies and its "enable" and "reset" lines, of which the
// second holds it in reset while it is low. It hears nothing until all four are up.
#pragma once

#include <iosfwd>
#include <map>

#include "sim/hardware/display/dsi_link.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

/// Its events are "panel awake", "panel asleep", "panel display on" and "panel display off".
class Hx8279 : public Model, public DsiTarget {
public:
    struct RegisterWrite {
        u8 address;
        u8 value;

        bool operator==(const RegisterWrite&) const = default;
    };

    explicit Hx8279(device_node&);

    bool running() const;
    bool awake() const { return awake_; }
    /// Awake, with its display on.
    bool showing() const { return awake_ && display_on_; }

    /// Since it last came out of reset, page selects included.
    const std::vector<RegisterWrite>& writes() const { return writes_; }
    /// Nothing for a register that has not been written since then.
    std::optional<u8> read(u8 page, u8 address) const;

    std::optional<std::vector<u8>> dsi_receive(const DsiPacket&) override;

private:
    void clear();
    void run_command(u8 command);

    std::vector<const Switch*> needs_;
    u8 page_ = 0;
    std::map<std::pair<u8, u8>, u8> registers_;
    std::vector<RegisterWrite> writes_;
    bool awake_ = false;
    bool display_on_ = false;
};

std::ostream& operator<<(std::ostream&, const Hx8279::RegisterWrite&);

} // namespace vestrel::sim
