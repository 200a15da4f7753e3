// What the stub requires of the kernel image that it carries, and its own loader for it.
#pragma once

#include "src/boot/pe.h"
#include "src/boot/vector.h"

namespace vestrel::stub {

struct KernelInfo {
    PeHeader header;
    u32 alignment;
    /// Offsets from the image's base. At most one of the two is not 0.
    u32 entry;
    u32 compat_entry;
};

Result<KernelInfo> pe_kernel_info(Bytes kernel);

/// A kernel image laid out in pages of its own and ready to be entered, for as long as this lives.
class LoadedKernel : Pinned {
public:
    ~LoadedKernel();

    /// Logs why it fails.
    Result<> load(Bytes kernel, const KernelInfo& info);

    EFI_PHYSICAL_ADDRESS address() const { return pages_.address(); }

private:
    struct CodeRange {
        EFI_PHYSICAL_ADDRESS address;
        u64 length;
        bool read_only;
    };

    Result<> protect(const PeSectionHeader& section);
    bool unprotect(const CodeRange& range);

    Pages pages_;
    EFI_MEMORY_ATTRIBUTE_PROTOCOL* attributes_ = nullptr;
    Vector<CodeRange> code_ranges_;
};

} // namespace vestrel::stub
