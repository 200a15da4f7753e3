// The firmware's three tables, which the entry point stores for all of the stub.
#pragma once

#include "efi/include/system_table.h"

namespace vestrel::stub {

using namespace efi;

inline EFI_SYSTEM_TABLE* ST = nullptr;
inline EFI_BOOT_SERVICES* BS = nullptr;
inline EFI_RUNTIME_SERVICES* RT = nullptr;

inline void use_system_table(EFI_SYSTEM_TABLE* system_table)
{
    ST = system_table;
    BS = system_table->BootServices;
    RT = system_table->RuntimeServices;
}

} // namespace vestrel::stub
