// Device path surgery, and a text form for firmware that has none of its own.
#include "src/boot/device-path-util.h"

#include <algorithm>

#include "src/boot/format.h"

namespace vestrel::stub {
namespace {

Bytes node_data(const EFI_DEVICE_PATH* node)
{
    return device_path_node_bytes(node).subspan(sizeof(EFI_DEVICE_PATH));
}

String16 hex_text(Bytes data)
{
    String16 text{static_cast<char16_t*>(xmalloc_multiply(2 * data.size() + 1, sizeof(char16_t)))};
    char16_t* out = text.units();
    for (const u8 byte : data) {
        *out++ = "0123456789abcdef"[byte >> 4];
        *out++ = "0123456789abcdef"[byte & 0xf];
    }
    *out = 0;
    return text;
}

/// Text that grows only at its end. Its room doubles as it fills, so a path of many short nodes costs time
/// in its length, where formatting the whole text again for every node would cost its square.
class GrowingText {
public:
    /// Absent until something, if only nothing, has been appended.
    explicit operator bool() const { return static_cast<bool>(units_); }

    void append(std::u16string_view piece)
    {
        const size_t need = length_ + piece.size() + 1;
        if (need > capacity_) {
            const size_t room = std::max(need, 2 * capacity_);
            units_.reset(static_cast<char16_t*>(
                xrealloc(units_.release(), capacity_ * sizeof(char16_t), room * sizeof(char16_t))));
            capacity_ = room;
        }
        std::ranges::copy(piece, units_.get() + length_);
        length_ += piece.size();
        units_.get()[length_] = 0;
    }

    String16 take() { return String16{units_.release()}; }

private:
    Pool<char16_t> units_;
    size_t length_ = 0;
    size_t capacity_ = 0;
};

void append_node_text(GrowingText& text, const EFI_DEVICE_PATH* node)
{
    const char* const separator = text ? "\\" : "";
    if (node->is(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP))
        return text.append(format_to_string16("%s%ls", separator, str16_from_bytes(node_data(node))));
    if (node->is(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE))
        return text.append(format_to_string16("%s,", separator));

    const Bytes data = node_data(node);
    text.append(format_to_string16("%sPath(%u,%u%s%ls)", text ? "/" : "", node->Type, node->SubType,
                                   data.empty() ? "" : ",", hex_text(data)));
}

} // namespace

Bytes device_path_node_bytes(const EFI_DEVICE_PATH* dp)
{
    ENSURE(dp->Length >= sizeof(EFI_DEVICE_PATH));
    return {reinterpret_cast<const u8*>(dp), dp->Length};
}

const EFI_DEVICE_PATH* device_path_next_node(const EFI_DEVICE_PATH* dp)
{
    const Bytes node = device_path_node_bytes(dp);
    return reinterpret_cast<const EFI_DEVICE_PATH*>(node.data() + node.size());
}

const EFI_DEVICE_PATH* device_path_find_end(const EFI_DEVICE_PATH* dp)
{
    while (!device_path_is_end(dp))
        dp = device_path_next_node(dp);
    return dp;
}

DevicePath device_path_replace_node(const EFI_DEVICE_PATH* path, const EFI_DEVICE_PATH* node,
                                    const EFI_DEVICE_PATH* replacement)
{
    ENSURE(path);
    const Bytes prefix{reinterpret_cast<const u8*>(path), reinterpret_cast<const u8*>(node)};
    const Bytes middle = replacement ? device_path_node_bytes(replacement) : Bytes{};

    const size_t size = prefix.size() + middle.size() + sizeof device_path_end_node;
    DevicePath result{static_cast<EFI_DEVICE_PATH*>(xmalloc(size))};
    MutableBytes out{reinterpret_cast<u8*>(result.get()), size};
    for (const Bytes piece : {prefix, middle, bytes_of(device_path_end_node)})
        out = copy_bytes(out, piece);
    return result;
}

Result<DevicePath> make_file_device_path(const EFI_DEVICE_PATH* device, const char16_t* file)
{
    ENSURE(file);
    const Bytes name = bytes_with_nul(file);
    const size_t length = sizeof(EFI_DEVICE_PATH) + name.size();
    if (length > UINT16_MAX)
        return EFI_INVALID_PARAMETER;

    const EFI_DEVICE_PATH header{MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<u16>(length)};
    const Buffer node = Buffer::allocate(length);
    copy_bytes(copy_bytes(node, bytes_of(header)), name);
    return device_path_replace_node(device, device_path_find_end(device), node.as<EFI_DEVICE_PATH>());
}

Result<String16> device_path_to_str(const EFI_DEVICE_PATH* dp)
{
    ENSURE(dp);
    if (const auto converter = BS->locate_protocol<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>()) {
        String16 text{(*converter)->ConvertDevicePathToText(dp, false, false)};
        if (!text)
            return EFI_OUT_OF_RESOURCES;
        return text;
    }

    GrowingText text;
    for (; !device_path_is_end(dp); dp = device_path_next_node(dp))
        append_node_text(text, dp);
    return text ? text.take() : str16_dup_n(u"");
}

const EFI_DEVICE_PATH* device_path_of(EFI_HANDLE device)
{
    return device ? BS->handle_protocol<EFI_DEVICE_PATH>(device).value_or(nullptr) : nullptr;
}

String16 device_url_from_handle(EFI_HANDLE device)
{
    const EFI_DEVICE_PATH* path = device_path_of(device);
    if (!path)
        return {};

    for (const EFI_DEVICE_PATH* dp = path; !device_path_is_end(dp); dp = device_path_next_node(dp)) {
        if (dp->is(MESSAGING_DEVICE_PATH, MSG_URI_DP))
            return dp->Length > sizeof(EFI_DEVICE_PATH) ? xstrn8_to_16(text_in(node_data(dp))) : String16{};
    }
    return {};
}

} // namespace vestrel::stub
