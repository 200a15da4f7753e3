// The text of the image's device path, on firmware that has no text of its own for it.
#include <string>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "src/boot/device-path-util.h"

namespace vestrel::bench {
namespace {

using fake::Blob;

/// File-path nodes with these names, and the end node.
Blob path_of(const std::vector<std::u16string>& names)
{
    Blob path;
    for (const std::u16string& name : names) {
        const auto length = static_cast<u16>(4 + 2 * (name.size() + 1));
        const u8 header[] = {4, 4, static_cast<u8>(length), static_cast<u8>(length >> 8)};
        path.insert(path.end(), std::begin(header), std::end(header));
        const auto* units = reinterpret_cast<const u8*>(name.c_str());
        path.insert(path.end(), units, units + 2 * (name.size() + 1));
    }
    const u8 end[] = {0x7f, 0xff, 4, 0};
    path.insert(path.end(), std::begin(end), std::end(end));
    return path;
}

std::function<void()> text_of(Blob path)
{
    return [firmware = stub_machine(), path = std::move(path)] {
        (void)stub::device_path_to_str(reinterpret_cast<const efi::EFI_DEVICE_PATH*>(path.data()));
    };
}

const bool many_nodes = add_door({
    .name = "device path as text",
    .shape = "one-letter file-path nodes",
    .unit = "nodes",
    .small = 2048,
    .large = 8191,
    .prepare = [](size_t n) { return text_of(path_of(std::vector<std::u16string>(n, u"a"))); },
});

/// A node holds at most 32,765 units of a name, so this text is as long as that of 8,191 nodes.
const bool one_node = add_door({
    .name = "device path (harmless)",
    .shape = "one file-path node of the same text",
    .unit = "nodes",
    .small = 2048,
    .large = 8191,
    .prepare = [](size_t n) { return text_of(path_of({std::u16string(2 * n - 1, u'a')})); },
});

} // namespace
} // namespace vestrel::bench
