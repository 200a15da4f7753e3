// Reading one copy of a GUID partition table, with its checksums verified.
#pragma once

#include "efi/include/disk.h"
#include "src/boot/memory.h"

namespace vestrel::stub {

class GptEntries {
public:
    GptEntries(Buffer array, u32 entry_size) : array_(std::move(array)), entry_size_(entry_size) {}

    u32 count() const { return array_.size() / entry_size_; }
    EFI_PARTITION_ENTRY operator[](size_t index) const
    {
        return *read_at<EFI_PARTITION_ENTRY>(array_, index * entry_size_);
    }

private:
    Buffer array_;
    u32 entry_size_;
};

/// The entries under the header at `lba`; EFI_NOT_FOUND means that the header is not valid. Where it
/// claims the other copy to be is stored even then.
Result<GptEntries> read_gpt_entries(EFI_DISK_IO_PROTOCOL& disk_io, u32 media_id, u32 block_size, EFI_LBA lba,
                                    EFI_LBA* alternate_lba = nullptr);

} // namespace vestrel::stub
