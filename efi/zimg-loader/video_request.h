// The graphics mode that "video=efifb:" asks for.
#pragma once

#include <optional>
#include <string_view>

#include "efi/include/graphics.h"

namespace vestrel::zimg {

struct VideoModeRequest {
    enum class Kind { none, mode_number, resolution, automatic, list };

    Kind kind = Kind::none;
    u32 mode_number = 0;
    u32 width = 0;
    u32 height = 0;
    std::optional<efi::EFI_GRAPHICS_PIXEL_FORMAT> format;
    /// Bits per pixel; 0 accepts any.
    u8 depth = 0;

    bool operator==(const VideoModeRequest&) const = default;
};

/// Reads a comma-separated list, in which every item that is understood replaces the whole request.
void parse_efifb_options(std::string_view list, VideoModeRequest& request);

} // namespace vestrel::zimg
