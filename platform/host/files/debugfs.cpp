// Debug files, the text that they show and the numbers that are written to them.
#include "platform/host/files/debugfs.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "platform/host/faults.h"
#include "platform/host/files/uaccess.h"
#include "platform/host/log.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {

namespace {

// Entries belong to the directory they name and go with it. The open files are only pointed to;
// each takes itself off the list when it is closed.
struct DebugFileSystem : host::Service {
    struct Entry {
        std::string path;
        u16 mode;
        const dentry* directory;
        void* data;
        const file_operations* ops;
    };

    void describe(std::ostream& out) const override
    {
        for (const Entry& entry : entries)
            out << "debug file " << entry.path << '\n';
    }

    std::vector<Entry> entries;
    std::vector<host::DebugFile*> open_files;
};

DebugFileSystem& file_system()
{
    return host::service<DebugFileSystem>();
}

// The text stays unset until the first read, which calls `show` to make it.
struct ShownText : seq_file {
    Result<> (*show)(seq_file&);
    std::optional<std::string> text = {};
};

ShownText& shown_text_of(file& opened)
{
    // Valid only for a file opened by single_open, which puts a ShownText behind it.
    return static_cast<ShownText&>(seq_file_of(opened));
}

/// Takes a leading "0x" off the digits.
int take_base(std::string_view& digits)
{
    // The prefix has to go because std::from_chars does not accept one. "0x1f" leaves "1f" in base
    // 16, while "017" keeps its zero, harmless in base 8, and gives 15.
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        return 16;
    }
    return digits.starts_with('0') ? 8 : 10;
}

} // namespace

// Files that are open are closed now, because their driver's code may be about to go.
dentry::~dentry()
{
    std::erase_if(file_system().entries, [&](const auto& entry) { return entry.directory == this; });
    // Goes through a copy of the list, because close() removes the file from the original.
    for (host::DebugFile* opened : auto{file_system().open_files}) {
        if (opened->directory_ == this)
            opened->close();
    }
}

void debugfs_create_file(const char* name, u16 mode, dentry& directory, void* data,
                         const file_operations& ops)
{
    // A failure is not reported, as there is no return value for it: the file is just not there.
    if (host::fault_point("debugfs_create_file", Error::enomem, name))
        file_system().entries.push_back({directory.path + '/' + name, mode, &directory, data, &ops});
}

Result<> single_open(file& opened, Result<> (*show)(seq_file&), void* data)
{
    seq_file* text = TRY(make_box<ShownText>(ShownText{{data}, show})).release();
    // Stored as a seq_file pointer, so that it comes back out of the untyped field as the type it
    // went in as. It replaces the entry's data that DebugFile::open put there, which `show` gets
    // by way of the seq_file instead.
    opened.private_data = text;
    return {};
}

void single_release(file& opened)
{
    kdelete(&shown_text_of(opened));
}

Result<size_t> seq_read(file& opened, UserPointer buffer, size_t count)
{
    ShownText& shown = shown_text_of(opened);
    // The text is made at the start of the file and kept for the reads after that, so a reader who
    // takes it in pieces sees one consistent text. Ten bytes read four at a time come as 4, 4, 2
    // and then 0, the end.
    if (opened.position == 0 || !shown.text) {
        shown.text.emplace();
        if (const auto made = shown.show(shown); !made) {
            // Drops what a failed `show` may have written, so that the next read starts over
            // instead of handing out half a text.
            shown.text.reset();
            return made.error();
        }
    }

    const Bytes whole = bytes_in(*shown.text);
    // A seek may have gone beyond the end, and subspan must not; such a read gives 0 bytes.
    const Bytes rest = whole.subspan(std::min(opened.position, whole.size()));
    const Bytes piece = rest.first(std::min(count, rest.size()));
    TRY(copy_to_user(buffer, piece));
    // Moved only after the copy has succeeded, so a failed read can be repeated without losing
    // text.
    opened.position += piece.size();
    return piece.size();
}

Result<> seq_lseek(file& opened, u64 position)
{
    opened.position = position;
    return {};
}

void seq_printf(seq_file& output, const char* format, ...)
{
    *static_cast<ShownText&>(output).text += FORMAT_ARGUMENTS(format);
}

Result<u32> kstrtouint_from_user(UserPointer text, size_t count)
{
    std::array<char, 40> copy;
    // Refuses longer input before anything is copied, since the buffer is of fixed size. No
    // terminator is added, so the view below has to carry the length.
    if (count > copy.size())
        return Error::einval;
    TRY(copy_from_user(mutable_bytes_of(copy).first(count), text));

    std::string_view digits{copy.data(), count};
    // A shell's echo ends its text with a newline. Just one is taken off; a second makes the
    // number invalid.
    if (digits.ends_with('\n'))
        digits.remove_suffix(1);
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    const int base = take_base(digits);

    u32 value = 0;
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value, base);
    // For a number that does not fit in 32 bits, such as 4294967296.
    if (error == std::errc::result_out_of_range)
        return Error::erange;
    // Catches empty text, a minus sign, and anything left after the digits: "12a" stops at the
    // "a", and "08" at the 8, which is no octal digit.
    if (error != std::errc{} || end != digits.end())
        return Error::einval;
    return value;
}

namespace host {

Result<std::unique_ptr<DebugFile>> DebugFile::open(std::string_view path)
{
    const auto& entries = file_system().entries;
    const auto entry =
        std::ranges::find_if(entries, [&](const auto& each) { return each.path.ends_with(path); });
    if (entry == entries.end())
        return Error::enoent;

    std::unique_ptr<DebugFile> opened{new DebugFile};
    opened->private_data = entry->data;
    TRY(entry->ops->open(*opened));
    opened->directory_ = entry->directory;
    // Set only after the driver's open has succeeded, because close() takes a set ops_ to mean
    // that there is something to release.
    opened->ops_ = entry->ops;
    opened->mode_ = entry->mode;
    file_system().open_files.push_back(opened.get());
    return opened;
}

DebugFile::~DebugFile()
{
    close();
}

void DebugFile::close()
{
    // Both the directory's end and the destructor may close a file. Clearing ops_ first makes the
    // second call do nothing, so release runs once.
    if (const file_operations* ops = std::exchange(ops_, nullptr)) {
        std::erase(file_system().open_files, this);
        ops->release(*this);
    }
}

Result<std::string> DebugFile::read(size_t count)
{
    // A file whose directory has gone was closed by it, and the driver's operations must not be
    // called any more.
    if (!ops_)
        return Error::eio;
    const UserBuffer buffer{count};
    const size_t size = TRY(ops_->read(*this, buffer.pointer(), count));
    return std::string(buffer.contents().begin(), buffer.contents().begin() + size);
}

Result<size_t> DebugFile::write(std::string_view text)
{
    if (!ops_)
        return Error::eio;
    const UserBuffer buffer{bytes_in(text)};
    return ops_->write(*this, buffer.pointer(), text.size());
}

Result<> DebugFile::seek(u64 to)
{
    return ops_ ? ops_->llseek(*this, to) : Error::eio;
}

} // namespace host
} // namespace vestrel::kernel
