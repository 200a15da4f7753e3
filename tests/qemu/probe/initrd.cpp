// Reports the initrd: its digest, and the files of the uncompressed cpio archives in it.
#include <optional>

#include "base/math.h"
#include "src/fundamental/sha256.h"
#include "tests/qemu/probe/reports.h"
#include "tests/qemu/probe/serial.h"

namespace vestrel::probe {
namespace {

/// A number as a "newc" archive writes it.
struct HexField {
    char digits[8];

    operator u64() const
    {
        u64 value = 0;
        for (const char digit : digits)
            value = value << 4 | ((digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10) & 0xf);
        return value;
    }
};

struct CpioHeader {
    char magic[6];
    HexField inode, mode, owner, group, links, time, size, devices[4], name_size, checksum;
};
static_assert(sizeof(CpioHeader) == 110);

constexpr u64 cpio_alignment = 4;

/// Returns the size of the entry at the start of `rest`, if there is one.
std::optional<u64> report_entry(Bytes rest)
{
    const auto header = read_at<CpioHeader>(rest);
    if (!header || std::string_view{header->magic, sizeof(header->magic)} != "070701")
        return std::nullopt;
    const auto name_bytes = slice(rest, sizeof(*header), header->name_size - 1);
    if (!name_bytes)
        return std::nullopt;

    const std::string_view name{reinterpret_cast<const char*>(name_bytes->data()), name_bytes->size()};
    if (name != "TRAILER!!!")
        Line{"initrd-file"}.text("name", name).octal("mode", header->mode).number("size", header->size);
    return align_up(sizeof(*header) + header->name_size, cpio_alignment) +
           align_up<u64>(header->size, cpio_alignment);
}

} // namespace

void report_initrd(Bytes initrd)
{
    stub::Sha256Context hash;
    stub::Sha256Digest digest;
    stub::sha256_process_bytes(initrd, hash);
    stub::sha256_finalize(hash, digest);
    Line{"initrd"}.address("address", initrd.data()).number("size", initrd.size()).bytes("sha256", digest);

    // Whatever lies between the archives is stepped over.
    for (u64 offset = 0; offset < initrd.size();)
        offset += initrd[offset] == '0' ? report_entry(initrd.subspan(offset)).value_or(cpio_alignment)
                                        : cpio_alignment;
}

} // namespace vestrel::probe
