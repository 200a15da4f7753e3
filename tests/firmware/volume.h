// A volume in memory that behaves like FAT: names match without regard to case, and a directory lists its
// entries in the order in which they were made, after "." and "..".
#pragma once

#include <list>
#include <map>
#include <optional>

#include "efi/include/file.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

struct Node {
    std::u16string name;
    u64 attribute = 0;
    Blob contents;
    /// The contents as of the last Flush.
    Blob flushed;
    /// A size that the directory claims although the contents have another.
    std::optional<u64> claimed_size;
    /// Makes opening it fail.
    EFI_STATUS open_status = EFI_SUCCESS;
    Node* parent = nullptr;
    /// Never removed from, not even by a test or a fuzzer: the name hints below and an open directory's
    /// place in its listing point into it.
    std::list<Node> children;
    /// Children by their name in upper case, which speeds up a lookup in a large directory.
    std::map<std::u16string, Node*> child_hints;

    bool is_directory() const { return attribute & EFI_FILE_DIRECTORY; }
};

class Volume : public EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, Pinned {
public:
    /// On a new handle with that device path.
    explicit Volume(const DevicePath& path);
    /// The volume that the application was loaded from, on a device of its own.
    Volume();
    ~Volume();

    /// Paths are separated by backslashes. Missing directories are made on the way.
    Node& add_file(std::u16string_view path, Bytes contents);
    Node& add_file(std::u16string_view path, std::string_view text) { return add_file(path, bytes_in(text)); }
    Node& add_directory(std::u16string_view path);
    /// Null when there is none.
    Node* find(std::u16string_view path);

    std::vector<std::string> open_files() const;

    const EFI_HANDLE handle;
    bool read_only = false;
    /// Not every driver refuses to open a read-only file for writing.
    bool enforces_read_only_attribute = true;
    std::u16string label = u"ESP";
    /// The most that one Read or Write transfers.
    size_t max_transfer = SIZE_MAX;
    /// The size asked for by every Read of a file.
    std::vector<size_t> read_requests;

private:
    class File;

    EFI_STATUS open_volume(EFI_FILE_PROTOCOL** root);

    Node root_{.attribute = EFI_FILE_DIRECTORY};
    /// A closed file is destroyed, so that AddressSanitizer catches any further use of it.
    std::list<File> files_;
};

} // namespace vestrel::fake
