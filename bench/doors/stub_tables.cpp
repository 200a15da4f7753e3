// The tables that choose among an image's sections: the hardware IDs, and the firmware blobs they pick.
#include <cstring>
#include <string>
#include <vector>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "src/boot/chid.h"
#include "tests/src/boot/samples.h"

namespace vestrel::bench {
namespace {

using fake::Blob;

// The seven 32-bit words of `record` below; the two must agree, since the copy takes its length
// from the array and its stride from this.
constexpr u32 record_size = 28;

/// `n` bytes of records that each name a string at `offset_of(index)`, then `strings`.
Blob hwids_with(size_t n, const std::string& strings, auto offset_of)
{
    // One record's room is held back for the zeroed slot after the last record. For 1,048,576
    // bytes with 524,288 of strings, 18,724 slots fit and 18,723 are filled. `strings` must leave
    // room for at least one slot, or the subtraction wraps around.
    const size_t records = (n - strings.size()) / record_size - 1;
    const u32 strings_start = (records + 1) * record_size;
    Blob table((records + 1) * record_size);
    for (size_t index = 0; index < records; ++index) {
        // Offsets count from the start of the table, not from the start of the strings.
        const u32 offset = strings_start + offset_of(index);
        // The first word carries the record's own length in its low bits. The last two words name
        // the same string, so a record never points at two different ones.
        const u32 record[] = {1u << 28 | record_size, 0, 0, 0, 0, offset, offset};
        std::memcpy(table.data() + index * record_size, record, sizeof record);
    }
    table.insert(table.end(), strings.begin(), strings.end());
    return table;
}

std::function<void()> match_in(Blob table)
{
    return [firmware = stub_machine(), table = std::move(table)] {
        (void)stub::chid_match(table, stub::HwidsType::devicetree);
    };
}

const bool hwids_shared = add_door({
    .name = ".hwids",
    .shape = "every record names one long string",
    .unit = "bytes",
    .small = 1 << 20,
    .large = 4 << 20,
    .prepare =
        [](size_t n) {
            // With its NUL the string fills exactly half of the table, and the records share the
            // other half.
            const std::string text(n / 2 - 1, 'a');
            return match_in(hwids_with(n, text + '\0', [](size_t) { return 0; }));
        },
});

const bool hwids_own = add_door({
    .name = ".hwids (harmless)",
    .shape = "every record names a short string of its own",
    .unit = "bytes",
    .small = 1 << 20,
    .large = 4 << 20,
    .prepare =
        [](size_t n) {
            std::string strings;
            while (strings.size() < n / 4)
                strings += std::string(7, 'a') + '\0';
            // The strings take 8 bytes each and a quarter of the table, which makes `n / 32` of
            // them. The remainder keeps the offset inside them; at 1,048,576 bytes there are
            // 28,085 records for 32,768 strings, so no two records share one.
            return match_in(hwids_with(n, strings, [n](size_t index) { return 8 * (index % (n / 32)); }));
        },
});

Blob efifw_blob(const std::string& id)
{
    // The second word is the distance from the header's start to the id, here just past the
    // header, and the third is the id's length with its NUL.
    const u32 header[] = {0xfeeddead, 16, static_cast<u32>(id.size() + 1), 0};
    Blob blob(reinterpret_cast<const u8*>(header), reinterpret_cast<const u8*>(header + 4));
    blob.insert(blob.end(), id.begin(), id.end());
    blob.push_back(0);
    return blob;
}

/// A section table holds at most 65,535 headers; the blob grows with them.
const bool efifw_shared = add_door({
    .name = ".efifw",
    .shape = "every header names one blob with a long id",
    .unit = "headers",
    .small = 16384,
    .large = 65535,
    .prepare =
        [](size_t n) {
            return locate_sections_in(image_choosing(".efifw", n, {efifw_blob(std::string(256 * n, 'a'))},
                                                     [](size_t) { return 0; }));
        },
});

// The ids are 256 letters each, so all of them together hold as much text as the single id of the
// door above.
const bool efifw_own = add_door({
    .name = ".efifw (harmless)",
    .shape = "every header names a blob of its own",
    .unit = "headers",
    .small = 16384,
    .large = 65535,
    .prepare =
        [](size_t n) {
            return locate_sections_in(image_choosing(
                ".efifw", n, std::vector<Blob>(n, efifw_blob(std::string(256, 'a'))), std::identity{}));
        },
});

/// `n` headers laid one after the other, then one run of letters and its NUL: header `i`'s id begins 256
/// bytes further into the run than header `i - 1`'s, and every id ends at the run's one NUL.
std::shared_ptr<SectionImage> ids_ending_at_one_nul(size_t n)
{
    constexpr u32 step = 256;
    const size_t headers_size = 16 * n;
    Blob blob(headers_size);
    for (size_t i = 0; i < n; ++i) {
        // The distance counts from this header, so the 16 bytes for each header already passed
        // come off it. With 4,096 headers, header 1 lies at 16 and says 65,776, which leads to
        // 65,792: 256 bytes into the run that begins at 65,536.
        const u32 header[] = {0xfeeddead, static_cast<u32>(headers_size - 16 * i + step * i),
                              static_cast<u32>(step * (n - i) + 1), 0};
        std::memcpy(blob.data() + 16 * i, header, sizeof header);
    }
    blob.insert(blob.end(), step * n, 'a');
    blob.push_back(0);

    // Asked for no headers, this only lays out the blob and the hardware IDs. Its table holds
    // ".hwids" alone, and is cleared so that this section can again come last.
    auto image = image_choosing(".efifw", 0, {blob}, [](size_t) { return 0; });
    image->table.clear();
    for (size_t i = 0; i < n; ++i) {
        stub::PeSectionHeader header = image->blobs[0];
        header.VirtualAddress += 16 * i;
        // The size shrinks by as much as the start moves, so each section ends where the blob does
        // and does not reach into the hardware IDs behind it.
        header.VirtualSize -= 16 * i;
        std::memcpy(header.Name, ".efifw", 6);
        image->table.push_back(header);
    }
    image->add(".hwids", 1);
    return image;
}

// The blob grows with `n`, but the lengths of the ids add up to about 128 times its square: 2 GiB
// for 4,096 headers over a blob of about 1 MiB.
const bool efifw_staggered = add_door({
    .name = ".efifw (staggered ids)",
    .shape = "ids begin apart and end at one NUL",
    .unit = "headers",
    .small = 4096,
    .large = 16384,
    .prepare = [](size_t n) { return locate_sections_in(ids_ending_at_one_nul(n)); },
});

} // namespace
} // namespace vestrel::bench
