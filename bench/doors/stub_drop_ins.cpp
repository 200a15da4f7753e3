// The drop-in directories of the stub's volume: listing one, and packing its files into an archive.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "bench/doors/growth.h"
#include "bench/doors/stub_volume.h"
#include "src/boot/cpio.h"
#include "src/boot/files.h"
#include "src/boot/initrd-room.h"

namespace vestrel::bench {
namespace {

using namespace stub;

constexpr const char16_t* credentials_directory = u"\\loader\\credentials";

/// Zero-padded, so that the names sort as their numbers do.
std::u16string numbered(std::u16string_view prefix, std::size_t number, std::u16string_view suffix)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06zu", number);
    std::u16string name{prefix};
    name.append(digits, digits + std::char_traits<char>::length(digits));
    return name.append(suffix);
}

/// Lists `n` names made by `name_of`, which the directory holds last first, so that a sort by insertion
/// would move every name past every other.
std::function<void()> list_names(std::size_t n, std::u16string (*name_of)(std::size_t),
                                 std::u16string_view suffix)
{
    auto machine = volume_machine();
    // Straight into the directory: the fake's own lookup of each new name would take longer than the door.
    fake::Node& directory = machine->volume.add_directory(credentials_directory);
    for (std::size_t i = n; i > 0; --i)
        directory.children.push_back({.name = name_of(i), .parent = &directory});
    return [machine, n, suffix] {
        const File root = must(open_volume_root(machine->volume.handle));
        const File directory = must(open_directory(root, credentials_directory));
        const auto names = must(list_drop_in_files(directory, suffix));
        if (names.size() != n || str16_compare(names.begin()[0], names.begin()[1]) >= 0)
            std::fprintf(stderr, "drop-in listing: the names came out wrong\n");
    };
}

/// The longest names, nearly all of them the same for every name, so that each comparison reads the whole
/// name. A FAT directory has room for 3,120 of them.
const bool listing = add_door({
    .name = "drop-in listing",
    .shape = "names in reverse order, 243-unit shared prefix",
    .unit = "names",
    .small = 4096,
    .large = 16384,
    .prepare =
        [](std::size_t n) {
            return list_names(
                n, [](std::size_t i) { return numbered(std::u16string(243, u'p'), i, u".cred"); }, u".cred");
        },
});

/// Short names that need no long-name entry, one directory entry each: the most that a FAT directory holds,
/// 65,536 entries with "." and "..".
const bool listing_short = add_door({
    .name = "drop-in listing",
    .shape = "8.3 names in reverse order",
    .unit = "names",
    .small = 16383,
    .large = 65532,
    .prepare =
        [](std::size_t n) {
            return list_names(n, [](std::size_t i) { return numbered(u"X", i, u".RAW"); }, u".raw");
        },
});

constexpr CpioTarget global_credentials{".extra/global_credentials", 0500, 0400, 12};
constexpr std::size_t credential_size = 64 * KiB;

/// Packs `files` credentials of `file_size` bytes each, and says once for each shape and size how much pool
/// memory was in use at the peak, against the bytes packed, and how much the finished archive holds. Joined
/// with another initrd part, the archive is copied into pages of its packed size while it still holds that.
std::function<void()> pack_credentials(std::string shape, std::size_t files, std::size_t file_size)
{
    auto machine = volume_machine();
    // Room for an archive several times the largest that the doors pack.
    machine->firmware.memory.pool_limit = 4 * GiB;
    const fake::Blob contents(file_size, 0x5a);
    for (std::size_t i = 0; i < files; ++i)
        machine->volume.add_file(std::u16string{credentials_directory} + u"\\" + numbered(u"c", i, u".cred"),
                                 contents);
    return [machine, shape, total = files * file_size] {
        PoolWatch watch{machine->firmware};
        const std::size_t before = watch.in_use();
        std::size_t held = 0;
        std::size_t packed_size = 0;
        {
            const auto packed =
                must(pack_cpio(machine->firmware.image, {credentials_directory, u".cred", {}},
                               global_credentials, u"Global credentials initrd", InitrdRoom{}));
            if (packed.archive.size() < total)
                std::fprintf(stderr, "drop-in packing: the archive came out short\n");
            held = watch.in_use() - before;
            packed_size = packed.archive.size();
        }
        static std::set<std::pair<std::string, std::size_t>> reported;
        const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / MiB; };
        if (reported.emplace(shape, total).second)
            std::fprintf(stderr,
                         "drop-in packing, %s, %zu MiB: %.0f MiB of pool at the peak, %.2f x the input; "
                         "the archive holds %.0f MiB for %.0f MiB packed, %.2f x it with a joined copy\n",
                         shape.c_str(), total / MiB, mib(watch.peak()),
                         static_cast<double>(watch.peak()) / static_cast<double>(total), mib(held),
                         mib(packed_size),
                         static_cast<double>(held + packed_size) / static_cast<double>(packed_size));
    };
}

/// Each file regrows the archive by little: a fixed amount of spare room would copy the archive anew for
/// every few files.
const bool packing = add_door({
    .name = "drop-in packing",
    .shape = "64 KiB credentials",
    .unit = "MiB",
    .small = 128,
    .large = 512,
    .prepare =
        [](std::size_t n) {
            return pack_credentials("64 KiB credentials", n * MiB / credential_size, credential_size);
        },
});

const bool packing_one = add_door({
    .name = "drop-in packing",
    .shape = "one credential of the same total (harmless)",
    .unit = "MiB",
    .small = 128,
    .large = 512,
    .prepare = [](std::size_t n) { return pack_credentials("one credential", 1, n * MiB); },
});

} // namespace
} // namespace vestrel::bench
