// The kernel's initial RAM disk.
#pragma once

#include "efi/include/handoff.h"
#include "efi/zimg-loader/files.h"
#include "efi/zimg-loader/pages.h"

namespace vestrel::zimg {

/// The initrd that the kernel is to find, from the moment its pages are taken. It can carry secrets, so
/// should the loader return without entering the kernel, it is wiped and its table and pages go: whatever
/// the firmware starts next finds none of it.
class LoadedInitrd {
public:
    LoadedInitrd() = default;
    explicit LoadedInitrd(PageRange pages) : pages_(std::move(pages)) {}
    LoadedInitrd(LoadedInitrd&& other) noexcept
        : pages_(std::move(other.pages_)), table_(std::exchange(other.table_, nullptr))
    {}
    LoadedInitrd& operator=(LoadedInitrd&&) = delete;
    ~LoadedInitrd();

    MutableBytes bytes() const { return pages_.bytes(); }

    /// Measures the first `size` bytes and installs the table that shows them to the kernel.
    Result<> publish(u64 size);

private:
    PageRange pages_;
    InitrdTable* table_ = nullptr;
};

/// Loads the initrd that is on offer through LoadFile2, or else the files named by "initrd=", measures it
/// and installs its table. Empty when there is no initrd.
Result<LoadedInitrd> load_initrd(const EFI_LOADED_IMAGE_PROTOCOL& image, AddressLimits limits);

} // namespace vestrel::zimg
