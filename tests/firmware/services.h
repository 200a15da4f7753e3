// The two service tables, each of whose entries leads into the current firmware.
#pragma once

#include "efi/include/system_table.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

EFI_BOOT_SERVICES make_boot_services();
EFI_RUNTIME_SERVICES make_runtime_services();

} // namespace vestrel::fake
