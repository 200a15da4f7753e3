// The payload of the real image, and the real branch.
#include "efi/zimg-loader/link_seam.h"

namespace vestrel::zimg {

// These are defined in layout.S and filled in by vestrel-pack.
extern "C" const u32 payload_distance, payload_size, KERNEL_CODE_SIZE;

Payload embedded_payload()
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(&payload_distance) - payload_distance;
    return {{reinterpret_cast<const u8*>(start), payload_size}, KERNEL_CODE_SIZE};
}

void branch_to_kernel(u64 entry, u64 devicetree)
{
    reinterpret_cast<void (*)(u64, u64, u64, u64)>(entry)(devicetree, 0, 0, 0);
    __builtin_trap();
}

} // namespace vestrel::zimg
