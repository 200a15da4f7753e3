// What every piece of the fake firmware shares: owned bytes, text, and the way to report a broken rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "efi/include/device_path.h"

namespace vestrel::fake {

using namespace efi;

using Blob = std::vector<u8>;

inline Blob blob(Bytes bytes)
{
    return {bytes.begin(), bytes.end()};
}

/// The characters of a text, without a NUL.
inline Blob blob(std::string_view text)
{
    return {text.begin(), text.end()};
}

/// A UTF-16 text with its NUL, as variables and load options carry it.
Blob utf16_blob(std::u16string_view text);

void append(Blob& target, Bytes bytes);

/// The bytes that pairs of hexadecimal digits stand for. Spaces between pairs are skipped.
Blob from_hex(std::string_view digits);
std::string hex(u64 number);

/// For reading in tests and reports: whatever is not ASCII becomes "?".
std::string narrow(std::u16string_view text);

/// Notes that the application broke one of the firmware's rules. The call goes on, and the test fails.
void violation(std::string what);

/// A device path under construction. It always ends in an end node.
class DevicePath {
public:
    DevicePath() = default;
    explicit DevicePath(const EFI_DEVICE_PATH* path);

    /// This path with one more node.
    DevicePath node(u8 type, u8 sub_type, Bytes data = {}) const;
    DevicePath file(std::u16string_view name) const;
    DevicePath partition(u32 number, u64 start, u64 size, EFI_GUID uuid) const;
    DevicePath cdrom(u64 start) const;

    const EFI_DEVICE_PATH* get() const { return reinterpret_cast<const EFI_DEVICE_PATH*>(bytes_.data()); }
    /// Without the end node.
    Bytes nodes() const { return Bytes{bytes_}.first(bytes_.size() - sizeof(EFI_DEVICE_PATH)); }
    bool operator==(const DevicePath&) const = default;

private:
    Blob bytes_ = blob(bytes_of(device_path_end_node));
};

} // namespace vestrel::fake
