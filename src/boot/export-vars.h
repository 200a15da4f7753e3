// The EFI variables that tell the booted system how it was started. None of them is worth a failed boot.
#pragma once

#include "efi/include/loaded_image.h"
#include "src/boot/measure.h"

namespace vestrel::stub {

/// The variables below are volatile, so any of their names that survived a reset was left by an earlier
/// boot, or planted. Deleting them first means that the booted system reads only what this boot wrote.
void forget_planted_variables();

/// What a boot loader would publish, as far as none has done so in this boot.
void export_common_variables(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image);

void export_stub_variables(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, u32 profile);

/// Names the register of each kind of measurement that is complete.
void export_pcr_variables(const MeasurementFlags& measured);

} // namespace vestrel::stub
