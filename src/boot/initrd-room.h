// Joining the initrd's parts takes as much memory again as they fill. A part from outside the image is
// checked for that before it is measured: dropped any later, it would be in the event log but not in the
// initrd.
#pragma once

#include "base/math.h"
#include "src/boot/memory.h"

namespace vestrel::stub {

/// The kernel finds an archive only at a multiple of this.
inline constexpr size_t initrd_part_alignment = 4;

class InitrdRoom {
public:
    void take(size_t part_size) { taken_ += align_up(part_size, initrd_part_alignment); }

    /// EFI_OUT_OF_RESOURCES if a part that is in memory already could not be joined with those taken.
    Result<> check(size_t part_size) const
    {
        // A single part is handed on where it lies.
        if (taken_ > 0 && !Pages::try_allocate(EfiLoaderData, taken_ + part_size + headroom))
            return EFI_OUT_OF_RESOURCES;
        return {};
    }

private:
    /// For the small allocations, ours and the firmware's, that still come before the parts are joined.
    static constexpr size_t headroom = 64 * KiB;

    size_t taken_ = 0;
};

} // namespace vestrel::stub
