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

/// The largest block that physically contiguous memory serves: the page allocator's highest order with
/// 4 KiB pages.
constexpr size_t largest_contiguous_allocation = 4 * MiB;
/// Beyond what a test can afford, whichever allocator is asked.
constexpr size_t largest_allocation = 1 * GiB;

enum class Allocator { contiguous, mapped };

struct Block {
    size_t size;
    Allocator allocator;
};

struct Heap : host::Service {
    std::unordered_map<void*, Block> blocks;
    size_t allocations = 0;

    ~Heap() override
    {
        for (const auto& [block, record] : blocks)
            std::free(block);
    }

    void check_released() override
    {
        for (const auto& [block, record] : blocks)
            host::violation("leak of %zu bytes of kernel memory", record.size);
    }

    void* allocate(size_t size, Allocator allocator)
    {
        void* block = std::calloc(1, size);
        blocks[block] = {size, allocator};
        ++allocations;
        return block;
    }

    /// kvfree takes blocks of either kind, kfree only its own.
    void free(const void* memory, Allocator releasing)
    {
        void* block = const_cast<void*>(memory);
        const char* routine = releasing == Allocator::contiguous ? "kfree" : "kvfree";
        const auto found = blocks.find(block);
        if (found == blocks.end()) {
            if (block)
                host::violation("%s of memory that is not allocated", routine);
            return;
        }
        if (releasing == Allocator::contiguous && found->second.allocator == Allocator::mapped)
            host::violation("kfree of memory from kvzalloc, which only kvfree releases");
        blocks.erase(found);
        std::free(block);
    }
};

} // namespace

void* kzalloc(size_t size, Allocation how)
{
    if (how == Allocation::may_sleep)
        host::might_sleep("an allocation");
    // The page allocator warns for such a request rather than only failing it: asking at all is the fault.
    if (size > largest_contiguous_allocation) {
        host::violation("kzalloc of %zu bytes, more than physically contiguous memory serves: use kvzalloc",
                        size);
        return nullptr;
    }
    if (!host::fault_point("kzalloc", Error::enomem))
        return nullptr;
    return host::service<Heap>().allocate(size, Allocator::contiguous);
}

void kfree(const void* memory)
{
    host::service<Heap>().free(memory, Allocator::contiguous);
}

void* kvzalloc(size_t size)
{
    host::might_sleep("an allocation");
    if (size > largest_allocation || !host::fault_point("kvzalloc", Error::enomem))
        return nullptr;
    return host::service<Heap>().allocate(size, Allocator::mapped);
}

void kvfree(const void* memory)
{
    host::service<Heap>().free(memory, Allocator::mapped);
}

size_t host::allocation_count()
{
    return service<Heap>().allocations;
}

} // namespace vestrel::kernel
