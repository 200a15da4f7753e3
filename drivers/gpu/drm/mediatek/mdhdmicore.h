// The HDMI transmitter object that both generations work on, and what the module mdhdmicore exports for it.
#pragma once

#include <array>
#include <tuple>

#include "platform/include/clk.h"
#include "platform/include/drm/bridge.h"
#include "platform/include/hdmi_codec.h"
#include "platform/include/module.h"
#include "platform/include/phy.h"
#include "platform/include/platform_device.h"
#include "platform/include/regmap.h"

namespace vestrel::kernel::mediatek {

/// What sets a generation apart.
struct mdhdmi_ver_conf {
    const drm_bridge_funcs* bridge_funcs;
    const hdmi_codec_ops* codec_ops;
    std::span<const char* const> clock_names;
    bool interlace_allowed;
};

/// What sets a chip apart.
struct mdhdmi_conf {
    const mdhdmi_ver_conf* generation;
    /// Otherwise the secure firmware unlocks the registers.
    bool unlock_through_system_registers = false;
    bool cea_modes_only = false;
    /// 0 for no limit of the chip's own.
    u64 max_clock_khz = 0;
    Register tx_config{};
};

enum class AudioInput : u32 { i2s = 0, spdif = 1 };
enum class I2sFormat : u32 { none = 0, i2s = 4 };
enum class ChannelType : u32 { two = 2, four = 6, six = 9, eight = 13 };

struct ChannelLayout {
    u8 channels;
    ChannelType type;
};

inline constexpr ChannelLayout channel_layouts[] = {
    {2, ChannelType::two}, {4, ChannelType::four}, {6, ChannelType::six}, {8, ChannelType::eight}};

struct mdhdmi_audio_param {
    /// PCM with 16-bit samples, in the codes of CEA-861.
    u32 coding_type = 1;
    u32 sample_size = 1;
    AudioInput input = AudioInput::i2s;
    I2sFormat i2s_format = I2sFormat::i2s;
    u32 mclk = 0;
    ChannelType channel_type = ChannelType::two;
    hdmi_codec_params codec_params{};
};

enum class HpdState { absent = 0, present = 1, hot_plug_only = 2 };

/// Where the audio codec wants to hear whether a sink is there.
struct Jack {
    hdmi_codec_plugged_cb callback = nullptr;
    device* codec = nullptr;
    mutex lock{"mdhdmi.jack"};

    /// The guard shows that the caller holds the lock.
    void report(const MutexGuard&, bool plugged) const
    {
        if (callback && codec)
            callback(*codec, plugged);
    }
};

/// One user's share in the counted power of the second generation.
enum class PowerHold { none, held, dropped_for_sleep };

struct mdhdmi_tx : drm_bridge {
    /// Null when the graph leads straight to a connector.
    drm_bridge* next_bridge = nullptr;
    /// While the output is enabled. The audio codec reads it without a lock.
    drm_connector* connector = nullptr;
    device* owner = nullptr;
    const mdhdmi_conf* conf = nullptr;
    phy* hdmi_phy = nullptr;
    device* cec = nullptr;
    std::span<clk*> clocks;
    drm_display_mode mode;
    bool dvi_mode = false;

    regmap* system_regs = nullptr;
    u32 system_offset = 0;
    regmap* regs = nullptr;

    platform_device* audio_codec = nullptr;
    mdhdmi_audio_param audio;
    bool audio_enable = false;
    bool powered = false;
    bool enabled = false;

    int irq = 0;
    HpdState hpd = HpdState::absent;
    Jack jack;

    /// What has been taken, so that no failure leads to giving back more: the PHY's signed power count,
    /// the first generation's clocks by their indices, and the second generation's power.
    int phy_power = 0;
    std::array<RunningClock, 4> running;
    PowerHold hot_plug_power = PowerHold::none;
    PowerHold output_power = PowerHold::none;
};

inline mdhdmi_tx& tx_of(drm_bridge& bridge)
{
    return static_cast<mdhdmi_tx&>(bridge);
}

/// From the private data of a codec operation, an interrupt or a file.
inline mdhdmi_tx& tx_of(void* data)
{
    return *static_cast<mdhdmi_tx*>(data);
}

/// Null while the bridge is not attached.
inline drm_device* display_of(const mdhdmi_tx& tx)
{
    return tx.encoder ? tx.encoder->dev : nullptr;
}

inline void power_phy_on(mdhdmi_tx& tx)
{
    if (phy_power_on(tx.hdmi_phy))
        ++tx.phy_power;
}

inline void power_phy_off(mdhdmi_tx& tx)
{
    std::ignore = phy_power_off(tx.hdmi_phy);
    --tx.phy_power;
}

/// Brings the count back to 0 from wherever an enable left it. The step up from -1 powers nothing.
inline void release_phy(mdhdmi_tx& tx)
{
    if (tx.phy_power > 0)
        power_phy_off(tx);
    else if (tx.phy_power < 0)
        power_phy_on(tx);
}

/// Builds the transmitter of a device whose match data is a mdhdmi_conf, and adds its bridge.
EXPORT Result<mdhdmi_tx*> mdhdmicore_probe(platform_device&);

/// The two numbers from which a sink regenerates the audio clock.
EXPORT void mdhdmi_get_ncts(u32 sample_rate, u32 clock_khz, u32& n, u32& cts);
/// Stores the parameters if the transmitter can play them.
EXPORT Result<> mdhdmi_audio_params(mdhdmi_tx&, DaiFormat, const hdmi_codec_params&);
EXPORT Result<> mdhdmi_audio_get_eld(device&, void* data, MutableBytes buffer);
EXPORT void mdhdmi_audio_set_plugged_cb(mdhdmi_tx&, hdmi_codec_plugged_cb, device* codec);

EXPORT bool mdhdmi_bridge_mode_fixup(drm_bridge&, const drm_display_mode& mode, drm_display_mode& adjusted);
EXPORT void mdhdmi_bridge_mode_set(drm_bridge&, const drm_display_mode& mode,
                                   const drm_display_mode& adjusted);

} // namespace vestrel::kernel::mediatek
