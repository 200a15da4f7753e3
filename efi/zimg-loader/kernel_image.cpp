// Placement, cache maintenance and memory protection of the kernel.
#include "efi/zimg-loader/kernel_image.h"

#include "efi/runtime/cache.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/link_seam.h"
#include "efi/zimg-loader/options.h"
#include "efi/zimg-loader/random.h"

namespace vestrel::zimg {
namespace {

// Picks the pages for the kernel, prepares them for execution and branches into it. The placement
// seed is random, or fixed when randomisation is off or fails. Protection happens after the Image
// has been written, because it makes the code read-only. The destructor uses what protection
// recorded to undo it, and matters only if the kernel is not entered.
constexpr u32 highest_slot_seed = UINT32_MAX;
/// A kernel that was told not to move itself has to start on such a boundary.
constexpr u64 fixed_kernel_alignment = 2 * MiB;

// Falls back to the seed that selects the last slot: the slot is seed * count >> 32, so 5 slots
// give slot 4. The failure is also recorded in the options for whatever reads them later.
u32 draw_placement_seed()
{
    u32 seed = 0;
    const Result<> drawn = efi_get_random_bytes(mutable_bytes_of(seed));
    if (drawn)
        return seed;

    if (drawn.error() == EFI_NOT_FOUND)
        stub_printk(LEVEL_INFO "EFI_RNG_PROTOCOL unavailable\n");
    else
        stub_printk(LEVEL_ERROR "ERROR: efi_get_random_bytes() failed (0x%lx)\n", drawn.error());
    options.nokaslr = true;
    return highest_slot_seed;
}

} // namespace

Result<PageRange> place_kernel(u64 size)
{
    u32 seed = highest_slot_seed;
    u64 alignment = granule;
    if (options.nokaslr) {
        stub_printk(LEVEL_INFO "KASLR disabled on kernel command line\n");
        alignment = fixed_kernel_alignment;
    } else {
        seed = draw_placement_seed();
    }
    return or_report(allocate_at_random_slot(size, alignment, seed, EfiLoaderCode, 0, PAGE_ALLOC_LIMIT),
                     LEVEL_ERROR "ERROR: Failed to allocate memory\n");
}

void KernelImage::sync_and_protect_image()
{
    sync_instruction_cache(base(), code_size_);
    protect_kernel_image();
}

void KernelImage::protect_kernel_image()
{
    auto* memory = boot_services().locate_protocol<EFI_MEMORY_ATTRIBUTE_PROTOCOL>().value_or(nullptr);
    if (!memory)
        return;

    u64 attributes = 0;
    // The attributes are read before anything changes, since the destructor has to restore the
    // executable state found here.
    if (!or_report(memory->GetMemoryAttributes(memory, base(), pages_.size(), &attributes),
                   LEVEL_WARNING "WARNING: Failed to retrieve memory attributes for image region: 0x%lx\n"))
        return;
    if (!or_report(memory->SetMemoryAttributes(memory, base(), code_size_, EFI_MEMORY_RO),
                   LEVEL_WARNING "WARNING: Failed to remap code region read-only\n"))
        return;
    // From here on the destructor has something to undo. The earlier returns leave this null, and
    // the pages are then freed untouched.
    protector_ = memory;
    was_executable_ = !(attributes & EFI_MEMORY_XP);

    // The code must not be larger than the pages, or this would wrap. With 0x300000 bytes of pages
    // and 0x200000 of code, the data is the last 0x100000.
    const u64 data_size = pages_.size() - code_size_;
    // If the pages came non-executable, only the code needs opening, and it is already read-only
    // by now. If they came executable, only the data needs closing.
    if (!was_executable_) {
        if (memory->ClearMemoryAttributes(memory, base(), code_size_, EFI_MEMORY_XP) != EFI_SUCCESS)
            stub_printk(LEVEL_WARNING "WARNING: Failed to remap code region executable\n");
    } else if (data_size != 0) {
        if (memory->SetMemoryAttributes(memory, base() + code_size_, data_size, EFI_MEMORY_XP) != EFI_SUCCESS)
            stub_printk(LEVEL_WARNING "WARNING: Failed to remap data region non-executable\n");
    }
}

KernelImage::~KernelImage()
{
    if (!protector_)
        return;

    // Mirrors protect_kernel_image: either the data was closed or the code was opened. Code that
    // was opened is closed again before it becomes writable below. The pages themselves are freed
    // after this body, when the member is destroyed.
    if (was_executable_)
        protector_->ClearMemoryAttributes(protector_, base(), pages_.size(), EFI_MEMORY_XP);
    else
        protector_->SetMemoryAttributes(protector_, base(), code_size_, EFI_MEMORY_XP);

    // Pages that stay read-only would fault their next owner, so losing them is the lesser harm.
    if (protector_->ClearMemoryAttributes(protector_, base(), code_size_, EFI_MEMORY_RO) != EFI_SUCCESS)
        pages_.release();
}

void enter_kernel(EFI_PHYSICAL_ADDRESS kernel_base, Bytes devicetree)
{
    branch_to_kernel(kernel_base + kernel_entry_offset(), address_of(devicetree.data()));
}

} // namespace vestrel::zimg
