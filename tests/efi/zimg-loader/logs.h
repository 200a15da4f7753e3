// Builds event logs byte by byte, after the TCG PC Client Platform Firmware Profile.
#pragma once

#include "tests/efi/zimg-loader/rig.h"
#include "tests/firmware/security.h"

namespace vestrel::zimg::test {

inline Blob with_size(const Blob& data)
{
    return joined({blob(bytes_of(static_cast<u32>(data.size()))), data});
}

inline Blob sha1_entry(std::string_view data)
{
    return joined({from_hex("07000000 0d000000"), pattern(20), with_size(blob(data))});
}

/// Announces SHA-1 (4) and SHA-256 (0xb).
inline Blob spec_id_entry()
{
    const Blob data =
        joined({blob("Spec ID Event03"), from_hex("00 00000000 00020002 02000000 04001400 0b002000 00")});
    return joined({from_hex("00000000 03000000"), Blob(20), with_size(data)});
}

/// 72 bytes and the data.
inline Blob agile_entry(std::string_view data)
{
    return joined({from_hex("07000000 0d000000 02000000 0b00"), pattern(32), from_hex("0400"), pattern(20),
                   with_size(blob(data))});
}

inline EventLog log_of(std::initializer_list<Blob> entries)
{
    const Blob bytes = joined(entries);
    return {bytes, bytes.size() - std::prev(entries.end())->size()};
}

inline Blob final_events_table(u64 count, const Blob& entries)
{
    return joined({blob(bytes_of(u64{1})), blob(bytes_of(count)), entries});
}

/// A copy in firmware pages that ends at `end`, where reading on faults.
class FencedCopy : Pinned {
public:
    FencedCopy(Firmware& firmware, Bytes contents, u64 end)
        : address(end - contents.size()), memory_(firmware.memory), pages_(pages_for(contents.size())),
          start_(end - pages_ * EFI_PAGE_SIZE)
    {
        memory_.allocate_pages(AllocateAddress, EfiACPIMemoryNVS, pages_, &start_);
        std::ranges::copy(contents, pointer_to<u8>(address));
    }
    ~FencedCopy() { memory_.free_pages(start_, pages_); }

    const u64 address;

private:
    Memory& memory_;
    u64 pages_;
    EFI_PHYSICAL_ADDRESS start_;
};

} // namespace vestrel::zimg::test
