// Graphics outputs, the EDID of what is attached, and the switch between text and graphics.
#pragma once

#include "efi/include/console.h"
#include "efi/include/graphics.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;
using VideoMode = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

// Describes the display devices that a test can give the fake firmware. video_mode makes a mode
// without padding at the end of a line, so video_mode(64, 48) has 64 pixels per scan line.
// Graphics takes a list of such modes and switches between them, while Monitor and ConsoleControl
// each hold one piece of state behind their protocol.
constexpr VideoMode video_mode(u32 width, u32 height,
                               EFI_GRAPHICS_PIXEL_FORMAT format = PixelBlueGreenRedReserved8BitPerColor,
                               EFI_PIXEL_BITMASK masks = {})
{
    return {0, width, height, format, masks, width};
}

class Graphics : public EFI_GRAPHICS_OUTPUT_PROTOCOL, Pinned {
public:
    /// What the screen shows before anything is drawn.
    static constexpr Pixel leftover{0x11, 0x22, 0x33, 0x44};

    explicit Graphics(std::vector<VideoMode> modes = {video_mode(64, 48)}, u32 current = 0);

    Pixel& pixel(size_t x, size_t y);

    const EFI_HANDLE handle;
    // The frame buffer address is only a number to report: blt draws in screen_, not there.
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode{.SizeOfInfo = sizeof(VideoMode), .FrameBufferBase = 0xc000'0000};

private:
    EFI_STATUS query_mode(u32 number, size_t* size, VideoMode** info);
    EFI_STATUS set_mode(u32 number);
    EFI_STATUS blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, size_t source_x,
                   size_t source_y, size_t target_x, size_t target_y, size_t width, size_t height,
                   size_t stride);

    // mode.Info points at an element, so the list must stay as it is after construction.
    std::vector<VideoMode> modes_;
    /// Empty until it is first used.
    std::vector<Pixel> screen_;
};

class Monitor : public EFI_EDID_DISCOVERED_PROTOCOL, Pinned {
public:
    explicit Monitor(Blob edid);

private:
    Blob edid_;
};

class ConsoleControl : public EFI_CONSOLE_CONTROL_PROTOCOL, Pinned {
public:
    ConsoleControl();

    // Holds the last mode set, and is public so that a test can compare or preset it.
    ScreenMode screen_mode = ScreenMode::text;

private:
    EFI_STATUS get_mode(ScreenMode* mode, BOOLEAN* has_graphics, BOOLEAN* input_locked);
    EFI_STATUS set_mode(ScreenMode mode);
};

} // namespace vestrel::fake
