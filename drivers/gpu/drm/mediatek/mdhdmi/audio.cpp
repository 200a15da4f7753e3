// The audio path of the first-generation transmitter, and the codec operations that drive it.
#include "drivers/gpu/drm/mediatek/mdhdmi/mdhdmi.h"
#include "platform/include/time.h"

namespace vestrel::kernel::mediatek::v1 {

namespace {

// Configures the transmitter's audio from tx.audio and offers this to the codec as a table of
// callbacks. Startup turns the packets on and sets audio_enable, without which hw_params is
// refused; hw_params passes the new format to mdhdmi_audio_params and then runs the whole output
// configuration with the stored mode. Shutdown stops the packets and clears the flag, so another
// startup has to come before the next hw_params.
void send_audio_packets(regmap& regs, bool on)
{
    regs.update(audio_packets::reg, audio_packets::off(!on));
}

u32 data_lines_for(const mdhdmi_audio_param& audio)
{
    // S/PDIF counts as two channels whatever channel_type says: with ChannelType::eight it still
    // gets for_two.
    switch (audio.input == AudioInput::spdif ? ChannelType::two : audio.channel_type) {
    case ChannelType::two:
        return audio_data_lines::for_two;
    case ChannelType::four:
        return audio_data_lines::for_four;
    case ChannelType::six:
        return audio_data_lines::for_six;
    case ChannelType::eight:
        return audio_data_lines::for_eight;
    }
    // Reaching this is undefined behaviour, so a new ChannelType needs its own case above.
    std::unreachable();
}

void select_input(regmap& regs, const mdhdmi_audio_param& audio)
{
    regs.write(prepare_audio_input);
    regs.update(audio_format::reg,
                audio.i2s_format == I2sFormat::i2s ? audio_format::i2s : audio_format::spdif);
    regs.write(finish_audio_input);
    regs.write(route_data_lines);
    regs.write(audio_data_lines::reg, data_lines_for(audio));
    // Forced, so the register is written even when the bit already has this value.
    regs.force_update(link_config::reg, link_config::spdif_input(audio.input == AudioInput::spdif));
}

// Both inputs allow 32, 44.1 and 48 kHz, but only I2S allows 88.2 and 96 kHz. For 96000 over
// S/PDIF the result is false, and the caller leaves out the N and CTS step.
bool can_regenerate_clock(const mdhdmi_audio_param& audio)
{
    const u32 rate = audio.codec_params.sample_rate;
    if (rate == 32000 || rate == 44100 || rate == 48000)
        return true;
    return audio.input == AudioInput::i2s && (rate == 88200 || rate == 96000);
}

// Takes the highest byte first: 6144 (0x1800) in 3 bytes goes out as 0x00, 0x18, 0x00. `bytes`
// must not exceed 4, or the shift would reach the width of the value.
void send_big_endian(regmap& regs, u32 value, u32 bytes)
{
    while (bytes--)
        regs.write(ncts_port, value >> (8 * bytes) & 0xff);
}

void set_ncts(mdhdmi_tx& tx, u32 sample_rate, int clock_khz)
{
    u32 n = 0;
    u32 cts = 0;
    mdhdmi_get_ncts(sample_rate, clock_khz, n, cts);
    dev_dbg(*tx.owner, "%s: sample_rate=%u, clock=%d, cts=%u, n=%u\n", __func__, sample_rate, clock_khz, cts,
            n);

    regmap& regs = *tx.regs;
    regs.write(prepare_ncts);
    // All ten bytes go to the same port, so only their order tells them apart: three zeros, four
    // of CTS, three of N. N must therefore fit in 24 bits.
    send_big_endian(regs, 0, 3);
    send_big_endian(regs, cts, 4);
    send_big_endian(regs, n, 3);
}

// Leaves a source that is off as it is. Sleeps between the two writes, so it needs a context that
// may sleep.
void restart_source_if_on(regmap& regs)
{
    if (!regs.read_field(audio_source::reg, audio_source::enable))
        return;
    regs.update(audio_source::reg, audio_source::enable(0));
    usleep_range(255, 512);
    regs.update(audio_source::reg, audio_source::enable(1));
}

void set_channel_status(regmap& regs, Bytes status)
{
    // Byte i has its own register at 4 * i from the start of a copy, so byte 3 is at +12. `status`
    // must hold at least used_bytes bytes.
    for (u32 i = 0; i < channel_status::used_bytes; ++i) {
        for (const Register copy : channel_status::copies)
            regs.write(copy + 4 * i, status[i]);
    }
    // The first copy is left out here; the others have their remaining bytes cleared so that no
    // old status stays in them.
    for (const Register copy : std::span{channel_status::copies}.subspan(1)) {
        for (u32 i = channel_status::used_bytes; i < channel_status::all_bytes; ++i)
            regs.write(copy + 4 * i, 0);
    }
}

Result<> mdhdmi_audio_startup(device&, void* data)
{
    mdhdmi_tx& tx = tx_of(data);
    send_audio_packets(*tx.regs, true);
    tx.audio_enable = true;
    return {};
}

Result<> mdhdmi_audio_hw_params(device&, void* data, DaiFormat format, const hdmi_codec_params& params)
{
    mdhdmi_tx& tx = tx_of(data);
    if (!tx.audio_enable) {
        dev_err(*tx.owner, "hdmi audio is in disable state!\n");
        return Error::einval;
    }
    // If the parameters are refused, the output configuration is not run.
    TRY(mdhdmi_audio_params(tx, format, params));
    mdhdmi_aud_output_config(tx, tx.mode);
    return {};
}

void mdhdmi_audio_shutdown(device&, void* data)
{
    mdhdmi_tx& tx = tx_of(data);
    send_audio_packets(*tx.regs, false);
    tx.audio_enable = false;
}

Result<> mdhdmi_audio_mute(device&, void* data, bool mute)
{
    mute_audio(tx_of(data), mute);
    return {};
}

Result<> mdhdmi_audio_hook_plugged_cb(device&, void* data, hdmi_codec_plugged_cb callback, device* codec)
{
    mdhdmi_audio_set_plugged_cb(tx_of(data), callback, codec);
    // Reports the present state at once, so the codec need not wait for the next hot-plug event.
    mdhdmi_update_plugged_status(tx_of(data));
    return {};
}

} // namespace

void mute_audio(mdhdmi_tx& tx, bool mute)
{
    tx.regs->update(audio_control::reg, audio_control::mute(mute));
}

void mdhdmi_aud_output_config(mdhdmi_tx& tx, const drm_display_mode& mode)
{
    regmap& regs = *tx.regs;
    const mdhdmi_audio_param& audio = tx.audio;

    // Muting comes before the packets stop, and the end of the function undoes the two in reverse,
    // so the input and clock values change only while the output is silent.
    mute_audio(tx, true);
    send_audio_packets(regs, false);
    select_input(regs, audio);

    regs.update(audio_setup::reg, audio_setup::in_progress(1));
    regs.write(quiet_source);
    if (can_regenerate_clock(audio)) {
        regs.update(audio_clock::reg, audio_clock::ratio(1));
        set_ncts(tx, audio.codec_params.sample_rate, mode.clock);
        restart_source_if_on(regs);
    }
    set_channel_status(regs, audio.codec_params.channel_status);
    usleep_range(50, 100);
    regs.update(audio_setup::reg, audio_setup::in_progress(0));

    send_audio_packets(regs, true);
    mute_audio(tx, false);
}

constexpr hdmi_codec_ops mdhdmi_audio_codec_ops{
    .audio_startup = mdhdmi_audio_startup,
    .hw_params = mdhdmi_audio_hw_params,
    .audio_shutdown = mdhdmi_audio_shutdown,
    .mute_stream = mdhdmi_audio_mute,
    .get_eld = mdhdmi_audio_get_eld,
    .hook_plugged_cb = mdhdmi_audio_hook_plugged_cb,
};

} // namespace vestrel::kernel::mediatek::v1
