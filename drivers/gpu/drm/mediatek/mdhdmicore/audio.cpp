// What the audio paths of both generations have in common: clock regeneration, stream parameters, the
// sink's ELD and the codec's jack callback.
#include <algorithm>

#include "base/math.h"
#include "drivers/gpu/drm/mediatek/mdhdmicore.h"
#include "platform/include/atomic.h"

namespace vestrel::kernel::mediatek {

namespace {

// Holds the audio work that does not depend on the generation: it derives N and CTS, checks and
// stores stream parameters, hands out the sink's ELD and records the codec's jack callback. N
// comes from a table by pixel clock and base sample rate, and CTS is computed from that N and the
// exact clock. Stream parameters are replaced after all checks have passed, so a refused stream
// leaves the earlier ones in place.
struct RecommendedN {
    u32 clock_khz;
    u32 at_32000;
    u32 at_44100;
    u32 at_48000;
};

/// The last row serves every other clock.
constexpr RecommendedN hdmi_rec_n_table[] = {
    {25175, 4576, 7007, 6864},  {74176, 11648, 17836, 11648}, {148352, 11648, 8918, 5824},
    {296703, 5824, 4459, 5824}, {297000, 3072, 4704, 5120},   {0, 4096, 6272, 6144},
};

constexpr u32 supported_rates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};

u32 recommended_n(u32 sample_rate, u32 clock_khz)
{
    // The search ends before the last row and yields that row when nothing matches. A clock of
    // 148500 kHz therefore uses 4096, 6272 and 6144.
    const RecommendedN* other = std::end(hdmi_rec_n_table) - 1;
    const RecommendedN& row =
        *std::ranges::find(hdmi_rec_n_table, other, clock_khz, &RecommendedN::clock_khz);
    switch (sample_rate) {
    case 32000:
        return row.at_32000;
    case 44100:
    case 88200:
    case 176400:
        return row.at_44100 * (sample_rate / 44100);
    case 48000:
    case 96000:
    case 192000:
        // Higher rates scale the base value: 96000 Hz at 297000 kHz gives 5120 * 2 = 10240.
        return row.at_48000 * (sample_rate / 48000);
    default:
        return 128 * sample_rate / 1000;
    }
}

/// The clocks of the 1000/1001 formats are not whole kilohertz.
u64 exact_clock_hz(u32 clock_khz)
{
    // 74.25 MHz / 1.001 is about 74175824 Hz, while 74176 * 1000 would be 176 Hz too high.
    switch (clock_khz) {
    case 25175:
        return 25'174'825;
    case 74176:
        return 74'175'824;
    case 148352:
        return 148'351'648;
    case 296703:
        return 296'703'297;
    default:
        return u64{clock_khz} * 1000;
    }
}

} // namespace

void mdhdmi_get_ncts(u32 sample_rate, u32 clock_khz, u32& n, u32& cts)
{
    const u32 audio_clock_hz = 128 * sample_rate;
    n = recommended_n(sample_rate, clock_khz);
    // 48000 Hz at 148500 kHz gives 6144 * 148500000 / 6144000 = 148500. The product exceeds 32
    // bits, which the u64 clock provides for. A sample rate of 0 yields a CTS of 0 instead of a
    // division by zero.
    cts = audio_clock_hz ? div_round_closest(n * exact_clock_hz(clock_khz), audio_clock_hz) : 0;
}

Result<> mdhdmi_audio_params(mdhdmi_tx& tx, DaiFormat format, const hdmi_codec_params& params)
{
    const device& dev = *tx.owner;
    dev_dbg(dev, "%s: %u Hz, %d bit, %d channels\n", __func__, params.sample_rate, params.sample_width,
            params.cea.channels);
    if (!tx.encoder)
        return Error::enodev;

    const auto* layout = std::ranges::find(channel_layouts, params.cea.channels, &ChannelLayout::channels);
    if (layout == std::end(channel_layouts)) {
        dev_err(dev, "channel[%d] not supported!\n", params.cea.channels);
        return Error::einval;
    }
    if (std::ranges::count(supported_rates, params.sample_rate) == 0) {
        dev_err(dev, "rate[%d] not supported!\n", params.sample_rate);
        return Error::einval;
    }
    if (format != DaiFormat::i2s && format != DaiFormat::spdif) {
        dev_err(dev, "%s: Invalid DAI format %d\n", __func__, std::to_underlying(format));
        return Error::einval;
    }

    const bool is_i2s = format == DaiFormat::i2s;
    // Fields not named here, such as mclk, return to their defaults, so nothing of the previous
    // stream remains.
    tx.audio = {
        .input = is_i2s ? AudioInput::i2s : AudioInput::spdif,
        .i2s_format = is_i2s ? I2sFormat::i2s : I2sFormat::none,
        .channel_type = layout->type,
        .codec_params = params,
    };
    dev_dbg(dev, "codec:%d, input:%d, channel:%d, fs:%d\n", tx.audio.coding_type,
            std::to_underlying(tx.audio.input), std::to_underlying(tx.audio.channel_type),
            params.sample_rate);
    return {};
}

Result<> mdhdmi_audio_get_eld(device& dev, void*, MutableBytes buffer)
{
    const mdhdmi_tx& tx = *dev_get_drvdata<mdhdmi_tx>(dev);
    // A commit that disables the output may forget the connector at any moment.
    const drm_connector* connector = read_once(tx.connector);
    // Test and copy use the same local pointer, so a change of tx.connector in between cannot turn
    // it null.
    if (tx.enabled && connector)
        std::copy_n(connector->eld.begin(), std::min(buffer.size(), connector->eld.size()), buffer.begin());
    else
        std::ranges::fill(buffer, 0);
    return {};
}

void mdhdmi_audio_set_plugged_cb(mdhdmi_tx& tx, hdmi_codec_plugged_cb callback, device* codec)
{
    // Callback and codec change under one lock, so Jack::report cannot pair a new callback with an
    // old codec.
    const auto guard = mutex_lock(tx.jack.lock);
    tx.jack.callback = callback;
    tx.jack.codec = codec;
}

} // namespace vestrel::kernel::mediatek
