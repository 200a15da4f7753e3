// The small cpio archives ("newc" format) that the stub adds to the initrd. Each is complete in itself, and
// the kernel unpacks one after the other.
#pragma once

#include <string_view>

#include "efi/include/loaded_image.h"
#include "src/boot/initrd-room.h"
#include "src/boot/memory.h"

namespace vestrel::stub {

/// Where an archive's files go in the initrd, and into which register the archive is measured.
struct CpioTarget {
    std::string_view directory;
    u32 directory_mode;
    u32 file_mode;
    u32 pcr;
};

/// Which files of the stub's volume go into an archive.
struct DropInSelection {
    /// Null for the image's own drop-in directory.
    const char16_t* directory;
    std::u16string_view match_suffix;
    std::u16string_view exclude_suffix;
};

struct MeasuredArchive {
    Buffer archive;
    bool measured = false;
};

/// An archive of one file. It is not measured, so the target must have no register.
Result<Buffer> pack_cpio_literal(Bytes contents, const CpioTarget& target, const char16_t* file_name);

/// A measured archive of the selected files; an empty one, unmeasured, if there are none.
Result<MeasuredArchive> pack_cpio(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                                  const DropInSelection& selection, const CpioTarget& target,
                                  const char16_t* description, const InitrdRoom& room);

} // namespace vestrel::stub
