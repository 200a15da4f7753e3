// What the tree fuzzers share.
#include "tests/fuzz/trees.h"

#include <libfdt.h>

#include <cstddef>
#include <iterator>
#include <random>

namespace vestrel::fuzz {

void set_versions(MutableBytes tree, u32 version, u32 last_compatible)
{
    write_at(tree, offsetof(fdt_header, version), be32{version});
    write_at(tree, offsetof(fdt_header, last_comp_version), be32{last_compatible});
}

bool has_length_that_steps_back(const void* tree)
{
    for (int offset = 0, next = 0;; offset = next) {
        const u32 tag = fdt_next_tag(tree, offset, &next);
        // The length follows the tag, on whatever line the structure has.
        const auto* length =
            tag == FDT_PROP
                ? static_cast<const fdt32_t*>(fdt_offset_ptr(tree, offset + FDT_TAGSIZE, sizeof(fdt32_t)))
                : nullptr;
        if (length && static_cast<i32>(fdt32_ld(length)) < 0)
            return true;
        if (tag == FDT_END || next <= offset)
            return false;
    }
}

extern "C" size_t LLVMFuzzerMutate(u8* data, size_t size, size_t max_size);

/// Most mutations are libFuzzer's own. The rest give the header what a change of one byte does not: two
/// version words that agree, from one below the versions that libfdt reads to one above, or a block's
/// offset or size that lies within the file. The checks that compare them are libfdt's, which the fuzzer
/// cannot see into.
extern "C" size_t LLVMFuzzerCustomMutator(u8* data, size_t size, size_t max_size, unsigned seed)
{
    size = LLVMFuzzerMutate(data, size, max_size);
    std::minstd_rand random{seed};
    if (size < sizeof(fdt_header) || random() % 4 != 0)
        return size;

    const MutableBytes header{data, sizeof(fdt_header)};
    if (random() % 2 == 0) {
        const u32 version = FDT_FIRST_SUPPORTED_VERSION - 1 +
                            random() % (FDT_LAST_SUPPORTED_VERSION - FDT_FIRST_SUPPORTED_VERSION + 3);
        set_versions(header, version, 1 + random() % version);
    } else {
        constexpr size_t words[] = {
            offsetof(fdt_header, totalsize),       offsetof(fdt_header, off_dt_struct),
            offsetof(fdt_header, off_dt_strings),  offsetof(fdt_header, off_mem_rsvmap),
            offsetof(fdt_header, size_dt_strings), offsetof(fdt_header, size_dt_struct)};
        write_at(header, words[random() % std::size(words)], be32{static_cast<u32>(random() % (size + 1))});
    }
    return size;
}

} // namespace vestrel::fuzz
