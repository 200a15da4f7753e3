// The VPU's vsync interrupt, gamma port and RDMA engine.
#include "sim/hardware/amlogic/vpu.h"

#include <bit>
#include <ostream>

#include "base/math.h"

namespace vestrel::sim {
namespace {

// Turns register writes into vsync interrupts, gamma tables and replayed register tables. A write
// here, or a change that the HHI block reports, ends in schedule_vsync(), which starts the frame
// timer if vsync is enabled and no frame is pending. When the timer runs out it raises the
// interrupt and starts the next frame. The interrupt then stays up until the acknowledge register
// is read, the enable is written as zero or the block is wiped.
constexpr u32 output_mux = 0x9c68, interrupt_enable = 0x6db8, interrupt_acknowledge = 0x6dbc;
constexpr u32 gamma_control = 0x5000, gamma_data = 0x5004, gamma_address = 0x5008;
constexpr u32 rdma_start = 0x4408, rdma_end = 0x440c, rdma_channels = 0x4440, rdma_control = 0x4450;
constexpr u32 enci_mode = 0x6c00, enci_enable = 0x6d5c;
constexpr u32 encp_enable = 0x6e00, encp_mode = 0x6e34, encp_max_pixel = 0x6e5c, encp_max_line = 0x6eb8;
constexpr u32 encl_enable = 0x7280, encl_max_pixel = 0x72c0, encl_max_line = 0x72ec;
constexpr u32 gamma_queue_depth = 43;
constexpr Duration gamma_drain_time = 5us;

const ModelFor<AmlogicVpu> vpu_model{"amlogic,meson-gxbb-vpu", "amlogic,meson-gxl-vpu",
                                     "amlogic,meson-gxm-vpu", "amlogic,meson-g12a-vpu"};
const ModelFor<CanvasTable> canvas_model{"vestrel,canvas"};

} // namespace

AmlogicVpu::AmlogicVpu(device_node& node)
    : registers(node, 0), hhi(node, [this] { schedule_vsync(); }), vsync_(node),
      encl_clock_(linked_model<Clock>(node, "vestrel,encl-clock")), frame_timer_([this] {
          // A stall holds back the interrupt but not the timer, so the frames keep their phase.
          if (vsync_enabled() && !stalled())
              vsync_.set(true);
          schedule_vsync();
      })
{
    registers.on_any_write([this](u32, u32) { schedule_vsync(); });
    registers.on_write(interrupt_enable, [this](u32 value, u32) {
        if (!value)
            vsync_.set(false);
    });
    registers.on_read(interrupt_acknowledge, [this] {
        vsync_.set(false);
        return 0u;
    });
    // Only a rise of bit 8 triggers: 0x120 written over 0x20 replays the table, and 0x120 written
    // again does not.
    registers.on_write(rdma_channels, [this](u32 value, u32 previous) {
        if (value & ~previous & 0x100)
            replay_table();
    });
    add_gamma_port();
}

AmlogicVpu::Encoder AmlogicVpu::running_encoder() const
{
    const u32 selected = registers[output_mux];
    if (selected == 5 && registers[enci_enable] && hhi.enci_hz() > 0)
        return Encoder::enci;
    if (selected == 10 && registers[encp_enable] && hhi.encp_hz() > 0)
        return Encoder::encp;
    if (selected == 0 && registers[encl_enable] && encl_clock_ && encl_clock_->on())
        return Encoder::encl;
    return Encoder::none;
}

double AmlogicVpu::vsync_hz() const
{
    const auto frame = [&](u32 max_pixel, u32 max_line) {
        // The registers hold the last pixel and line, counted from 0: 2199 and 1124 make 2200 *
        // 1125 clocks. Adding 1.0 takes the sum to double, where it cannot wrap to 0.
        return (registers[max_pixel] + 1.0) * (registers[max_line] + 1.0);
    };

    switch (running_encoder()) {
    // The leading 2 counts the two fields of a frame: 27 MHz over 1728 * 625 clocks gives 50 a
    // second.
    case Encoder::enci:
        // ITU-R BT.656's two rasters, at two clocks to a pixel.
        return 2 * hhi.enci_hz() / (registers[enci_mode] == 0x13 ? 1728 * 625 : 1716 * 525);
    case Encoder::encp:
        return (registers[encp_mode] == 0x5ffc ? 2 : 1) * hhi.encp_hz() /
               frame(encp_max_pixel, encp_max_line);
    case Encoder::encl:
        return static_cast<double>(encl_clock_->rate()) / frame(encl_max_pixel, encl_max_line);
    case Encoder::none:
        break;
    }
    return 0;
}

void AmlogicVpu::start_frame_now()
{
    if (vsync_enabled() && !stalled())
        vsync_now();
}

bool AmlogicVpu::vsync_enabled() const
{
    if (!registers[interrupt_enable] || !hhi.vsync_gate_open())
        return false;
    // ENCL has an enable bit of its own; ENCI and ENCP share the other.
    const Encoder encoder = running_encoder();
    return encoder != Encoder::none && registers[interrupt_enable] & (encoder == Encoder::encl ? 0x200 : 0x2);
}

/// Frames that nobody would hear of are not counted out, so the first comes a whole frame after the enable.
void AmlogicVpu::schedule_vsync()
{
    // A frame under way is not restarted, so a write that changes the rate takes effect from the
    // next frame.
    if (!frame_timer_.pending() && vsync_enabled())
        frame_timer_.start(std::chrono::round<Duration>(1s / vsync_hz()));
}

void AmlogicVpu::add_gamma_port()
{
    const auto ready = [this] { return !gamma_jammed_ && host::now() >= gamma_busy_until_; };
    // The port is busy whenever its queue has filled, and what comes then is lost.
    const auto accepts = [this, ready] {
        // Asking has a side effect: each write let through counts towards the queue, and the 43rd
        // is still taken but makes the port busy for the next 5 us.
        if (!ready() || (registers[gamma_control] & 1))
            return false;
        if (++gamma_writes_ % gamma_queue_depth == 0)
            gamma_busy_until_ = host::now() + gamma_drain_time;
        return true;
    };

    registers.on_read(gamma_control,
                      [this, ready] { return (registers[gamma_control] & 1) | (ready() ? 0x30 : 0); });
    registers.on_write(gamma_address, [this, accepts](u32 value, u32) {
        // Takes bit 11 with exactly one of the selector bits 10 to 8, and nothing else. An address
        // that is refused clears the target, so the data after it is dropped too.
        const bool from_start = accepts() && (value & ~0x700u) == 0x800 && std::has_single_bit(value & 0x700);
        // The selector is the lowest bit set: 0xc00 gives table 0, 0xa00 table 1 and 0x900 table
        // 2.
        gamma_target_ = from_start ? &gamma_[10 - std::countr_zero(value)] : nullptr;
        if (gamma_target_)
            gamma_target_->clear();
    });
    registers.on_write(gamma_data, [this, accepts](u32 value, u32) {
        // accepts() comes first so that data without a target still fills the queue.
        if (accepts() && gamma_target_)
            gamma_target_->push_back(value);
    });
}

void AmlogicVpu::replay_table()
{
    // The end address is inclusive. An end far below the start wraps to a huge size, which the
    // limit of 4096 bytes, or 512 entries, turns away.
    const u32 size = registers[rdma_end] + 1 - registers[rdma_start];
    if ((registers[rdma_channels] & 0x22) != 0x20 || (registers[rdma_control] & 0xf2) != 0xf0 || size % 8 ||
        size > 4096) {
        host::violation("RDMA is triggered without being set up for it");
        return;
    }

    replay_.clear();
    for (u32 at = 0; at < size; at += 8) {
        std::array<le32, 2> entry;
        host::dma_read(registers[rdma_start] + at, mutable_bytes_of(entry));
        // An entry names its register by word, and the model goes by byte: 0x1400 becomes 0x5000.
        replay_.push_back({entry[0] * 4, entry[1]});
        registers.set(replay_.back().offset, replay_.back().value);
    }
}

void AmlogicVpu::wipe()
{
    registers.wipe();
    hhi.wipe();
    // A frame left pending would keep schedule_vsync() from timing the first frame after the wipe
    // afresh.
    frame_timer_.cancel();
    vsync_.set(false);
    gamma_ = {};
}

CanvasTable::Canvas CanvasTable::operator[](u32 id) const
{
    // An entry takes four words, so canvas 3 starts at byte 48.
    const u32 entry = id * 16;
    return {registers[entry], registers[entry + 4], registers[entry + 8], registers[entry + 12]};
}

std::ostream& operator<<(std::ostream& out, const CanvasTable::Canvas& canvas)
{
    return out << host::format("%u lines of %u bytes at %#x, endianness %u", canvas.height, canvas.stride,
                               canvas.address, canvas.endianness);
}

} // namespace vestrel::sim
