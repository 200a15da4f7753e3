// Bytes, text and device paths for building test machines.
#include "tests/firmware/common.h"

#include <sstream>

namespace vestrel::fake {

Blob utf16_blob(std::u16string_view text)
{
    Blob bytes = blob(bytes_in(text));
    append(bytes, bytes_of(char16_t{}));
    return bytes;
}

void append(Blob& target, Bytes bytes)
{
    target.insert(target.end(), bytes.begin(), bytes.end());
}

Blob from_hex(std::string_view digits)
{
    Blob bytes;
    // Skips spaces only in front of a pair and then steps over both digits, so "00 0002" gives
    // three bytes.
    for (size_t i = 0; (i = digits.find_first_not_of(' ', i)) != digits.npos; i += 2)
        bytes.push_back(std::stoi(std::string{digits.substr(i, 2)}, nullptr, 16));
    return bytes;
}

std::string hex(u64 number)
{
    return (std::ostringstream{} << "0x" << std::hex << number).str();
}

std::string narrow(std::u16string_view text)
{
    std::string result;
    for (const char16_t unit : text)
        result += unit < 0x80 ? static_cast<char>(unit) : '?';
    return result;
}

// Copies a path node by node. The nodes go after those gathered so far, and the end node that
// stops the loop is not copied, since every DevicePath has its own.
DevicePath::DevicePath(const EFI_DEVICE_PATH* path)
{
    while (!path->is(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
        // A length below 4 would move the walk into the middle of a header, and a length of 0
        // would keep it on the same node forever. The nodes before it are kept.
        if (path->Length < sizeof *path) {
            violation("a device path has a node that is shorter than its header");
            return;
        }
        const Bytes whole{reinterpret_cast<const u8*>(path), path->Length};
        *this = node(path->Type, path->SubType, whole.subspan(sizeof *path));
        path = reinterpret_cast<const EFI_DEVICE_PATH*>(whole.data() + whole.size());
    }
}

DevicePath DevicePath::node(u8 type, u8 sub_type, Bytes data) const
{
    // The length counts the 4 bytes of the header too: 10 bytes of data make 14.
    const EFI_DEVICE_PATH header{type, sub_type, static_cast<u16>(sizeof header + data.size())};
    DevicePath longer;
    // Leaves out the old end node, so that the new node comes before the only one.
    longer.bytes_ = blob(nodes());
    append(longer.bytes_, bytes_of(header));
    append(longer.bytes_, data);
    append(longer.bytes_, bytes_of(device_path_end_node));
    return longer;
}

DevicePath DevicePath::file(std::u16string_view name) const
{
    return node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, utf16_blob(name));
}

DevicePath DevicePath::partition(u32 number, u64 start, u64 size, EFI_GUID uuid) const
{
    const HARDDRIVE_DEVICE_PATH drive{
        {}, number, start, size, uuid, MBR_TYPE_EFI_PARTITION_TABLE_HEADER, SIGNATURE_TYPE_GUID};
    // node() writes the header itself, so the empty one in the structure is cut off.
    return node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, bytes_of(drive).subspan(sizeof drive.Header));
}

DevicePath DevicePath::cdrom(u64 start) const
{
    const CDROM_DEVICE_PATH entry{.PartitionStart = start, .PartitionSize = 1};
    return node(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, bytes_of(entry).subspan(sizeof entry.Header));
}

} // namespace vestrel::fake
