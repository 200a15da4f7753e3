// One routine for each kind of request.
#include "efi/zimg-loader/video_mode.h"

#include <optional>
#include <utility>

#include "base/scope_guard.h"
#include "efi/zimg-loader/console.h"

namespace vestrel::zimg {
namespace {

using Output = EFI_GRAPHICS_OUTPUT_PROTOCOL;

Result<ModeInformation> query_mode(Output& output, u32 number)
{
    size_t size = 0;
    ModeInformation* answer = nullptr;
    TRY(output.QueryMode(&output, number, &size, &answer));
    return *Pool<ModeInformation>{answer};
}

u8 bits_per_pixel(const ModeInformation& mode)
{
    if (mode.PixelFormat != PixelBitMask)
        return 32;
    const EFI_PIXEL_BITMASK& masks = mode.PixelInformation;
    return BitSpan{masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask}.size;
}

Result<u32> choose_by_number(Output& output, u32 number)
{
    if (number == output.Mode->Mode)
        return number;
    if (number >= output.Mode->MaxMode)
        return fail(EFI_NOT_FOUND, LEVEL_ERROR "ERROR: Requested mode is invalid\n");
    if (!is_usable(
            TRY(or_report(query_mode(output, number), LEVEL_ERROR "ERROR: Couldn't get mode information\n"))))
        return fail(EFI_UNSUPPORTED, LEVEL_ERROR "ERROR: Invalid PixelFormat\n");
    return number;
}

bool matches(const ModeInformation& mode, const VideoModeRequest& request)
{
    return is_usable(mode) && mode.HorizontalResolution == request.width &&
           mode.VerticalResolution == request.height &&
           (!request.format || mode.PixelFormat == *request.format) &&
           (request.depth == 0 || bits_per_pixel(mode) == request.depth);
}

u32 choose_by_resolution(Output& output, const VideoModeRequest& request)
{
    if (matches(*output.Mode->Info, request))
        return output.Mode->Mode;
    for (u32 number = 0; number < output.Mode->MaxMode; ++number) {
        if (const auto mode = query_mode(output, number); mode && matches(*mode, request))
            return number;
    }
    return output.Mode->Mode;
}

u32 choose_largest(Output& output)
{
    u32 best = 0;
    std::optional<std::pair<u32, u8>> best_rank;
    for (u32 number = 0; number < output.Mode->MaxMode; ++number) {
        const auto mode = query_mode(output, number);
        if (!mode || !is_usable(*mode))
            continue;
        const std::pair rank{mode->HorizontalResolution * mode->VerticalResolution, bits_per_pixel(*mode)};
        if (!best_rank || rank > *best_rank) {
            best = number;
            best_rank = rank;
        }
    }
    return best;
}

const char* format_name(EFI_GRAPHICS_PIXEL_FORMAT format)
{
    switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor:
        return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor:
        return "bgr";
    case PixelBitMask:
        return "";
    case PixelBltOnly:
        return "blt";
    }
    return "xxx";
}

void list_modes(Output& output)
{
    stub_printk("Available graphics modes are 0-%u\n", output.Mode->MaxMode - 1);
    stub_printk("  * = current mode\n  - = unusable mode\n");
    for (u32 number = 0; number < output.Mode->MaxMode; ++number) {
        const auto mode = query_mode(output, number);
        if (!mode)
            continue;
        stub_printk("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", number,
                    number == output.Mode->Mode ? '*' : ' ', is_usable(*mode) ? ' ' : '-',
                    mode->HorizontalResolution, mode->VerticalResolution, format_name(mode->PixelFormat),
                    mode->PixelFormat == PixelBitMask ? bits_per_pixel(*mode) : 0);
    }
}

void let_user_read()
{
    constexpr u64 reading_time_us = 10'000'000;
    stub_printk("\nPress any key to continue (or wait 10 seconds)\n");
    const auto key = wait_for_key_or_timeout(reading_time_us);
    if (!key && key.error() != EFI_TIMEOUT) {
        stub_printk(LEVEL_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        boot_services().Stall(reading_time_us);
    }
}

} // namespace

u32 choose_mode(Output& output, const VideoModeRequest& request)
{
    using enum VideoModeRequest::Kind;
    switch (request.kind) {
    case mode_number:
        return choose_by_number(output, request.mode_number).value_or(output.Mode->Mode);
    case resolution:
        return choose_by_resolution(output, request);
    case automatic:
        return choose_largest(output);
    case list:
        list_modes(output);
        let_user_read();
        break;
    case none:
        break;
    }
    return output.Mode->Mode;
}

Result<EFI_INPUT_KEY> wait_for_key_or_timeout(u64 microseconds)
{
    constexpr u64 timer_ticks_per_us = 10;
    auto* keyboard = firmware.system_table->ConIn;
    if (!keyboard)
        return EFI_UNSUPPORTED;

    EFI_EVENT timer = nullptr;
    TRY(boot_services().CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &timer));
    const ScopeGuard close_timer{[timer] { boot_services().CloseEvent(timer); }};
    TRY(boot_services().SetTimer(timer, TimerRelative, microseconds * timer_ticks_per_us));

    EFI_EVENT events[] = {keyboard->WaitForKey, timer};
    size_t signalled = 0;
    TRY(boot_services().WaitForEvent(std::size(events), events, &signalled));
    if (signalled != 0)
        return EFI_TIMEOUT;

    EFI_INPUT_KEY key{};
    TRY(keyboard->ReadKeyStroke(keyboard, &key));
    return key;
}

} // namespace vestrel::zimg
