// Measuring what the loader hands to the kernel, into a TPM or a confidential-computing register.
#pragma once

#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

inline constexpr u32 ZIMG_LOADER_PCR = 9;

enum class MeasuredEvent { initrd, load_options };

/// EFI_UNSUPPORTED, with no message, when the machine has nothing to measure into.
Result<> measure_tagged_event(Bytes data, MeasuredEvent event);

} // namespace vestrel::zimg
