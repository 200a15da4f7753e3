// The inflated kernel: where it is placed, how it is made runnable, and the way into it.
#pragma once

#include "efi/zimg-loader/pages.h"

namespace vestrel::zimg {

class KernelImage : Pinned {
public:
    KernelImage(PageRange pages, u32 code_size) : pages_(std::move(pages)), code_size_(code_size) {}
    /// Gives the pages back as the firmware handed them out.
    ~KernelImage();

    EFI_PHYSICAL_ADDRESS base() const { return pages_.address(); }
    MutableBytes bytes() const { return pages_.bytes(); }

    /// Makes the code visible to instruction fetch and read-only, and the rest non-executable.
    void sync_and_protect_image();

private:
    /// Failures are only reported: the kernel runs with whatever attributes there are.
    void protect_kernel_image();

    PageRange pages_;
    u32 code_size_;
    /// Set once the code has been made read-only.
    EFI_MEMORY_ATTRIBUTE_PROTOCOL* protector_ = nullptr;
    bool was_executable_ = false;
};

/// Pages for an Image of that size: at a random place if the firmware has a generator and the command line
/// allows it, and otherwise as high as can be.
Result<PageRange> place_kernel(u64 size);

constexpr u64 kernel_entry_offset()
{
    return 0;
}

[[noreturn]] void enter_kernel(EFI_PHYSICAL_ADDRESS kernel_base, Bytes devicetree);

} // namespace vestrel::zimg
