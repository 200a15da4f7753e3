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

/// `devicetree_match_by_compatible` for every blob that starts where `room` does and ends inside it. The
/// check reads only the bytes that a tree's header claims, so a blob at least that long gets the answer
/// for the tree, and a shorter one holds no tree: one reading of the longest blob at a place answers all
/// the blobs that start there.
class CompatibleMatch {
public:
    /// The answer for a room that holds no tree: every blob in it is refused.
    CompatibleMatch() = default;
    CompatibleMatch(Bytes room, std::string_view compatible);

    /// The bytes that matching the room reads: the tree that its header claims, if that fits in the room.
    /// A header that claims more, or no header, is refused before anything past it is read.
    static size_t cost_of(Bytes room);

    /// The answer for the first `length` bytes of the room.
    Result<> for_blob_of(size_t length) const;

private:
    /// The size that the tree claims; 0 if there is none.
    size_t tree_size_ = 0;
    EFI_STATUS status_ = EFI_INVALID_PARAMETER;
};

} // namespace vestrel::stub
