// Entropy for the loader's own use, and the seed table that the kernel starts its generator from.
#pragma once

#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

/// EFI_NOT_FOUND when the firmware has no generator.
Result<> efi_get_random_bytes(MutableBytes buffer);

/// Merges the firmware's generator, the "RandomSeed" variable and an earlier loader's table, in that order.
Result<> install_random_seed_table();

} // namespace vestrel::zimg
