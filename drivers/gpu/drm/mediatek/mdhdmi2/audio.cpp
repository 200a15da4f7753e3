// The audio path of the second-generation transmitter, and the codec operations that drive it.
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

void run_audio(regmap& regs, bool on)
{
    // The hardware bit means stopped, hence the inversion.
    regs.update(audio_control::reg, audio_control::stopped(!on));
}

/// Four channels get one line, as two do.
u32 data_lines_for(u32 channels)
{
    switch (channels) {
    case 3:
        return 0b0011;
    case 5:
    case 6:
        return 0b0111;
    case 7:
    case 8:
        return 0b1111;
    default:
        return 0b0001;
    }
}

void mdhdmi2_hw_i2s_ch_mapping(regmap& regs, u32 channels)
{
    regs.update(i2s_config::reg, i2s_config::channel_order(i2s_config::in_order));
    regs.update(audio_config::reg, audio_config::data_lines(data_lines_for(channels)));
    // Must agree with the data lines above: two channels give line mask 0b0001 and this bit set,
    // six give 0b0111 and the bit clear.
    regs.update(audio_control::reg, audio_control::two_channels(channels == 2));
}

void select_input(regmap& regs, const mdhdmi_audio_param& audio)
{
    regs.write(prepare_audio);

    if (audio.input == AudioInput::i2s) {
        regs.write(select_i2s);
        mdhdmi2_hw_i2s_ch_mapping(regs, audio.codec_params.channels);
        regs.write(finish_i2s);
    } else {
        regs.write(select_spdif);
        // S/PDIF is mapped as two channels, whatever count the codec gave. The mapping is written
        // here too, since an earlier I2S stream may have left more lines on.
        mdhdmi2_hw_i2s_ch_mapping(regs, 2);
    }
}

void describe_stream(mdhdmi_tx& tx, const hdmi_codec_params& params)
{
    const Bytes status = params.channel_status;
    // Seven bytes of status are sent, four in the low register and three in the high one. Bytes 04
    // 00 00 02 become 0x02000004, as word_of puts the first byte lowest.
    tx.regs->write(channel_status_low, word_of(status.first(4)));
    tx.regs->write(channel_status_high, word_of(status.subspan(4, 3)));

    std::array<u8, audio_infoframe_size> buffer;
    // A frame that cannot be packed is left out, and the rest of the audio setup goes on without
    // it.
    if (const auto packed = hdmi_infoframe_pack(params.cea, buffer))
        std::ignore = mdhdmi2_hdmi_write_audio_infoframe(tx, *packed);
}

// N and CTS let the sink rebuild the audio clock from the link clock, so they depend on both the
// sample rate and the mode. That is why a new mode needs the audio set up again, even when the
// stream is the same.
void set_ncts(regmap& regs, u32 sample_rate, int clock_khz)
{
    u32 n = 0;
    u32 cts = 0;
    mdhdmi_get_ncts(sample_rate, clock_khz, n, cts);
    regs.write(audio_n, n);
    regs.write(audio_cts, cts);
}

Result<> mdhdmi2_audio_startup(device&, void* data)
{
    mdhdmi_tx& tx = tx_of(data);
    run_audio(*tx.regs, true);
    tx.audio_enable = true;
    return {};
}

Result<> mdhdmi2_audio_hw_params(device&, void* data, DaiFormat format, const hdmi_codec_params& params)
{
    mdhdmi_tx& tx = tx_of(data);
    // Parameters are taken only between startup and shutdown. Outside that span the call succeeds
    // and changes nothing.
    if (tx.audio_enable) {
        TRY(mdhdmi_audio_params(tx, format, params));
        mdhdmi2_aud_output_config(tx, tx.mode);
    }
    return {};
}

void mdhdmi2_audio_shutdown(device&, void* data)
{
    mdhdmi_tx& tx = tx_of(data);
    tx.audio_enable = false;
    run_audio(*tx.regs, false);
}

Result<> mdhdmi2_audio_mute(device&, void* data, bool mute)
{
    mdhdmi2_hw_aud_mute(tx_of(data), mute);
    return {};
}

Result<> mdhdmi2_audio_hook_plugged_cb(device& dev, void*, hdmi_codec_plugged_cb callback, device* codec)
{
    auto* tx = dev_get_drvdata<mdhdmi_tx>(dev);
    if (!tx)
        return Error::enodev;
    mdhdmi_audio_set_plugged_cb(*tx, callback, codec);
    const auto guard = mutex_lock(tx->jack.lock);
    // The state is reported at once, so a codec that registers after the sink was plugged in need
    // not wait for the next change. Only a full presence counts as plugged here; hot_plug_only
    // does not.
    tx->jack.report(guard, tx->hpd == HpdState::present);
    return {};
}

} // namespace

void mdhdmi2_hw_aud_mute(mdhdmi_tx& tx, bool mute)
{
    Bits change = audio_control::mute(mute);
    // The second mute is added only when the audio configuration asks for it, and goes out in the
    // same write as the first.
    if (mute && tx.regs->read_field(audio_config::reg, audio_config::needs_second_mute))
        change |= audio_control::second_mute(1);
    tx.regs->update(audio_control::reg, change);
}

// Reads the stored stream parameters from tx.audio, so hw_params must store new ones before it
// calls this. Sound is muted and stopped while the input, the status and the clock values change,
// and the function ends with audio running and unmuted.
void mdhdmi2_aud_output_config(mdhdmi_tx& tx, const drm_display_mode& mode)
{
    regmap& regs = *tx.regs;
    mdhdmi2_hw_aud_mute(tx, true);
    run_audio(regs, false);
    regs.update(audio_control::reg, audio_control::during_setup(0b111));

    select_input(regs, tx.audio);
    describe_stream(tx, tx.audio.codec_params);

    regs.update(audio_config::reg, audio_config::before_start);
    regs.update(audio_control::reg, audio_control::during_setup(0));
    // Start is dropped here and raised only after N and CTS are written and a short wait, so the
    // field goes from 0 to 1 even if an earlier setup left it at 1.
    regs.update(audio_config::reg, audio_config::start(0));
    set_ncts(regs, tx.audio.codec_params.sample_rate, mode.clock);
    usleep_range(25, 50);

    regs.update(audio_config::reg, audio_config::start(1));
    run_audio(regs, true);
    mdhdmi2_hw_aud_mute(tx, false);
}

// The extern declaration in the header gives this constant external linkage; without it, constexpr
// would keep the table private to this source and the driver could not link to it.
constexpr hdmi_codec_ops mdhdmi2_audio_codec_ops{
    .audio_startup = mdhdmi2_audio_startup,
    .hw_params = mdhdmi2_audio_hw_params,
    .audio_shutdown = mdhdmi2_audio_shutdown,
    .mute_stream = mdhdmi2_audio_mute,
    .get_eld = mdhdmi_audio_get_eld,
    .hook_plugged_cb = mdhdmi2_audio_hook_plugged_cb,
};

} // namespace vestrel::kernel::mediatek::v2
