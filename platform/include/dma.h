// Memory that devices reach by themselves.
#pragma once

#include "base/bytes.h"
#include "platform/include/device.h"

namespace vestrel::kernel {

using dma_addr_t = u64;

/// How many address bits the device drives, for streaming and for coherent memory; 32 unless set.
Result<> dma_set_mask(device&, unsigned bits);
Result<> dma_set_coherent_mask(device&, unsigned bits);
void dma_set_max_seg_size(device&, u32 size);
/// Whether the whole range lies within the streaming mask.
bool dma_is_reachable(const device&, dma_addr_t, size_t size);

/// Whether the device sees the processor's caches, which makes the two sync calls needless.
bool dev_is_dma_coherent(const device&);

struct CoherentMemory {
    MutableBytes bytes;
    dma_addr_t address = 0;
};

/// Zeroed and page-aligned.
Result<CoherentMemory> dma_alloc_coherent(device&, size_t size);
void dma_free_coherent(device&, CoherentMemory);

/// A streaming buffer belongs to the device except between these two calls.
void dma_sync_single_for_cpu(device&, dma_addr_t, size_t size);
void dma_sync_single_for_device(device&, dma_addr_t, size_t size);

/// Orders all earlier memory and register accesses before all later ones.
inline void memory_barrier()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

} // namespace vestrel::kernel
