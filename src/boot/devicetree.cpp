// The devicetree configuration table, and the machine that a tree is for.
#include "src/boot/devicetree.h"

#include <algorithm>

#include "efi/fdt/tree.h"

namespace vestrel::stub {
namespace {

/// The kernel leaves this type of memory alone until it is done with the firmware's tables.
Result<Pages> devicetree_alloc_pages(size_t size)
{
    return Pages::try_allocate(EfiACPIReclaimMemory, size);
}

Result<Pages> copy_to_pages(Bytes blob, size_t room)
{
    Pages pages = TRY(devicetree_alloc_pages(std::max(room, blob.size())));
    copy_bytes(pages.bytes(), blob);
    return pages;
}

Result<> fix_up(Pages& copy, size_t blob_size)
{
    const auto protocol = BS->locate_protocol<EFI_DT_FIXUP_PROTOCOL>();
    if (!protocol)
        return {};

    size_t size = 0;
    const auto attempt = [&] {
        size = copy.bytes().size();
        return (*protocol)->Fixup(*protocol, copy.bytes().data(), &size,
                                  EFI_DT_APPLY_FIXUPS | EFI_DT_RESERVE_MEMORY);
    };
    if (const EFI_STATUS status = attempt(); status != EFI_BUFFER_TOO_SMALL)
        return status;

    Pages larger = TRY(copy_to_pages(copy.bytes().first(blob_size), size));
    TRY(BS->FreePages(copy.address(), copy.count()));
    copy.release();
    copy = std::move(larger);
    return attempt();
}

} // namespace

DevicetreeState::~DevicetreeState()
{
    // A table that still points at the copy must not point at freed memory.
    if (installed.count() > 0 &&
        BS->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, firmware_table) != EFI_SUCCESS)
        installed.release();
}

Result<> devicetree_install_from_memory(DevicetreeState& state, Bytes blob)
{
    ENSURE_AS(!blob.empty(), "dtb_buffer && dtb_length > 0");
    // The table carries no size, so whoever reads it has only the header's word.
    if (!fdt::check_tree(blob))
        return EFI_INVALID_PARAMETER;

    void* const previous = ST->find_config_table(EFI_DTB_TABLE_GUID);
    Pages copy = TRY(copy_to_pages(blob, blob.size()));
    TRY(fix_up(copy, blob.size()));
    TRY(BS->InstallConfigurationTable(&EFI_DTB_TABLE_GUID, copy.bytes().data()));

    if (state.installed.count() == 0)
        state.firmware_table = previous;
    state.installed = std::move(copy);
    return {};
}

std::optional<std::string_view> devicetree_get_compatible(const void* blob)
{
    ENSURE(blob);
    const auto claimed = fdt::claimed_bytes(blob);
    const auto tree = claimed ? fdt::check_tree(*claimed) : std::unexpected{fdt::Flaw::no_header};
    return tree ? tree->compatible : std::nullopt;
}

Result<> devicetree_match_by_compatible(Bytes blob, std::string_view compatible)
{
    if (address_of(blob.data()) % sizeof(u32) != 0)
        return EFI_INVALID_PARAMETER;
    const auto tree = fdt::check_tree(blob);
    if (!tree || !tree->compatible)
        return EFI_INVALID_PARAMETER;
    return *tree->compatible == compatible ? EFI_SUCCESS : EFI_NOT_FOUND;
}

} // namespace vestrel::stub
