// Cache maintenance on an AArch64 processor.
#include "efi/runtime/cache.h"

#include <algorithm>

#include "base/math.h"
#include "base/registers.h"

namespace vestrel::efi {
namespace {

namespace cache_type {
constexpr Field coherent_without_clean{28}, log2_words_per_data_line{19, 16};
}

namespace cache_levels {
constexpr Field unification_uniprocessor{29, 27}, coherency{26, 24}, unification_inner_shareable{23, 21};
}

u32 read_cache_type()
{
    u64 value;
    asm volatile("mrs %0, ctr_el0" : "=r"(value));
    return low_32_bits(value);
}

u32 read_cache_levels()
{
    u64 value;
    asm volatile("mrs %0, clidr_el1" : "=r"(value));
    return low_32_bits(value);
}

bool data_cache_needs_cleaning(u32 type)
{
    if (cache_type::coherent_without_clean.from(type))
        return false;
    const u32 levels = read_cache_levels();
    if (cache_levels::coherency.from(levels) == 0)
        return false;
    return cache_levels::unification_inner_shareable.from(levels) != 0 ||
           cache_levels::unification_uniprocessor.from(levels) != 0;
}

} // namespace

void sync_instruction_cache(u64 address, u64 size)
{
    const u32 type = read_cache_type();
    if (data_cache_needs_cleaning(type)) {
        const u64 line_size = u64{4} << cache_type::log2_words_per_data_line.from(type);
        const u64 end = address + std::max(align_down(size, line_size), line_size);
        for (u64 line = address; line < end; line += line_size)
            asm volatile("dc civac, %0" : : "r"(line) : "memory");
    }

    // Without the first barrier an instruction cache could refill from lines that are still being cleaned.
    asm volatile("dsb sy\n"
                 "ic ialluis\n"
                 "dsb ish\n"
                 "isb"
                 :
                 :
                 : "memory");
}

} // namespace vestrel::efi
