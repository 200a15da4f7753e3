// The timing controller's frame clock, and the way upstream to the mixer that feeds it.
#include "sim/hardware/allwinner/timing_controller.h"

#include <algorithm>
#include <ostream>

#include "sim/hardware/allwinner/block.h"
#include "sim/hardware/allwinner/tcon_top.h"
#include "sim/hardware/bits.h"

namespace vestrel::sim {
namespace {

// Runs a timer at the frame rate that the registers and input clocks give. Register writes reach
// follow_registers(), which starts or stops the timer and sets the interrupt line. Each tick()
// works out the signal afresh, sets the next period and, at the end of a frame, calls
// start_frame(). That finds the mixer through the device tree graph, lets it latch, then records
// the interrupt.
constexpr u32 global_control = 0x000, interrupts = 0x004;
constexpr u32 channel0_control = 0x040, dot_clock = 0x044, channel1_control = 0x090;
constexpr u32 enabled = 0x8000'0000;
/// Each interrupt's enable lies this far above its status bit.
constexpr u32 enable_shift = 16;
constexpr u32 channel0_status = 0x8000, channel1_status = 0x4000, cpu_interface_status = 0x0800;

const ModelFor<AllwinnerTimingController> timing_controller_model{
    "allwinner,sun4i-a10-tcon",      "allwinner,sun5i-a13-tcon",     "allwinner,sun6i-a31-tcon",
    "allwinner,sun6i-a31s-tcon",     "allwinner,sun7i-a20-tcon",     "allwinner,sun7i-a20-tcon0",
    "allwinner,sun7i-a20-tcon1",     "allwinner,sun8i-a23-tcon",     "allwinner,sun8i-a33-tcon",
    "allwinner,sun8i-a83t-tcon-lcd", "allwinner,sun8i-a83t-tcon-tv", "allwinner,sun8i-r40-tcon-tv",
    "allwinner,sun8i-v3s-tcon",      "allwinner,sun9i-a80-tcon-lcd", "allwinner,sun9i-a80-tcon-tv",
    "allwinner,sun20i-d1-tcon-lcd",  "allwinner,sun20i-d1-tcon-tv",
};

NodeRef first_input_of(const device_node* node)
{
    return of_graph_get_remote_node(node, 0, of_graph_any);
}

} // namespace

AllwinnerTimingController::AllwinnerTimingController(device_node& node)
    : registers(node), node_(node), interrupt_(node)
{
    Reset* reset = reset_of(node, "lcd");
    wire_up(registers, clock_of(node, "ahb"), reset);
    if (reset)
        reset->watch([this](bool) { follow_registers(); });

    registers.on_write(interrupts, [this](u32 value, u32 previous) {
        // Status bits are cleared by writing 0, and writing 1 cannot set one: with 0x8800 pending,
        // a write of 0x8000'8000 leaves 0x8000 pending and its enable set.
        registers.set(interrupts, (value & 0xffff'0000) | (value & previous));
    });
    registers.on_any_write([this](u32, u32) { follow_registers(); });
}

bool AllwinnerTimingController::runs_channel(u32 control) const
{
    // The same top bit has to be set in both the global and the channel's control word.
    return registers[global_control] & registers[control] & enabled;
}

bool AllwinnerTimingController::on_cpu_interface() const
{
    return runs_channel(channel0_control) && bits(registers[channel0_control], 25, 24) == 1;
}

u64 AllwinnerTimingController::input_rate(const char* clock) const
{
    const auto input = host::specifier_named(&node_, "clocks", "#clock-cells", "clock-names", clock);
    if (!input)
        return 0;
    // A TCON TOP is asked for the gate that the specifier's first cell names; any other provider
    // is taken to be a Clock.
    if (const auto* top = find_model<AllwinnerTconTop>(input->provider))
        return top->gate_rate(input->cells.at(0));
    const Clock& source = model_of<Clock>(*input->provider);
    return source.on() ? source.rate() : 0;
}

AllwinnerTimingController::Signal AllwinnerTimingController::signal() const
{
    const auto read = [this](u64 clock_hz, u32 size, u32 horizontal, u32 vertical) {
        // The vertical total counts half lines and, unlike the other fields, is not stored less
        // one.
        return Signal{clock_hz, bits(registers[size], 27, 16) + 1, bits(registers[size], 11, 0) + 1,
                      bits(registers[horizontal], 28, 16) + 1, bits(registers[vertical], 28, 16)};
    };

    // Channel 1 wins when both channels are enabled.
    if (runs_channel(channel1_control))
        return read(input_rate("tcon-ch1"), 0x09c, 0x0a0, 0x0a4);
    if (!runs_channel(channel0_control))
        return {};

    // A divider of 0 counts as 1, which also avoids a division by zero.
    const u64 divided = input_rate("tcon-ch0") / std::max(bits(registers[dot_clock], 6, 0), 1u);
    Signal signal = read(registers[dot_clock] & enabled ? divided : 0, 0x048, 0x04c, 0x050);
    if (on_cpu_interface())
        signal.pixels_a_line = signal.half_lines_a_field = 0;
    return signal;
}

AllwinnerMixer* AllwinnerTimingController::source() const
{
    // The block upstream numbers its outputs by the controllers that they lead to.
    const NodeRef input = of_graph_get_endpoint_by_regs(&node_, 0, of_graph_any);
    const u32 number =
        of_property_read_u32(of_graph_get_remote_endpoint(input.get()).get(), "reg").value_or(0);

    NodeRef upstream = first_input_of(&node_);
    if (const auto* top = find_model<AllwinnerTconTop>(upstream.get())) {
        const auto mixer = top->mixer_at(number);
        // Mixer 0 is looked for at the TOP's port 0 and mixer 1 at its port 2. If no single mixer
        // is routed here, the node becomes null and the walk below does not start.
        upstream =
            mixer ? of_graph_get_remote_node(upstream.get(), *mixer == 0 ? 0 : 2, of_graph_any) : nullptr;
    } else if (NodeRef own = of_graph_get_remote_node(&node_, 0, static_cast<int>(number))) {
        // Without a TOP, the input endpoint whose number matches this controller's number upstream
        // is preferred; failing that, the first input stays.
        upstream = std::move(own);
    }
    // Blocks between the controller and the mixer are passed through by their own first input.
    while (upstream && !find_model<AllwinnerMixer>(upstream.get()))
        upstream = first_input_of(upstream.get());
    return find_model<AllwinnerMixer>(upstream.get());
}

void AllwinnerTimingController::follow_registers()
{
    const u32 word = registers[interrupts];
    // The line is up while a status bit and its enable are both set, as in 0x8000'8000.
    interrupt_.set(word & word >> enable_shift);

    if (!runs_channel(channel0_control) && !runs_channel(channel1_control)) {
        frame_timer_.cancel();
        in_frame_ = false;
    } else if (!frame_timer_.pending()) {
        // The first tick comes from the timer, not from within the register write. A pending timer
        // is left alone, so writes during a frame do not shift its end.
        frame_timer_.start(0ns);
    }
}

void AllwinnerTimingController::tick()
{
    const Signal now = signal();
    // The first tick with a clock only begins a frame; the next one ends it and counts.
    const bool frame_ended = std::exchange(in_frame_, now.clock_hz != 0);
    if (!in_frame_) {
        // An input clock can come on without a write to these registers, so it is polled.
        frame_timer_.start(1ms);
        return;
    }

    // The DSI host paces the CPU interface, whose own registers hold no frame length.
    const u64 half_pixels = u64{now.pixels_a_line} * now.half_lines_a_field;
    // Half lines make the factor half a billion: 2200 pixels by 2250 half lines at 148.5 MHz last
    // 16,666,666 ns. Starting the timer first lets follow_registers(), reached through
    // start_frame(), find it pending and keep the period.
    frame_timer_.start(half_pixels ? Duration{half_pixels * 500'000'000 / now.clock_hz} : 16'667us);
    if (frame_ended && !stalled())
        start_frame();
}

void AllwinnerTimingController::start_frame_now()
{
    // The running frame timer is not restarted, so this frame comes in addition to the timed ones.
    if (in_frame_ && !stalled())
        start_frame();
}

void AllwinnerTimingController::start_frame()
{
    ++frames_;
    // The mixer latches before the interrupt is raised, so whoever answers it finds the new
    // picture.
    if (AllwinnerMixer* mixer = source())
        mixer->start_frame();

    const u32 status = runs_channel(channel1_control) ? channel1_status
                       : on_cpu_interface()           ? cpu_interface_status
                                                      : channel0_status;
    // A status bit is recorded only if its interrupt is enabled, so enabling one later does not
    // report past frames.
    registers.set_bits(interrupts, status & registers[interrupts] >> enable_shift);
    follow_registers();
}

std::ostream& operator<<(std::ostream& out, const AllwinnerTimingController::Signal& signal)
{
    return out << signal.clock_hz << " Hz, " << signal.width << "x" << signal.height << " in "
               << signal.pixels_a_line << " pixels by " << signal.half_lines_a_field << " half lines";
}

} // namespace vestrel::sim
