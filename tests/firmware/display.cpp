// A screen in memory.
#include "tests/firmware/display.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {

// Plays the firmware's graphics output, attached monitor and console switch in memory. Each
// constructor installs its object in the current Firmware, so one must exist first. Graphics draws
// into one pixel store: set_mode empties it, and pixel, through which blt reads and writes, fills
// it again at the size of the current mode.
Graphics::Graphics(std::vector<VideoMode> modes, u32 current)
    : EFI_GRAPHICS_OUTPUT_PROTOCOL{
          .QueryMode = method<"Graphics.QueryMode", &Graphics::query_mode>,
          .SetMode = method<"Graphics.SetMode", &Graphics::set_mode>,
          .Blt = method<"Graphics.Blt", &Graphics::blt>,
          .Mode = &mode,
      },
      handle(Firmware::current().handles.install<EFI_GRAPHICS_OUTPUT_PROTOCOL>(this)), modes_(std::move(modes))
{
    mode.MaxMode = modes_.size();
    // Gives mode.Info its first value. The status is dropped, so `current` has to be an index into
    // the modes.
    set_mode(current);
}

Pixel& Graphics::pixel(size_t x, size_t y)
{
    const size_t width = mode.Info->HorizontalResolution;
    // Adds pixels only after set_mode has cleared the screen; otherwise the size already fits.
    // Rows follow one another: at a width of 64, (3, 2) is element 2 * 64 + 3 = 131.
    screen_.resize(width * mode.Info->VerticalResolution, leftover);
    return screen_.at(y * width + x);
}

// The caller owns the pool copy and has to free it, or it counts as a leak.
EFI_STATUS Graphics::query_mode(u32 number, size_t* size, VideoMode** info)
{
    if (number >= modes_.size())
        return EFI_INVALID_PARAMETER;
    *size = sizeof(VideoMode);
    *info = static_cast<VideoMode*>(Firmware::current().memory.pool_copy_of(bytes_of(modes_[number])));
    return EFI_SUCCESS;
}

EFI_STATUS Graphics::set_mode(u32 number)
{
    if (number >= modes_.size())
        return EFI_UNSUPPORTED;
    mode.Mode = number;
    mode.Info = &modes_[number];
    screen_.clear();
    return EFI_SUCCESS;
}

EFI_STATUS Graphics::blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, size_t source_x,
                         size_t source_y, size_t target_x, size_t target_y, size_t width, size_t height,
                         size_t stride)
{
    const bool from_video = operation == EfiBltVideoToBltBuffer;
    // Only the rectangle on the screen can be checked; the other pair of coordinates lies in the
    // caller's buffer, whose size is not passed.
    const size_t left = from_video ? source_x : target_x;
    const size_t top = from_video ? source_y : target_y;
    if (operation == EfiBltVideoToVideo || width == 0 || height == 0 ||
        left + width > mode.Info->HorizontalResolution || top + height > mode.Info->VerticalResolution)
        return EFI_INVALID_PARAMETER;

    // The stride counts bytes, and 0 means rows of exactly `width` pixels: 256 bytes make 64
    // pixels of 4 bytes.
    const size_t row = stride == 0 ? width : stride / sizeof(Pixel);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            Pixel& on_screen = pixel(left + x, top + y);
            if (from_video)
                buffer[(target_y + y) * row + target_x + x] = on_screen;
            else
                on_screen =
                    operation == EfiBltVideoFill ? *buffer : buffer[(source_y + y) * row + source_x + x];
        }
    }
    return EFI_SUCCESS;
}

Monitor::Monitor(Blob edid) : edid_(std::move(edid))
{
    // Both fields describe the storage of edid_, so it must not change after this.
    SizeOfEdid = edid_.size();
    Edid = edid_.data();
    Firmware::current().handles.install<EFI_EDID_DISCOVERED_PROTOCOL>(this);
}

ConsoleControl::ConsoleControl()
    : EFI_CONSOLE_CONTROL_PROTOCOL{
          .GetMode = method<"ConsoleControl.GetMode", &ConsoleControl::get_mode>,
          .SetMode = method<"ConsoleControl.SetMode", &ConsoleControl::set_mode>,
      }
{
    Firmware::current().handles.install<EFI_CONSOLE_CONTROL_PROTOCOL>(this);
}

EFI_STATUS ConsoleControl::get_mode(ScreenMode* mode, BOOLEAN* has_graphics, BOOLEAN* input_locked)
{
    *mode = screen_mode;
    *has_graphics = true;
    *input_locked = false;
    return EFI_SUCCESS;
}

EFI_STATUS ConsoleControl::set_mode(ScreenMode mode)
{
    screen_mode = mode;
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
