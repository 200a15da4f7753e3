// A name is either a device path in text form, or a path on the volume that the loader came from.
#include "efi/zimg-loader/files.h"

#include <algorithm>
#include <array>
#include <optional>

#include "efi/include/file.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/unicode.h"

namespace vestrel::zimg {
namespace {

constexpr size_t max_name_length = 255;
/// Always ends in a NUL.
using FileName = std::array<char16_t, max_name_length + 1>;

FileName make_name(Utf16Text text)
{
    FileName name{};
    std::copy_n(text.begin(), std::min(text.size(), max_name_length), name.begin());
    return name;
}

/// Finds the next entry, and moves `text` on behind it.
std::optional<FileName> take_next_name(Utf16Text& text, std::u16string_view prefix)
{
    const auto match = std::search(text.begin(), text.end(), prefix.begin(), prefix.end(),
                                   [](u16 unit, char16_t wanted) { return unit == wanted; });
    if (match == text.end() || match + prefix.size() == text.end())
        return std::nullopt;

    const auto start =
        std::find_if(match + prefix.size(), text.end(), [](u16 unit) { return unit != '/' && unit != '\\'; });
    const auto limit = start + std::min<size_t>(text.end() - start, max_name_length);
    const auto end =
        std::find_if(start, limit, [](u16 unit) { return unit == '\0' || unit == '\n' || unit == ' '; });
    text = {end, text.end()};
    return make_name({start, end});
}

Result<File> open_volume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& file_system)
{
    EFI_FILE_PROTOCOL* root = nullptr;
    TRY(or_report(file_system.OpenVolume(&file_system, &root), LEVEL_ERROR "ERROR: Failed to open volume\n"));
    return File{root};
}

Result<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*> locate_file_system(const EFI_DEVICE_PATH*& path)
{
    const EFI_HANDLE device = TRY(boot_services().locate_device_path<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(path));
    return boot_services().handle_protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(device);
}

/// Reads the name as a device path, and leaves of it only the path on the volume.
Result<File> open_named_volume(FileName& name)
{
    auto*& converter = firmware.path_from_text;
    if (!converter)
        converter = boot_services().locate_protocol<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL>().value_or(nullptr);
    if (!converter)
        return EFI_UNSUPPORTED;

    const Pool<EFI_DEVICE_PATH> path{converter->ConvertTextToDevicePath(name.data())};
    const EFI_DEVICE_PATH* rest = path.get();
    auto* file_system = path ? locate_file_system(rest).value_or(nullptr) : nullptr;
    if (!file_system)
        return EFI_NOT_FOUND;

    if (!rest->is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) || rest->Length < sizeof(*rest)) {
        return fail(EFI_LOAD_ERROR, LEVEL_WARNING "WARNING: Unexpected device path node type: (%x, %x)\n",
                    rest->Type, rest->SubType);
    }
    name = make_name(as_utf16({reinterpret_cast<const u8*>(rest + 1), rest->Length - sizeof(*rest)}));
    return open_volume(*file_system);
}

Result<File> open_volume_of(FileName& name, const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    auto named = open_named_volume(name);
    if (named.error() != EFI_UNSUPPORTED && named.error() != EFI_NOT_FOUND)
        return named;

    auto* own =
        TRY(or_report(boot_services().handle_protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(image.DeviceHandle),
                      LEVEL_ERROR "ERROR: Failed to handle fs_proto\n"));
    return open_volume(*own);
}

Result<File> open_file(EFI_FILE_PROTOCOL& volume, FileName name)
{
    std::replace(name.begin(), name.end(), u'/', u'\\');
    EFI_FILE_PROTOCOL* file = nullptr;
    TRY(or_report(volume.Open(&volume, &file, name.data(), EFI_FILE_MODE_READ, 0),
                  LEVEL_ERROR "ERROR: Failed to open file: %ls\n", name.data()));
    return File{file};
}

Result<u64> file_size(EFI_FILE_PROTOCOL& file)
{
    alignas(EFI_FILE_INFO) u8 info[sizeof(EFI_FILE_INFO) + sizeof(FileName)];
    size_t size = sizeof(info);
    TRY(file.GetInfo(&file, &EFI_FILE_INFO::guid, &size, info));
    return *read_at<u64>(info, offsetof(EFI_FILE_INFO, FileSize));
}

Result<> read_exactly(EFI_FILE_PROTOCOL& file, MutableBytes target)
{
    while (!target.empty()) {
        size_t size = target.size();
        TRY(file.Read(&file, &size, target.data()));
        if (size == 0 || size > target.size())
            return EFI_END_OF_FILE;
        target = target.subspan(size);
    }
    return {};
}

/// The files joined so far, in pages that may reach beyond them. The room doubles whenever it is
/// outgrown, so a thousand small files cost no more copying than one file of their total size. Spare room
/// is only a bonus: whenever the firmware refuses it, the room is taken for exactly what is needed, holding
/// no more of the old room than its bytes fill, as joining each file exactly would have held.
class JoinedFiles {
public:
    u64 size() const { return size_; }

    /// Returns the bytes that were added at the end.
    Result<MutableBytes> extend(u64 more, AddressLimits limits)
    {
        const u64 needed = checked_add(size_, more).value_or(UINT64_MAX);
        if (needed > room())
            TRY(grow_within(needed, limits));
        const MutableBytes added{pointer_to<u8>(room_.address() + size_), more};
        size_ = needed;
        return added;
    }

    /// The kernel is handed only the granules that hold the bytes; the room beyond them goes back.
    PageRange take()
    {
        trim();
        const EFI_PHYSICAL_ADDRESS address = room_.address();
        room_.release();
        return PageRange{address, std::exchange(size_, 0)};
    }

private:
    /// Whole granules: the pages that the allocation took.
    u64 room() const { return align_up(room_.size(), granule); }

    Result<> grow_within(u64 needed, AddressLimits limits)
    {
        if (limits.soft < limits.hard) {
            auto grown = grow_below(limits.soft, needed);
            if (grown.error() != EFI_OUT_OF_RESOURCES)
                return grown;
        }
        return grow_below(limits.hard, needed);
    }

    /// Twice the room when there is memory for it. Whatever the reason that fails for, the answer to
    /// exactly what is needed is the one that counts.
    Result<> grow_below(EFI_PHYSICAL_ADDRESS limit, u64 needed)
    {
        const u64 wanted = checked_align_up(needed, granule).value_or(UINT64_MAX);
        const u64 doubled = checked_add(room(), room()).value_or(UINT64_MAX);
        if (doubled > wanted) {
            if (auto pages = allocate_pages_below(doubled, limit)) {
                move_to(*std::move(pages));
                return {};
            }
        }
        trim();
        move_to(TRY(allocate_pages_below(needed, limit)));
        return {};
    }

    void move_to(PageRange pages)
    {
        std::copy_n(room_.bytes().begin(), size_, pages.bytes().begin());
        room_ = std::move(pages);
    }

    /// Gives back the granules of the room that no byte fills yet.
    void trim()
    {
        const u64 kept = align_up(size_, granule);
        if (room() == kept)
            return;
        const EFI_PHYSICAL_ADDRESS address = room_.address();
        free_page_range(room() - kept, address + kept);
        room_.release();
        room_ = PageRange{address, kept};
    }

    PageRange room_;
    u64 size_ = 0;
};

Result<> append_file(JoinedFiles& buffer, FileName& name, const EFI_LOADED_IMAGE_PROTOCOL& image,
                     AddressLimits limits)
{
    const File volume = TRY(open_volume_of(name, image));
    const File file = TRY(open_file(*volume, name));
    const u64 size = TRY(or_report(file_size(*file), LEVEL_ERROR "ERROR: Failed to get file info\n"));
    const MutableBytes room = TRY(
        or_report(buffer.extend(size, limits), LEVEL_ERROR "ERROR: Failed to allocate memory for files\n"));
    return or_report(read_exactly(*file, room), LEVEL_ERROR "ERROR: Failed to read file\n");
}

} // namespace

Result<PageRange> load_files_from_cmdline_option(const EFI_LOADED_IMAGE_PROTOCOL& image,
                                                 std::u16string_view prefix, AddressLimits limits)
{
    JoinedFiles buffer;
    Utf16Text text = as_utf16(load_options(image));
    while (auto name = take_next_name(text, prefix))
        TRY(append_file(buffer, *name, image, limits));
    if (buffer.size() == 0)
        return EFI_NOT_READY;
    return buffer.take();
}

} // namespace vestrel::zimg
