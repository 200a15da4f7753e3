// From the firmware's graphics outputs to the kernel's screen_info.
#include "efi/zimg-loader/graphics.h"

#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/options.h"
#include "efi/zimg-loader/video_mode.h"

namespace vestrel::zimg {
namespace {

bool is_console(EFI_HANDLE handle)
{
    void* unused = nullptr;
    return boot_services().HandleProtocol(handle, &EFI_CONSOLE_OUT_DEVICE_GUID, &unused) == EFI_SUCCESS;
}

/// The console's output if it has a framebuffer, and otherwise the first that has one.
Result<EFI_GRAPHICS_OUTPUT_PROTOCOL*> choose_output()
{
    EFI_GRAPHICS_OUTPUT_PROTOCOL* first = nullptr;
    const HandleBuffer handles = TRY(boot_services().locate_handle_buffer<EFI_GRAPHICS_OUTPUT_PROTOCOL>());
    for (const EFI_HANDLE handle : handles) {
        auto* output =
            boot_services().handle_protocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(handle).value_or(nullptr);
        // An output that cannot be opened is passed over like one without a usable mode, so one
        // bad handle does not end the search.
        if (!output || !is_usable(*output->Mode->Info))
            continue;
        if (is_console(handle))
            return output;
        // A later handle may still be the console, so the search goes on with this one as the
        // fallback.
        if (!first)
            first = output;
    }
    if (!first)
        return EFI_NOT_FOUND;
    return first;
}

// Turns each format into masks, so that describe_framebuffer has one way to work out depth and
// positions. Only PixelBitMask brings masks of its own; a format that is neither of the two tested
// is taken to have blue in the lowest byte.
EFI_PIXEL_BITMASK colour_masks(const ModeInformation& mode)
{
    if (mode.PixelFormat == PixelBitMask)
        return mode.PixelInformation;
    if (mode.PixelFormat == PixelRedGreenBlueReserved8BitPerColor)
        return {.RedMask = 0xff, .GreenMask = 0xff00, .BlueMask = 0xff0000, .ReservedMask = 0xff000000};
    return {.RedMask = 0xff0000, .GreenMask = 0xff00, .BlueMask = 0xff, .ReservedMask = 0xff000000};
}

screen_info describe_framebuffer(const ModeInformation& mode, EFI_PHYSICAL_ADDRESS base)
{
    const EFI_PIXEL_BITMASK masks = colour_masks(mode);
    const BitSpan red{masks.RedMask}, green{masks.GreenMask}, blue{masks.BlueMask}, spare{masks.ReservedMask};
    const u16 depth = red.size + green.size + blue.size + spare.size;
    const u16 height = mode.VerticalResolution;
    // A line in memory can be longer than the visible one, so PixelsPerScanLine counts here. With
    // 1366 visible pixels, 1376 per line and 32 bits each, a line takes 5504 bytes, and 768 lines
    // take 4227072.
    const u16 line_length = u64{depth} * mode.PixelsPerScanLine / 8;
    // The base is split into two halves: 0x1'8000'0000 gives 0x8000'0000 in lfb_base and 1 in
    // ext_lfb_base, and the high-base capability is set from 4 GiB on.
    return {
        .orig_video_isVGA = VIDEO_TYPE_EFI,
        .lfb_width = static_cast<u16>(mode.HorizontalResolution),
        .lfb_height = height,
        .lfb_depth = depth,
        .lfb_base = low_32_bits(base),
        .lfb_size = u32{height} * line_length,
        .lfb_linelength = line_length,
        .red_size = red.size,
        .red_pos = red.position,
        .green_size = green.size,
        .green_pos = green.position,
        .blue_size = blue.size,
        .blue_pos = blue.position,
        .rsvd_size = spare.size,
        .rsvd_pos = spare.position,
        .pages = 1,
        .capabilities = screen_capability_always_set | (base >= 4 * GiB ? screen_capability_high_base : 0),
        .ext_lfb_base = high_32_bits(base),
    };
}

} // namespace

InstalledScreenInfo setup_screen_info_table()
{
    auto table = allocate_pool<ScreenInfoTable>(EfiACPIReclaimMemory).value_or(nullptr);
    if (!table)
        return nullptr;
    *table = {};
    // The table goes in zeroed, and configure_graphics_output can fill it later in place. If it
    // cannot be installed, `table` still owns the block and frees it on return.
    if (boot_services().InstallConfigurationTable(&LINUX_EFI_SCREEN_INFO_TABLE_GUID, table.get()) !=
        EFI_SUCCESS)
        return nullptr;
    return InstalledScreenInfo{table.release()};
}

void free_screen_info_table(ScreenInfoTable* table)
{
    if (table)
        withdraw_table(LINUX_EFI_SCREEN_INFO_TABLE_GUID, table);
}

Result<> configure_graphics_output(ScreenInfoTable* table)
{
    auto* output = TRY(choose_output());
    const u32 mode = choose_mode(*output, options.video);
    // A mode that is already current is not set again. A failure is reported but does not end the
    // setup.
    if (mode != output->Mode->Mode && output->SetMode(output, mode) != EFI_SUCCESS)
        stub_printk(LEVEL_ERROR "ERROR: Failed to set requested mode\n");
    // The mode is read only after SetMode, which can change both the resolution and the
    // framebuffer's address. Without a table the mode is still set.
    if (table)
        *table = describe_framebuffer(*output->Mode->Info, output->Mode->FrameBufferBase);
    return {};
}

} // namespace vestrel::zimg
