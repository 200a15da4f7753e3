// Files and directories on the firmware's volumes.
#pragma once

#include <string_view>

#include "efi/include/file.h"
#include "efi/include/loaded_image.h"
#include "src/boot/efi-string.h"
#include "src/boot/vector.h"

namespace vestrel::stub {

using FileInfo = Pool<EFI_FILE_INFO>;

inline constexpr u64 open_or_create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

/// Whether a status is one of those by which a volume says that it cannot be written.
constexpr bool is_write_refusal(EFI_STATUS status)
{
    return status == EFI_DEVICE_ERROR || status == EFI_WRITE_PROTECTED || status == EFI_ACCESS_DENIED;
}

Result<File> open_volume_root(EFI_HANDLE device);
/// The root of the volume that an image came from, or no file if it came from none. Logs a failure.
Result<File> open_image_volume(const EFI_LOADED_IMAGE_PROTOCOL& image);
Result<File> open_file(const File& directory, const char16_t* path, u64 mode = EFI_FILE_MODE_READ,
                       u64 attributes = 0);
/// Gives EFI_LOAD_ERROR if `path` is something other than a directory.
Result<File> open_directory(const File& root, const char16_t* path);

Result<FileInfo> get_file_info(const File& handle);
Result<Pool<EFI_FILE_SYSTEM_INFO>> get_volume_info(const File& root);

/// A whole file. Past the buffer's end lie zeros that terminate it as 8-bit and as UTF-16 text.
Result<Buffer> file_read(const File& dir, const char16_t* name);
Result<Buffer> load_file_from_simple_filesystem(const EFI_DEVICE_PATH* device_path);

/// The next entry of a directory, or null after the last. It lives in `state`, which starts out empty.
Result<const EFI_FILE_INFO*> readdir(const File& handle, Buffer& state);

/// The names, in ordinal order, of the drop-in files that end in `suffix` but not in `excluded_suffix`.
/// Directories, hidden files and names that are too long or not ASCII do not count, nor, with a warning,
/// names that hold a path separator.
Result<Vector<String16>> list_drop_in_files(const File& directory, std::u16string_view suffix,
                                            std::u16string_view excluded_suffix = {});

/// The path of the image's own drop-in directory, if the image has a plain file path.
String16 uki_extra_dir_path(const EFI_DEVICE_PATH* file_path);

} // namespace vestrel::stub
