// Finds the mode of a graphics output that a request means.
#pragma once

#include <bit>

#include "efi/include/graphics.h"
#include "efi/zimg-loader/firmware.h"
#include "efi/zimg-loader/video_request.h"

namespace vestrel::zimg {

using ModeInformation = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

/// The run from a mask's lowest set bit to its highest; all 0 for an empty mask.
struct BitSpan {
    constexpr explicit BitSpan(u32 mask)
        : position(mask != 0 ? std::countr_zero(mask) : 0), size(std::bit_width(mask) - position)
    {}

    u8 position;
    u8 size;
};

/// Whether the mode has a linear framebuffer.
constexpr bool is_usable(const ModeInformation& mode)
{
    return mode.PixelFormat < PixelBltOnly;
}

/// The current mode, where the request cannot be met. A request for the list prints it and waits.
u32 choose_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL& output, const VideoModeRequest& request);

/// EFI_TIMEOUT when no key came, and EFI_UNSUPPORTED when the console has no input.
Result<EFI_INPUT_KEY> wait_for_key_or_timeout(u64 microseconds);

} // namespace vestrel::zimg
