// Graphics output and the display's EDID (UEFI 2.10, section 12.9).
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

enum class EFI_GRAPHICS_PIXEL_FORMAT : u32 {
    PixelRedGreenBlueReserved8BitPerColor,
    PixelBlueGreenRedReserved8BitPerColor,
    PixelBitMask,
    PixelBltOnly,
};
using enum EFI_GRAPHICS_PIXEL_FORMAT;

struct EFI_PIXEL_BITMASK {
    u32 RedMask;
    u32 GreenMask;
    u32 BlueMask;
    u32 ReservedMask;
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
    u32 Version;
    u32 HorizontalResolution;
    u32 VerticalResolution;
    EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
    EFI_PIXEL_BITMASK PixelInformation;
    u32 PixelsPerScanLine;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
    u32 MaxMode;
    u32 Mode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
    size_t SizeOfInfo;
    EFI_PHYSICAL_ADDRESS FrameBufferBase;
    size_t FrameBufferSize;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 40);

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
    u8 Blue;
    u8 Green;
    u8 Red;
    u8 Reserved;

    constexpr bool operator==(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL&) const = default;
};
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4);

enum class EFI_GRAPHICS_OUTPUT_BLT_OPERATION : u32 {
    EfiBltVideoFill,
    EfiBltVideoToBltBuffer,
    EfiBltBufferToVideo,
    EfiBltVideoToVideo,
};
using enum EFI_GRAPHICS_OUTPUT_BLT_OPERATION;

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
    static constexpr EFI_GUID guid = "9042a9de-23dc-4a38-96fb-7aded080516a"_guid;

    /// The answer is pool memory that the caller frees.
    EFI_STATUS (*QueryMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, u32 mode, size_t* size,
                            EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
    EFI_STATUS (*SetMode)(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, u32 mode);
    EFI_STATUS (*Blt)(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, size_t source_x, size_t source_y,
                      size_t target_x, size_t target_y, size_t width, size_t height, size_t buffer_stride);
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};

struct EFI_EDID_DISCOVERED_PROTOCOL {
    static constexpr EFI_GUID guid = "1c0c34f6-d380-41fa-a049-8ad06c1a66aa"_guid;

    u32 SizeOfEdid;
    const u8* Edid;
};

} // namespace vestrel::efi
