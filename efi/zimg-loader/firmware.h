// The loader's way to the firmware, and owners for the pool memory that it gets there.
#pragma once

#include <span>

#include "base/bytes.h"
#include "base/owner.h"
#include "efi/include/loaded_image.h"
#include "efi/include/system_table.h"

namespace vestrel::zimg {

using namespace efi;

struct FirmwareAccess {
    EFI_SYSTEM_TABLE* system_table = nullptr;
    /// Looked up when the first file is named.
    EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL* path_from_text = nullptr;
};

inline FirmwareAccess firmware;

inline EFI_BOOT_SERVICES& boot_services()
{
    return *firmware.system_table->BootServices;
}

inline EFI_RUNTIME_SERVICES& runtime_services()
{
    return *firmware.system_table->RuntimeServices;
}

template <class Table = void>
Table* find_config_table(EFI_GUID guid)
{
    return firmware.system_table->find_config_table<Table>(guid);
}

inline void free_pool(void* block)
{
    boot_services().FreePool(block);
}

/// Pool memory, whether the loader allocated it or the firmware did.
template <class T>
using Pool = Owner<T, free_pool>;

/// Room for a T, or for `size` bytes that begin with one. The contents are undefined.
template <class T>
Result<Pool<T>> allocate_pool(EFI_MEMORY_TYPE type, size_t size = sizeof(T))
{
    void* block = nullptr;
    TRY(boot_services().AllocatePool(type, size, &block));
    return Pool<T>{static_cast<T*>(block)};
}

/// Leaves a table to the kernel. A table that cannot be installed is freed.
template <class Table>
Result<> hand_over_table(const EFI_GUID& guid, Pool<Table> table)
{
    TRY(boot_services().InstallConfigurationTable(&guid, table.get()));
    table.release();
    return {};
}

/// Takes back and frees a table that the loader installed.
inline void withdraw_table(const EFI_GUID& guid, void* table)
{
    boot_services().InstallConfigurationTable(&guid, nullptr);
    free_pool(table);
}

} // namespace vestrel::zimg
