// Uncompressed bottom-up BMP files of 1, 4, 8, 16, 24 or 32 bits a pixel.
#pragma once

#include <span>

#include "base/bytes.h"
#include "efi/include/graphics.h"
#include "src/boot/services.h"

namespace vestrel::stub {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

/// The parts of a file whose sizes have been checked against each other.
struct Bitmap {
    u32 width;
    u32 height;
    u16 depth;
    /// What a longer header has beyond the basic one; it starts with the colour masks.
    Bytes header_extension;
    Bytes palette;
    Bytes rows;

    size_t row_size() const;
};

/// EFI_UNSUPPORTED for a kind that we do not draw, EFI_INVALID_PARAMETER for a malformed file.
Result<Bitmap> bmp_parse(Bytes file);

/// Draws over `canvas`, which has the bitmap's size and its top row first.
Result<> bmp_draw(const Bitmap& bitmap, std::span<Pixel> canvas);

} // namespace vestrel::stub
