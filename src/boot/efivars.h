// Reading and writing EFI variables.
#pragma once

#include "src/boot/memory.h"

namespace vestrel::stub {

/// The vendor of every variable that the stub and the boot loaders before it share with the booted system.
inline constexpr EFI_GUID LOADER_VENDOR_GUID = "4a67b082-0a4c-41cf-b6c7-440b29bb8c4f"_guid;

/// Sets a variable that the booted system can read and that is gone at the next reset.
EFI_STATUS efivar_write_raw(const EFI_GUID& vendor, const char16_t* name, Bytes value);
/// The same for a string, with its NUL. A null value deletes the variable.
EFI_STATUS efivar_write_string16(const EFI_GUID& vendor, const char16_t* name, const char16_t* value);
/// The same for a number, as decimal text.
EFI_STATUS efivar_write_number(const EFI_GUID& vendor, const char16_t* name, u64 value);

/// A variable's value, and its attributes if they are asked for. Some variables hold secrets, so the
/// buffer is wiped when it goes.
Result<Buffer> efivar_read_raw(const EFI_GUID& vendor, const char16_t* name, u32* attributes = nullptr);

/// The same for a variable that is meant to be volatile. One that survives a reset can only have been left
/// by an earlier boot and says nothing about this one, so it reads as absent.
Result<Buffer> efivar_read_this_boot(const EFI_GUID& vendor, const char16_t* name);

} // namespace vestrel::stub
