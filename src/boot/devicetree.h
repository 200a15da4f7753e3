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
/// A blob that is not a whole devicetree (all there, its blocks in place and well formed) is an
/// EFI_INVALID_PARAMETER.
Result<> devicetree_install_from_memory(DevicetreeState& state, Bytes blob);

/// The first string of the root's "compatible"; none if the tree is not whole. The header is trusted for the
/// size of the blob.
std::optional<std::string_view> devicetree_get_compatible(const void* blob);

/// EFI_NOT_FOUND if the blob's first root compatible is another, EFI_INVALID_PARAMETER if it has none.
Result<> devicetree_match_by_compatible(Bytes blob, std::string_view compatible);

} // namespace vestrel::stub
