// The file protocol over a tree of nodes.
#include "tests/firmware/volume.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

// Serves a tree of nodes in memory through the UEFI file protocol. The nodes hold the names and
// contents and stay for the life of the volume, while each open adds a File with its own position
// and write permission to the volume's list, and closing destroys it. Files opened on the same
// node therefore see each other's writes at once. Both the protocol and the helpers that tests use
// to build and search the tree resolve paths through the same walk, so they agree on names.
constexpr u64 writable_mode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

// Folds ASCII letters only, so "é" and "É" remain different names.
char16_t upper_case(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit;
}

bool same_name(std::u16string_view a, std::u16string_view b)
{
    return std::ranges::equal(a, b, {}, upper_case, upper_case);
}

// Makes the key for the hints. It must fold as same_name does, or a name that matches would miss
// its hint.
std::u16string folded(std::u16string_view name)
{
    std::u16string upper{name};
    std::ranges::transform(upper, upper.begin(), upper_case);
    return upper;
}

Node* find_child(Node& directory, std::u16string_view name)
{
    const std::u16string key = folded(name);
    // A hint only: tests rename nodes in place, so the name of what it points to is checked, and the list
    // has the last word. Children are never removed, so the node it points to is always there to check.
    if (const auto hint = directory.child_hints.find(key); hint != directory.child_hints.end() &&
                                                           hint->second->parent == &directory &&
                                                           same_name(hint->second->name, name))
        return hint->second;
    for (Node& child : directory.children) {
        if (same_name(child.name, name)) {
            // Replaces a missing or stale hint, so that the next lookup is direct. An entry under
            // a node's former name may remain, since the check above rejects it.
            directory.child_hints[key] = &child;
            return &child;
        }
    }
    return nullptr;
}

/// Takes the first name off a path; empty at its end.
std::u16string_view next_name(std::u16string_view& path)
{
    // Skips any run of backslashes. If nothing else is left the search finds no position, and the
    // minimum turns that into the whole length. From "\loader\a" this takes "loader" and leaves
    // "\a".
    path.remove_prefix(std::min(path.find_first_not_of(u'\\'), path.size()));
    const auto name = path.substr(0, path.find(u'\\'));
    path.remove_prefix(name.size());
    return name;
}

/// Follows a path as far as it exists, and leaves in it what does not.
Node& walk(Node& start, std::u16string_view& path)
{
    Node* node = &start;
    // The caller's path advances only after a step has succeeded, so the name that failed stays in
    // it: if only "loader" exists, "loader\addons\x" leaves "\addons\x". Trailing backslashes give
    // an empty name and stay at the same node.
    for (auto rest = path; !rest.empty(); path = rest) {
        const auto name = next_name(rest);
        Node* next = name.empty() ? node : find_child(*node, name);
        if (!next)
            break;
        node = next;
    }
    return *node;
}

Node& add_child(Node& directory, std::u16string_view name, u64 attribute)
{
    // A list never moves its elements, which keeps the parent pointers and hints valid as more
    // children are added.
    Node& child =
        directory.children.emplace_back(Node{.name{name}, .attribute = attribute, .parent = &directory});
    directory.child_hints[folded(name)] = &child;
    return child;
}

/// Hands over a record that ends in a text and begins with its own size.
EFI_STATUS deliver(Bytes fixed_part, std::u16string_view text, size_t* size, void* buffer)
{
    Blob record = blob(fixed_part);
    append(record, utf16_blob(text));
    // The size covers the fixed part and the text together, so it can be filled in only once both
    // are in place.
    write_at(record, 0, u64{record.size()});
    // Stores the needed size even on failure, so that the caller can retry with a large enough
    // buffer.
    if (std::exchange(*size, record.size()) < record.size())
        return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(record, static_cast<u8*>(buffer));
    return EFI_SUCCESS;
}

EFI_STATUS deliver_info(const Node& node, std::u16string_view name, size_t* size, void* buffer)
{
    // The claimed size affects only what is reported here; Read still goes by the real contents.
    const EFI_FILE_INFO info{.FileSize = node.claimed_size.value_or(node.contents.size()),
                             .Attribute = node.attribute};
    return deliver(bytes_of(info), name, size, buffer);
}

} // namespace

// One open handle on a node. The volume's list owns it, and it refers to the node without owning
// it.
class Volume::File : public EFI_FILE_PROTOCOL {
public:
    File(Volume& volume, Node& opened, bool writable)
        : EFI_FILE_PROTOCOL{
              .Revision = 0x10000,
              .Open = method<"File.Open", &File::open>,
              .Close = method<"File.Close", &File::close, CallKind::dependable>,
              .Read = method<"File.Read", &File::read>,
              .Write = method<"File.Write", &File::write>,
              .SetPosition = method<"File.SetPosition", &File::set_position>,
              .GetInfo = method<"File.GetInfo", &File::get_info>,
              .Flush = method<"File.Flush", &File::flush>,
          },
          node(opened), volume_(volume), writable_(writable)
    {}

    Node& node;

private:
    EFI_STATUS open(EFI_FILE_PROTOCOL** opened, const char16_t* name, u64 mode, u64 attributes)
    {
        // Accepts exactly three modes: read, read and write, and both of these with create. Write
        // or create on its own is refused.
        if (mode != EFI_FILE_MODE_READ && (mode & ~EFI_FILE_MODE_CREATE) != writable_mode)
            return EFI_INVALID_PARAMETER;
        const bool for_writing = mode & EFI_FILE_MODE_WRITE;
        if (for_writing && volume_.read_only)
            return EFI_WRITE_PROTECTED;

        std::u16string_view missing = name;
        // A leading backslash starts at the root; any other path starts at this file's own node.
        // Whatever does not exist is left in the path for the next step.
        Node* target = &walk(missing.starts_with(u'\\') ? volume_.root_ : node, missing);
        if (!missing.empty()) {
            const auto new_name = next_name(missing);
            // Create makes the last name only. If "a" is missing, "a\b" leaves "\b" after the
            // first name is taken, so it fails as not found and nothing is made.
            if (!(mode & EFI_FILE_MODE_CREATE) || !missing.empty() || !target->is_directory())
                return EFI_NOT_FOUND;
            target = &add_child(*target, new_name, attributes);
        }
        TRY(target->open_status);
        if (for_writing && (target->attribute & EFI_FILE_READ_ONLY) && volume_.enforces_read_only_attribute)
            return EFI_ACCESS_DENIED;
        *opened = &volume_.files_.emplace_back(volume_, *target, for_writing);
        return EFI_SUCCESS;
    }

    EFI_STATUS close()
    {
        // This destroys the object itself, so no member may be used afterwards. Comparing
        // addresses closes just this handle, even if others are open on the same node.
        volume_.files_.remove_if([this](const File& file) { return &file == this; });
        return EFI_SUCCESS;
    }

    EFI_STATUS read(size_t* size, void* buffer)
    {
        if (node.is_directory())
            return read_entry(size, buffer);
        volume_.read_requests.push_back(*size);
        // Being exactly at the end is no error and reads 0 bytes. Beyond it, the subtraction below
        // would wrap around. With 10 bytes and the position at 8, a request for 16 gives 2.
        if (position_ > node.contents.size())
            return EFI_DEVICE_ERROR;
        *size = std::min({*size, node.contents.size() - position_, volume_.max_transfer});
        std::copy_n(node.contents.begin() + position_, *size, static_cast<u8*>(buffer));
        position_ += *size;
        return EFI_SUCCESS;
    }

    EFI_STATUS read_entry(size_t* size, void* buffer)
    {
        // The root has no parent and so lists neither "." nor "..".
        const size_t dot_entries = node.parent ? 2 : 0;
        if (position_ < dot_entries) {
            // If the buffer is too small this returns before the position moves, so a retry gets
            // the same entry. The same holds for the children below.
            TRY(deliver_info(node, position_ == 0 ? u"." : u"..", size, buffer));
            ++position_;
            return EFI_SUCCESS;
        }
        // From the entry before rather than from the start, so that listing a directory takes time that
        // grows with it, not with its square. Children are never removed, so the one listed last is there
        // still, and a child made since then is listed after it.
        const auto child = position_ == dot_entries ? node.children.begin() : std::next(last_listed_);
        if (child == node.children.end()) {
            *size = 0;
            return EFI_SUCCESS;
        }
        TRY(deliver_info(*child, child->name, size, buffer));
        last_listed_ = child;
        ++position_;
        return EFI_SUCCESS;
    }

    EFI_STATUS write(size_t* size, const void* buffer)
    {
        if (node.is_directory())
            return EFI_UNSUPPORTED;
        if (!writable_)
            return EFI_ACCESS_DENIED;
        *size = std::min(*size, volume_.max_transfer);
        // Only ever grows the file. With 10 bytes, writing 3 at position 4 keeps the length at 10,
        // while writing 2 at position 12 makes it 14 and fills the gap with zeros.
        node.contents.resize(std::max(node.contents.size(), position_ + *size));
        std::copy_n(static_cast<const u8*>(buffer), *size, node.contents.begin() + position_);
        position_ += *size;
        return EFI_SUCCESS;
    }

    EFI_STATUS set_position(u64 position)
    {
        // A directory can only be rewound. The iterator needs no reset, because the listing starts
        // from the first child again once it is past the dot entries.
        if (node.is_directory() && position != 0)
            return EFI_UNSUPPORTED;
        // The highest position stands for the end of the file, wherever that is now.
        position_ = position == UINT64_MAX ? node.contents.size() : position;
        return EFI_SUCCESS;
    }

    EFI_STATUS get_info(const EFI_GUID* kind, size_t* size, void* buffer)
    {
        if (*kind == EFI_FILE_INFO::guid)
            return deliver_info(node, node.name, size, buffer);
        if (*kind != EFI_FILE_SYSTEM_INFO::guid)
            return EFI_UNSUPPORTED;
        const EFI_FILE_SYSTEM_INFO info{.ReadOnly = volume_.read_only, .BlockSize = 512};
        // The structure's own label member is cut off, and the volume's label is appended in its
        // place.
        return deliver(bytes_of(info).first(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel)), volume_.label, size,
                       buffer);
    }

    EFI_STATUS flush()
    {
        if (!writable_)
            return EFI_ACCESS_DENIED;
        // Until this runs, writes change only the contents, so a test can tell what was never
        // flushed.
        node.flushed = node.contents;
        return EFI_SUCCESS;
    }

    Volume& volume_;
    bool writable_;
    // A byte offset in a file; in a directory, the number of entries already listed, dot entries
    // included.
    u64 position_ = 0;
    /// In a directory, the child that the last Read gave, once the position has passed the dot entries.
    std::list<Node>::iterator last_listed_;
};

Volume::Volume(const DevicePath& path)
    : EFI_SIMPLE_FILE_SYSTEM_PROTOCOL{.Revision = 0x10000,
                                      .OpenVolume = method<"OpenVolume", &Volume::open_volume>},
      handle(Firmware::current().handles.add_device(path))
{
    Firmware::current().handles.install<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(this, handle);
}

Volume::Volume() : Volume(DevicePath{}.node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, blob("the boot volume.")))
{
    Firmware::current().image.DeviceHandle = handle;
}

// Defined here because destroying the list needs the complete File, which the header only
// declares.
Volume::~Volume() = default;

Node& Volume::add_directory(std::u16string_view path)
{
    // After the walk, the path holds only the missing part, and each pass of the loop makes one
    // directory from it.
    Node* node = &walk(root_, path);
    while (!path.empty())
        node = &add_child(*node, next_name(path), EFI_FILE_DIRECTORY);
    return *node;
}

Node& Volume::add_file(std::u16string_view path, Bytes contents)
{
    // The file is first made or found as if it were a directory, and clearing the attribute turns
    // it into a file. An existing file gets the new contents, which count as flushed.
    Node& file = add_directory(path);
    file.attribute = 0;
    file.contents = file.flushed = blob(contents);
    return file;
}

Node* Volume::find(std::u16string_view path)
{
    Node& node = walk(root_, path);
    return path.empty() ? &node : nullptr;
}

std::vector<std::string> Volume::open_files() const
{
    std::vector<std::string> names;
    // The root has no name of its own, so it is shown as a backslash.
    for (const File& file : files_)
        names.push_back(file.node.parent ? narrow(file.node.name) : "\\");
    return names;
}

// Each call opens another handle on the root, whose write permission is fixed by the volume's
// state at that moment.
EFI_STATUS Volume::open_volume(EFI_FILE_PROTOCOL** root)
{
    *root = &files_.emplace_back(*this, root_, !read_only);
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
