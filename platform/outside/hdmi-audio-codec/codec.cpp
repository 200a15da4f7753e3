// Stands in for the sound core's side of an HDMI transmitter: one playback stream over I2S, and a jack.
#include "platform/include/outside/hdmi_audio_codec.h"

#include <algorithm>
#include <tuple>

#include "base/scope_guard.h"
#include "platform/include/hdmi_codec.h"
#include "platform/include/platform_device.h"

namespace vestrel::kernel {

namespace {

// Plays one audio stream through the operations that an HDMI transmitter supplies as platform
// data, and keeps the last jack state that it reported. Probing ties the codec device to its
// parent, the transmitter, and hooks the jack callback. Playing checks the format, starts the
// audio if it is not open yet, sets the parameters and unmutes; stopping mutes and shuts down. The
// open flag pairs each startup with one shutdown.
struct Codec {
    device& transmitter;
    const hdmi_codec_pdata& pdata;
    bool open = false;
    bool plugged = false;

    template <class Operation, class... Arguments>
    auto call(Operation hdmi_codec_ops::* slot, Arguments&&... arguments) const
    {
        return (pdata.ops->*slot)(transmitter, pdata.data, arguments...);
    }
};

/// The consumer format of IEC 60958-3, for linear PCM without copyright.
std::array<u8, 24> channel_status_of(PcmFormat format)
{
    struct RateCode {
        u32 rate_hz;
        u8 code;
    };
    constexpr RateCode rates[] = {{32000, 0x3}, {44100, 0x0},  {48000, 0x2}, {88200, 0x8},
                                  {96000, 0xa}, {176400, 0xc}, {192000, 0xe}};
    constexpr u8 no_copyright = 0x04;
    constexpr u8 rate_not_indicated = 0x1;
    // The word length, within a maximum of 20 bits (bit 0 clear) or of 24 bits (bit 0 set).
    constexpr u8 words_of_16_bits = 0x2, words_of_20_bits = 0xa, words_of_24_bits = 0xb;

    // A rate outside the table is sent as not indicated, not refused. Sample sizes other than 16
    // and 20 bits get the code for 24.
    const auto* rate = std::ranges::find(rates, format.rate_hz, &RateCode::rate_hz);
    const u8 word_length = format.sample_bits == 16   ? words_of_16_bits
                           : format.sample_bits == 20 ? words_of_20_bits
                                                      : words_of_24_bits;
    // Byte 3 holds the rate and byte 4 the word length; the remaining bytes are zero. 48 kHz at 16
    // bits gives 04 00 00 02 02, and 96 kHz at 24 bits gives 04 00 00 0a 0b.
    return {no_copyright, 0, 0, rate == std::end(rates) ? rate_not_indicated : rate->code, word_length};
}

void close_stream(Codec& codec)
{
    codec.call(&hdmi_codec_ops::audio_shutdown);
    codec.open = false;
}

void report_jack(device& dev, bool plugged)
{
    dev_get_drvdata<Codec>(dev)->plugged = plugged;
}

Result<> probe(platform_device& dev)
{
    const auto& pdata = *static_cast<const hdmi_codec_pdata*>(dev.platform_data);
    if (!pdata.i2s)
        return Error::einval;
    Codec* codec = TRY(devm_new<Codec>(dev, *dev.parent, pdata));
    // Set before the hook, since report_jack finds the codec through it and the transmitter may
    // report at once.
    dev.driver_data = codec;
    return codec->call(&hdmi_codec_ops::hook_plugged_cb, report_jack, &dev);
}

void remove(platform_device& dev)
{
    // The stream is closed first, and then the callback is unhooked so that no report reaches a
    // codec that is gone.
    hdmi_codec_stop(dev);
    std::ignore = dev_get_drvdata<Codec>(dev)->call(&hdmi_codec_ops::hook_plugged_cb, nullptr, nullptr);
}

constexpr platform_driver codec_driver{
    .driver = {.name = hdmi_codec_device_name},
    .probe = probe,
    .remove = remove,
};

} // namespace

Result<> hdmi_codec_play(device& dev, PcmFormat format)
{
    Codec& codec = *dev_get_drvdata<Codec>(dev);
    // The channel count and the infoframe are checked before the transmitter is touched, so a
    // format refused here leaves a running stream as it was.
    if (format.channels > codec.pdata.max_i2s_channels)
        return Error::einval;
    const hdmi_codec_params params{
        .cea = TRY(hdmi_audio_infoframe_init(format.channels)),
        .channel_status = channel_status_of(format),
        .sample_rate = format.rate_hz,
        .sample_width = format.sample_bits,
        .channels = format.channels,
    };

    // A stream that is already open is given new parameters without another startup. If that fails
    // it stays open, while one that this call opened is closed again.
    const bool was_open = codec.open;
    if (!was_open)
        TRY(codec.call(&hdmi_codec_ops::audio_startup));
    codec.open = true;
    // Armed only after the startup succeeded, so a failed startup is not followed by a shutdown.
    ScopeGuard close_again{[&] {
        if (!was_open)
            close_stream(codec);
    }};
    TRY(codec.call(&hdmi_codec_ops::hw_params, DaiFormat::i2s, params));
    TRY(codec.call(&hdmi_codec_ops::mute_stream, false));
    close_again.dismiss();
    return {};
}

void hdmi_codec_stop(device& dev)
{
    Codec& codec = *dev_get_drvdata<Codec>(dev);
    // Makes a repeated stop harmless, and lets remove call this whether or not anything plays.
    if (!codec.open)
        return;
    std::ignore = codec.call(&hdmi_codec_ops::mute_stream, true);
    close_stream(codec);
}

// Stays false until the transmitter has reported a jack.
bool hdmi_codec_plugged(const device& dev)
{
    return dev_get_drvdata<Codec>(dev)->plugged;
}

Result<> hdmi_codec_read_eld(device& dev, MutableBytes eld)
{
    return dev_get_drvdata<Codec>(dev)->call(&hdmi_codec_ops::get_eld, eld);
}

MODULE(.description = "Stand-in for the HDMI audio codec", .init = platform_driver_init<codec_driver>,
       .exit = platform_driver_exit<codec_driver>);

} // namespace vestrel::kernel
