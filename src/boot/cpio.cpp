// Writes cpio archives. They are measured, so not a byte of their layout may change.
#include "src/boot/cpio.h"

#include <algorithm>

#include "base/math.h"
#include "src/boot/efi-log.h"
#include "src/boot/files.h"
#include "src/boot/measure.h"

namespace vestrel::stub {
namespace {

constexpr std::string_view magic = "070701";
constexpr size_t header_size = 110;
constexpr u32 regular_file = 0100000;
constexpr u32 directory = 0040000;
constexpr u32 parent_directory_mode = 0555;
constexpr u32 readable_by_others = 0004;

constexpr char trailer[] = "070701"
                           "00000000"
                           "00000000"
                           "00000000"
                           "00000000"
                           "00000001"
                           "00000000"
                           "00000000"
                           "00000000"
                           "00000000"
                           "00000000"
                           "00000000"
                           "0000000B"
                           "00000000"
                           "TRAILER!!!\0\0\0";
static_assert(sizeof trailer == 124);

/// Files that only their owner may read are secrets, and so is every copy of them.
bool is_private(const CpioTarget& target)
{
    return !(target.file_mode & readable_by_others);
}

/// One archive in the making.
class CpioWriter {
public:
    explicit CpioWriter(const CpioTarget& target) : target_(target) {}

    Result<> pack_cpio_parent_dirs()
    {
        const std::string_view path = target_.directory;
        for (size_t end = 1; end < path.size(); ++end) {
            if (path[end] == '/' && path[end - 1] != '/')
                TRY(pack_cpio_dir({path.data(), end}, parent_directory_mode));
        }
        return pack_cpio_dir(path, target_.directory_mode);
    }

    Result<> pack_cpio_one(std::u16string_view file_name, Bytes contents)
    {
        if (contents.size() > UINT32_MAX)
            return EFI_LOAD_ERROR;
        const size_t name_length = target_.directory.size() + 1 + file_name.size();
        TRY(start_record(regular_file | target_.file_mode, name_length, contents.size()));
        write(bytes_in(target_.directory));
        write(bytes_of('/'));
        mangle_filename(file_name);
        end_name();
        write(contents);
        pad4();
        return {};
    }

    size_t finished_size() const { return size_ + sizeof trailer; }

    Buffer finish()
    {
        write(bytes_of(trailer));
        buffer_.truncate(size_);
        return std::move(buffer_);
    }

private:
    Result<> pack_cpio_dir(std::string_view path, u32 mode)
    {
        TRY(start_record(directory | mode, path.size(), 0));
        write(bytes_in(path));
        end_name();
        return {};
    }

    /// Makes room for a whole record, and writes its header.
    Result<> start_record(u32 mode, size_t name_length, u32 file_size)
    {
        if (next_inode_ == UINT32_MAX || name_length >= UINT32_MAX)
            return EFI_OUT_OF_RESOURCES;
        const u32 name_size = name_length + 1;
        TRY(reserve(align_up(header_size + name_size, 4) + align_up<size_t>(file_size, 4)));

        // inode, mode, uid, gid, links, time, size, two pairs of device numbers, name size, checksum
        const u32 words[] = {next_inode_++, mode, 0, 0, 1, 0, file_size, 0, 0, 0, 0, name_size, 0};
        write(bytes_in(magic));
        for (const u32 word : words)
            write_cpio_word(word);
        return {};
    }

    /// The buffer always has room for the trailer. Where memory allows, it grows by half again, or to what
    /// the record needs where that is more, so that packing many files copies each byte a bounded number
    /// of times, however many files there are. While the old buffer is copied, the two together take at
    /// most two and a half times the old one, or the old one and what is needed where a large record asks
    /// for more. Where the pool has no room for the spare half, only what is needed is asked for.
    Result<> reserve(size_t record_size)
    {
        const size_t needed = finished_size() + record_size;
        if (needed <= buffer_.size())
            return {};
        const size_t roomy_size = std::max(needed, buffer_.size() + buffer_.size() / 2);
        auto roomy = Buffer::try_allocate(roomy_size);
        Buffer larger = TRY(roomy || roomy_size == needed ? std::move(roomy) : Buffer::try_allocate(needed));
        if (is_private(target_))
            larger.mark_secret();
        copy_bytes(larger, buffer_.bytes().first(size_));
        buffer_ = std::move(larger);
        return {};
    }

    void write(Bytes bytes)
    {
        copy_bytes(buffer_.bytes().subspan(size_), bytes);
        size_ += bytes.size();
    }

    void write_cpio_word(u32 word)
    {
        for (int shift = 28; shift >= 0; shift -= 4)
            write(bytes_of("0123456789abcdef"[(word >> shift) & 0xf]));
    }

    void mangle_filename(std::u16string_view name)
    {
        for (const char16_t unit : name) {
            ENSURE(unit <= 0x7f);
            write(bytes_of(static_cast<char>(unit)));
        }
    }

    void end_name()
    {
        write(bytes_of('\0'));
        pad4();
    }

    void pad4()
    {
        while (size_ % 4 != 0)
            write(bytes_of('\0'));
    }

    const CpioTarget& target_;
    Buffer buffer_;
    size_t size_ = 0;
    u32 next_inode_ = 1;
};

Result<> pack_prefix(CpioWriter& writer)
{
    if (!writer.pack_cpio_parent_dirs())
        return log_error(EFI_OUT_OF_RESOURCES, "Failed to pack cpio prefix: %m");
    return {};
}

Result<> report_packing(Result<> packed, std::u16string_view name)
{
    if (!packed)
        log_error(packed.error(), "Failed to pack cpio file %ls: %m", name);
    return packed;
}

/// No directory is open if there is none to be had.
Result<File> open_drop_in_directory(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, const char16_t* path)
{
    const File root = TRY(open_image_volume(loaded_image));
    if (!root)
        return File{};
    const String16 own_path = path ? String16{} : uki_extra_dir_path(loaded_image.FilePath);
    if (!path && !own_path)
        return File{};

    auto opened = open_directory(root, path ? path : own_path.c_str());
    if (opened.error() == EFI_NOT_FOUND)
        return File{};
    if (!opened)
        log_error(opened.error(), "Failed to open extra directory of loaded image: %m");
    return opened;
}

Result<Buffer> pack_files(const File& folder, std::span<const String16> names, const CpioTarget& target,
                          const InitrdRoom& room)
{
    CpioWriter writer{target};
    TRY(pack_prefix(writer));
    for (const String16& name : names) {
        if (auto contents = file_read(folder, name.c_str())) {
            if (is_private(target))
                contents->mark_secret();
            TRY(report_packing(writer.pack_cpio_one(name, *contents), name));
        } else {
            log_warning(contents.error(), "Failed to read %ls, ignoring: %m", name);
            continue;
        }
        // Only now that the file's own buffer is free again.
        TRY(report_packing(room.check(writer.finished_size()), name));
    }
    return writer.finish();
}

} // namespace

Result<Buffer> pack_cpio_literal(Bytes contents, const CpioTarget& target, const char16_t* file_name)
{
    ENSURE(target.pcr == pcr::none);
    CpioWriter writer{target};
    TRY(pack_prefix(writer));
    TRY(report_packing(writer.pack_cpio_one(file_name, contents), file_name));
    return writer.finish();
}

Result<MeasuredArchive> pack_cpio(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                                  const DropInSelection& selection, const CpioTarget& target,
                                  const char16_t* description, const InitrdRoom& room)
{
    const File folder = TRY(open_drop_in_directory(loaded_image, selection.directory));
    if (!folder)
        return MeasuredArchive{};
    const auto names = list_drop_in_files(folder, selection.match_suffix, selection.exclude_suffix);
    if (!names)
        return log_error(names.error(), "Failed to read extra directory of loaded image: %m");
    if (names->empty())
        return MeasuredArchive{};

    Buffer archive = TRY(pack_files(folder, *names, target, room));
    const auto measured = tpm_log_ipl_event(target.pcr, archive, description);
    if (!measured)
        return log_error(measured.error(), "Unable to add cpio TPM measurement for PCR %u (%ls): %m",
                         target.pcr, description);
    return MeasuredArchive{.archive = std::move(archive), .measured = *measured};
}

} // namespace vestrel::stub
