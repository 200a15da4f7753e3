// A board with a MediaTek HDMI transmitter, and short ways to its parts.
#pragma once

#include "platform/include/hdmi_codec.h"
#include "platform/include/i2c.h"
#include "platform/include/outside/hdmi_audio_codec.h"
#include "sim/hardware/mediatek/first_generation.h"
#include "sim/hardware/mediatek/second_generation.h"
#include "tests/support/display_test.h"

namespace vestrel::test {

using Infoframe = sim::MediatekHdmi::Infoframe;
using AudioClock = sim::MediatekHdmi::AudioClock;

// Gives the tests of both transmitter generations one board class and a table check for registers.
// HdmiBoard looks up the simulated parts and the DRM objects anew on each call, and wraps
// plugging, mode setting and audio; the display and codec helpers need a board that has been
// started. A register test fills the registers of its table with a background, starts the board
// and then compares, which also covers the bits that the driver has to leave alone.
inline constexpr u8 vendor_frame = 0x81, avi_frame = 0x82, spd_frame = 0x83, audio_frame = 0x84;

inline device* audio_codec()
{
    return host::find_device("hdmi-audio-codec.0.auto");
}

inline drm_display_mode cea_mode(u8 vic, u32 more_flags = 0)
{
    drm_display_mode mode = drm_display_mode_from_cea_vic(vic).value();
    mode.flags |= more_flags;
    return mode;
}

inline drm_display_mode mode_at(int clock_khz)
{
    // The timings stay those of 1080p, so that nothing but the clock can change a verdict.
    drm_display_mode mode = mode_1080p60;
    mode.clock = clock_khz;
    return mode;
}

/// What follows the checksum, which the model has checked.
inline std::vector<u8> payload_of(const Infoframe& frame)
{
    // Three header bytes and the checksum are skipped. An empty frame is returned as it is,
    // because it has no four bytes to skip.
    return frame.empty() ? frame : std::vector<u8>(frame.begin() + 4, frame.end());
}

class HdmiBoard : public TestBoard {
public:
    using TestBoard::TestBoard;

    void start() { must(bring_up()); }

    sim::MediatekHdmi& tx() { return model<sim::MediatekHdmi>("hdmi"); }
    sim::RegisterBlock& regs() { return tx().registers; }
    sim::HdmiSink& sink() { return model<sim::HdmiSink>("sink"); }
    bool is_on(const char* part) { return model<sim::Switch>(part).on(); }

    host::Display display() { return first_display(); }
    drm_connector& connector() { return display().connector(); }
    // There is no bridge to dereference until the driver has bound to the node.
    drm_bridge& bridge() { return *of_drm_find_and_get_bridge(&host::node("hdmi")); }
    Result<> set_mode(const drm_display_mode& mode) { return display().set_mode(connector(), mode); }
    void turn_off() { must(display().turn_off(display().crtc())); }

    /// Waits until the drivers have reacted.
    void set_plugged(bool plugged)
    {
        sink().set_plugged(plugged);
        host::sleep_for(1s);
    }

    void replug()
    {
        set_plugged(false);
        set_plugged(true);
    }

    void swap_sink(const sim::EdidDescription& description)
    {
        // The EDID changes while the cable is out, so the driver meets the new one as part of a
        // new connection.
        set_plugged(false);
        sink().set_edid(description);
        set_plugged(true);
    }

    Result<> play(u32 rate_hz = 48000) { return EXPORTED(hdmi_codec_play)(*audio_codec(), {rate_hz}); }
    bool jack() { return EXPORTED(hdmi_codec_plugged)(*audio_codec()); }

    /// Goes round the codec, which offers only stereo over I2S.
    Result<> set_audio(DaiFormat format, u32 rate_hz, u8 channels, u8 channel_allocation = 0)
    {
        const auto& pdata = *static_cast<const hdmi_codec_pdata*>(audio_codec()->platform_data);
        const hdmi_codec_params params{
            .cea = {.channels = channels, .channel_allocation = channel_allocation},
            .channel_status = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
            .sample_rate = rate_hz,
            .sample_width = 16,
            .channels = channels,
        };
        // The first generation refuses this until play() has run; the second accepts it but writes
        // no register.
        return pdata.ops->hw_params(device_at("hdmi"), pdata.data, format, params);
    }
};

/// The bits of a register that a driver has to set or clear. It has to leave the others alone.
struct Programmed {
    u32 offset;
    u32 value;
    // Bits outside the mask have to keep the background, so value must not use them. A mask of 0
    // asks for an unchanged register.
    u32 mask = 0xffffffff;
};

inline void fill(sim::RegisterBlock& registers, std::span<const Programmed> table, u32 background)
{
    for (const Programmed& row : table)
        registers.set(row.offset, background);
}

inline void expect_programmed(const sim::RegisterBlock& registers, std::span<const Programmed> table,
                              u32 background)
{
    // For the value 0x02 under the mask 0x33, a background of ones leads to 0xffffffce. The offset
    // is compared along with the value so that a failure tells which register it was.
    for (const auto& [offset, value, mask] : table)
        EXPECT_EQ((sim::Write{offset, registers[offset]}),
                  (sim::Write{offset, value | (background & ~mask)}));
}

} // namespace vestrel::test
