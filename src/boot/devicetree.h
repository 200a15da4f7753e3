// Putting a flattened devicetree in place of the firmware's, and telling which machine one is for.
#pragma once

#include <optional>
#include <string_view>

#include "efi/include/devicetree.h"
#include "src/boot/memory.h"

namespace vestrel::stub {

/// Shared by all the installs of one boot. When it goes, it puts the firmware's table back.
struct DevicetreeState : Pinned {
    ~DevicetreeState();

    /// The copy that the configuration table points at, if any.
    Pages installed;
    /// What the table was before the first install; null if there was none.
    void* firmware_table = nullptr;
};

/// Installs a copy of `blob`, fixed up by the firmware if it offers that. A failure changes nothing.
/// A blob that fails the one tree check is an EFI_INVALID_PARAMETER: whatever is installed, libfdt can
/// open and edit in place and the kernel reads as the tree that the check read.
Result<> devicetree_install_from_memory(DevicetreeState& state, Bytes blob);

/// The first string of the root's own "compatible", as the one tree check reads it; none if the check
/// refuses the tree, so the machine is always named by the tree that an install would accept. The header
/// is trusted for the size of the blob.
std::optional<std::string_view> devicetree_get_compatible(const void* blob);

/// EFI_NOT_FOUND if the blob's first root compatible is another, EFI_INVALID_PARAMETER if the check
/// refuses the blob or its root has no compatible.
Result<> devicetree_match_by_compatible(Bytes blob, std::string_view compatible);

} // namespace vestrel::stub
