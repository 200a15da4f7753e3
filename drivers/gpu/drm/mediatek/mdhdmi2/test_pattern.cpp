// The debugfs file "hdmi_abist", which switches the transmitter's built-in test pattern.
#include "drivers/gpu/drm/mediatek/mdhdmi2/mdhdmi2.h"
#include "platform/include/debugfs.h"

namespace vestrel::kernel::mediatek::v2 {

namespace {

// Shows and switches the built-in test pattern through the video configuration register. Writing 1
// looks up the current mode's size in a table and programs the pattern's code before the enable
// bit; writing 0 clears the enable bit and leaves the code alone. Read and write reach the
// transmitter through the pointer given when the file was created, which opening passes on to the
// seq_file.
struct PatternFormat {
    u16 width;
    u16 height;
    u8 progressive_code;
    u8 interlaced_code;
};

constexpr PatternFormat pattern_formats[] = {
    {720, 480, 0x2, 0x2},   {720, 576, 0xb, 0xb},   {1280, 720, 0x3, 0x3},    {1440, 480, 0x9, 0x5},
    {1440, 576, 0x12, 0xe}, {1920, 1080, 0xa, 0x4}, {3840, 2160, 0x19, 0x19}, {4096, 2160, 0x1a, 0x1a},
};

/// Does nothing in a mode for which the generator has no pattern.
void start_pattern(regmap& regs, const drm_display_mode& mode)
{
    // Each size occurs once in the table, so at most one row is programmed.
    for (const PatternFormat& format : pattern_formats) {
        if (format.width != mode.hdisplay || format.height != mode.vdisplay)
            continue;
        // An interlaced 1920x1080 mode takes 0x4 and a progressive one 0xa; for 1280x720 both give
        // 0x3.
        const u8 code = mode.interlaced() ? format.interlaced_code : format.progressive_code;
        regs.update(video_config::reg, video_config::test_pattern_code(code));
        regs.update(video_config::reg, video_config::test_pattern(1));
    }
}

Result<> mdhdmi2_debug_abist_show(seq_file& output)
{
    if (!output.data)
        return Error::einval;
    const u32 config = TRY(tx_of(output.data).regs->try_read(video_config::reg));
    seq_printf(output, "HDMI Automated Built-In Self Test: %s\n",
               video_config::test_pattern.from(config) ? "Enabled" : "Disabled");
    return {};
}

Result<size_t> mdhdmi2_debug_abist_write(file& opened, UserPointer buffer, size_t count)
{
    void* data = seq_file_of(opened).data;
    // A value has to arrive in one write at offset 0; a continuation at a later offset is refused.
    if (!data || opened.position != 0)
        return Error::einval;
    const u32 wanted = TRY(kstrtouint_from_user(buffer, count));
    if (wanted > 1)
        return Error::einval;

    mdhdmi_tx& tx = tx_of(data);
    if (wanted)
        start_pattern(*tx.regs, tx.mode);
    else
        tx.regs->update(video_config::reg, video_config::test_pattern(0));
    // Reports the whole input as consumed, so the writer does not send a remainder.
    return count;
}

Result<> open_abist(file& opened)
{
    return single_open(opened, mdhdmi2_debug_abist_show, opened.private_data);
}

constexpr file_operations mdhdmi_debug_abist_fops{
    .read = seq_read,
    .write = mdhdmi2_debug_abist_write,
    .open = open_abist,
    .release = single_release,
    .llseek = seq_lseek,
};

} // namespace

void mdhdmi2_debugfs_init(drm_bridge& bridge, dentry& directory)
{
    debugfs_create_file("hdmi_abist", 0640, directory, &tx_of(bridge), mdhdmi_debug_abist_fops);
}

} // namespace vestrel::kernel::mediatek::v2
