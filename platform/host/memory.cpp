// Kernel memory, taken from the C library so that AddressSanitizer guards every block.

#include "platform/include/memory.h"

#include <cstdlib>
#include <unordered_map>

#include "platform/host/faults.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

constexpr size_t largest_allocation = 1 * GiB;

struct Heap : host::Service {
    std::unordered_map<void*, size_t> sizes;
    size_t allocations = 0;

    ~Heap() override
    {
        for (const auto& [block, size] : sizes)
            std::free(block);
    }

    void check_released() override
    {
        for (const auto& [block, size] : sizes)
            host::violation("leak of %zu bytes of kernel memory", size);
    }
};

} // namespace

void* kzalloc(size_t size, Allocation how)
{
    if (how == Allocation::may_sleep)
        host::might_sleep("an allocation");
    if (size > largest_allocation || !host::fault_point("kzalloc", Error::enomem))
        return nullptr;

    auto& heap = host::service<Heap>();
    void* block = std::calloc(1, size);
    heap.sizes[block] = size;
    ++heap.allocations;
    return block;
}

void kfree(const void* memory)
{
    void* block = const_cast<void*>(memory);
    if (host::service<Heap>().sizes.erase(block))
        std::free(block);
    else if (block)
        host::violation("kfree of memory that is not allocated");
}

size_t host::allocation_count()
{
    return service<Heap>().allocations;
}

} // namespace vestrel::kernel
