// File access through the simple file system protocol.
#include "src/boot/files.h"

#include <algorithm>

#include "src/boot/device-path-util.h"
#include "src/boot/efi-log.h"

namespace vestrel::stub {
namespace {

constexpr size_t max_name_length = 255;
constexpr size_t name_room = (max_name_length + 1) * sizeof(char16_t);
constexpr size_t usual_info_size = offsetof(EFI_FILE_INFO, FileName) + name_room;
constexpr u64 max_file_size = 16 * GiB;

/// Some firmware fails on larger requests.
constexpr size_t max_read_size = 1 * MiB;

/// Asks with room for `size` bytes, and once more if the firmware wants more.
template <class Info>
Result<Pool<Info>> get_info(const File& handle, size_t size)
{
    ENSURE(handle);
    Pool<Info> info;
    const auto ask = [&] {
        info.reset();
        info.reset(static_cast<Info*>(xmalloc(size)));
        return handle->GetInfo(handle.get(), &Info::guid, &size, info.get());
    };

    const EFI_STATUS status = ask();
    TRY(status == EFI_BUFFER_TOO_SMALL ? ask() : status);
    return info;
}

/// Fills as much of `buffer` as the file has, and gives the count.
Result<size_t> chunked_read(const File& file, MutableBytes buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        const size_t remaining = buffer.size() - done;
        size_t chunk = std::min(remaining, max_read_size);
        TRY(file->Read(file.get(), &chunk, buffer.data() + done));
        if (chunk == 0)
            break;
        ENSURE(chunk <= remaining);
        done += chunk;
    }
    return done;
}

Result<Buffer> file_handle_read(const File& file)
{
    const u64 size = TRY(get_file_info(file))->FileSize;
    if (size > max_file_size)
        return EFI_BAD_BUFFER_SIZE;

    const size_t tail = sizeof(char16_t) + size % 2;
    Buffer contents = TRY(Buffer::try_allocate(size + tail));
    const auto read = chunked_read(file, contents.bytes().first(size));
    if (!read) {
        // What arrived before the failure may be part of a credential.
        contents.mark_secret();
        return read.error();
    }
    const size_t count = *read;
    std::fill_n(contents.data() + count, sizeof(char16_t) + count % 2, 0);
    contents.truncate(count);
    return contents;
}

bool is_drop_in_file(const EFI_FILE_INFO& entry, std::u16string_view suffix,
                     std::u16string_view excluded_suffix)
{
    const std::u16string_view name = entry.FileName;
    if (name.starts_with(u'.') || (entry.Attribute & EFI_FILE_DIRECTORY))
        return false;
    if (!endswith_no_case_internal(name, suffix))
        return false;
    if (!excluded_suffix.empty() && endswith_no_case_internal(name, excluded_suffix))
        return false;
    if (!std::ranges::all_of(name, [](char16_t unit) { return unit <= 0x7f; }) ||
        name.size() > max_name_length)
        return false;
    // A name is only ever one entry of its folder; one that reads as a path could climb out of it, both on
    // the volume and inside the initrd.
    if (name.find_first_of(u"/\\") != std::u16string_view::npos) {
        log_warning("File name '%ls' holds a path separator, ignoring.", name);
        return false;
    }
    return true;
}

/// Makes every run of slashes and backslashes one backslash.
void convert_efi_path(char16_t* path)
{
    char16_t* out = path;
    for (const char16_t* in = path; *in; ++in) {
        const char16_t unit = *in == u'/' ? u'\\' : *in;
        if (unit != u'\\' || out == path || out[-1] != u'\\')
            *out++ = unit;
    }
    *out = 0;
}

/// A boot counter, "+N" or "+N-M" before the extension, changes the image's name; its drop-ins stay put.
void remove_boot_counter(String16& path)
{
    std::u16string_view text = path;
    const size_t plus = text.find(u'+');
    if (plus == text.npos)
        return;
    text.remove_prefix(plus + 1);

    auto number = parse_number16(text);
    if (number && number->rest.starts_with(u'-')) {
        number->rest.remove_prefix(1);
        number = parse_number16(number->rest);
    }
    if (number && (number->rest.empty() || number->rest.starts_with(u'.')))
        *std::ranges::copy(number->rest, path.units() + plus).out = 0;
}

} // namespace

Result<File> open_volume_root(EFI_HANDLE device)
{
    auto* volume = TRY(BS->handle_protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(device));
    EFI_FILE_PROTOCOL* root = nullptr;
    TRY(volume->OpenVolume(volume, &root));
    return File{root};
}

Result<File> open_image_volume(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    if (!image.DeviceHandle)
        return File{};
    auto root = open_volume_root(image.DeviceHandle);
    if (root.error() == EFI_UNSUPPORTED)
        return File{};
    if (!root)
        log_error(root.error(), "Unable to open root directory: %m");
    return root;
}

Result<File> open_file(const File& directory, const char16_t* path, u64 mode, u64 attributes)
{
    EFI_FILE_PROTOCOL* file = nullptr;
    TRY(directory->Open(directory.get(), &file, path, mode, attributes));
    return File{file};
}

Result<File> open_directory(const File& root, const char16_t* path)
{
    ENSURE(root);
    File directory = TRY(open_file(root, path));
    if (!(TRY(get_file_info(directory))->Attribute & EFI_FILE_DIRECTORY))
        return EFI_LOAD_ERROR;
    return directory;
}

Result<FileInfo> get_file_info(const File& handle)
{
    return get_info<EFI_FILE_INFO>(handle, usual_info_size);
}

Result<Pool<EFI_FILE_SYSTEM_INFO>> get_volume_info(const File& root)
{
    return get_info<EFI_FILE_SYSTEM_INFO>(root, offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) + name_room);
}

Result<Buffer> file_read(const File& dir, const char16_t* name)
{
    ENSURE(dir);
    ENSURE(name);
    return file_handle_read(TRY(open_file(dir, name)));
}

Result<Buffer> load_file_from_simple_filesystem(const EFI_DEVICE_PATH* device_path)
{
    ENSURE(device_path);
    const EFI_HANDLE volume = TRY(BS->locate_device_path<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(device_path));
    const File root = TRY(open_volume_root(volume));
    const String16 path = TRY(device_path_to_str(device_path));
    return file_read(root, path.c_str());
}

Result<const EFI_FILE_INFO*> readdir(const File& handle, Buffer& state)
{
    ENSURE(handle);
    if (state.empty())
        state = Buffer::allocate(usual_info_size);

    size_t size = state.size();
    const EFI_STATUS status = handle->Read(handle.get(), &size, state.data());
    if (status == EFI_BUFFER_TOO_SMALL) {
        // The state still holds the entry before; a failed read must not leave it holding garbage instead.
        Buffer larger = Buffer::allocate(size);
        TRY(handle->Read(handle.get(), &size, larger.data()));
        state = std::move(larger);
    } else {
        TRY(status);
    }

    if (size == 0)
        state = {};
    return state.as<const EFI_FILE_INFO>();
}

Result<Vector<String16>> list_drop_in_files(const File& directory, std::u16string_view suffix,
                                            std::u16string_view excluded_suffix)
{
    Vector<String16> names;
    Buffer state;
    while (const EFI_FILE_INFO* entry = TRY(readdir(directory, state))) {
        if (is_drop_in_file(*entry, suffix, excluded_suffix))
            names.push_back(str16_dup_n(entry->FileName));
    }
    sort_pointer_array(std::span{names}, [](const String16& left, const String16& right) {
        return str16_compare(left, right);
    });
    return names;
}

String16 uki_extra_dir_path(const EFI_DEVICE_PATH* file_path)
{
    if (!file_path)
        return {};
    for (const EFI_DEVICE_PATH* dp = file_path; !device_path_is_end(dp); dp = device_path_next_node(dp)) {
        if (!dp->is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP))
            return {};
    }

    auto path = device_path_to_str(file_path);
    if (!path)
        return {};
    convert_efi_path(path->units());
    remove_boot_counter(*path);
    return format_to_string16("%ls.extra.d", *path);
}

} // namespace vestrel::stub
