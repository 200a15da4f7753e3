// The Amlogic video processing unit with its HHI block, and the canvas table beside it.
//
// The encoder that the output multiplexer selects raises the vsync interrupt, at the rate that its totals
// and its clock give. ENCL runs on the clock that the node names in "vestrel,encl-clock".
#pragma once

#include <array>
#include <iosfwd>

#include "sim/hardware/amlogic/hhi.h"
#include "sim/hardware/display/frame_source.h"
#include "sim/hardware/supplies.h"

namespace vestrel::sim {

class AmlogicVpu : public Model, public FrameSource {
public:
    enum class Encoder { none, enci, encp, encl };

    explicit AmlogicVpu(device_node&);

    /// The one that is selected, enabled and clocked.
    Encoder running_encoder() const;
    /// Fields a second; 0 while none runs.
    double vsync_hz() const;
    /// Raises the interrupt out of turn.
    void vsync_now() { vsync_.set(true); }
    void start_frame_now() override;

    /// By channel, in the order of their selector bits from the highest.
    const std::array<std::vector<u32>, 3>& gamma_tables() const { return gamma_; }
    void jam_gamma_port() { gamma_jammed_ = true; }

    /// What the RDMA engine wrote when it was last triggered.
    const std::vector<Write>& last_replay() const { return replay_; }

    void wipe();

    RegisterBlock registers;
    Hhi hhi;

private:
    bool vsync_enabled() const;
    void schedule_vsync();
    void add_gamma_port();
    void replay_table();

    Interrupt vsync_;
    const Clock* encl_clock_;
    Timer frame_timer_;

    std::array<std::vector<u32>, 3> gamma_;
    std::vector<u32>* gamma_target_ = nullptr;
    u32 gamma_writes_ = 0;
    Duration gamma_busy_until_{};
    bool gamma_jammed_ = false;

    std::vector<Write> replay_;
};

/// The table that the module meson-canvas writes.
class CanvasTable : public Model {
public:
    struct Canvas {
        u32 address, stride, height, endianness;

        bool operator==(const Canvas&) const = default;
    };

    explicit CanvasTable(device_node& node) : registers(node) {}

    Canvas operator[](u32 id) const;

    RegisterBlock registers;
};

std::ostream& operator<<(std::ostream&, const CanvasTable::Canvas&);

} // namespace vestrel::sim
