// Puts a bitmap on the firmware's graphics output.
#include "src/boot/splash.h"

#include "src/boot/bmp.h"
#include "src/boot/console.h"
#include "src/boot/memory.h"
#include "src/fundamental/string-util.h"

namespace vestrel::stub {
namespace {

/// The colour of the firmware's own start-up screen, so that the change does not flash.
Pixel background_colour()
{
    if (ST->FirmwareVendor && str16_compare_nocase(ST->FirmwareVendor, u"Apple") == 0)
        return {.Blue = 0xc0, .Green = 0xc0, .Red = 0xc0};
    return {};
}

u32 centred(u32 size, u32 screen_size)
{
    return screen_size > size ? (screen_size - size) / 2 : 0;
}

} // namespace

Result<> graphics_splash(Bytes content)
{
    ENSURE_AS(content.data(), "content");
    Pixel background = background_colour();
    auto* output = TRY(BS->locate_protocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>());
    const Bitmap bitmap = TRY(bmp_parse(content));

    const u32 screen_width = output->Mode->Info->HorizontalResolution;
    const u32 screen_height = output->Mode->Info->VerticalResolution;
    const u32 x = centred(bitmap.width, screen_width);
    const u32 y = centred(bitmap.height, screen_height);
    TRY(output->Blt(output, &background, EfiBltVideoFill, 0, 0, 0, 0, screen_width, screen_height, 0));

    // A translucent bitmap is blended with what the screen really shows.
    const size_t pixel_count = size_t{bitmap.width} * bitmap.height;
    const Buffer buffer = TRY(Buffer::try_allocate(pixel_count * sizeof(Pixel)));
    const std::span canvas{buffer.as<Pixel>(), pixel_count};
    TRY(output->Blt(output, canvas.data(), EfiBltVideoToBltBuffer, x, y, 0, 0, bitmap.width, bitmap.height,
                    0));
    TRY(bmp_draw(bitmap, canvas));

    TRY(console_control_set_mode(ScreenMode::graphics));
    return output->Blt(output, canvas.data(), EfiBltBufferToVideo, 0, 0, x, y, bitmap.width, bitmap.height,
                       0);
}

} // namespace vestrel::stub
