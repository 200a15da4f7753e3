// EFI variables through the runtime services.
#include "src/boot/efivars.h"

#include "src/boot/format.h"

namespace vestrel::stub {

EFI_STATUS efivar_write_raw(const EFI_GUID& vendor, const char16_t* name, Bytes value)
{
    constexpr u32 attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    return RT->SetVariable(name, &vendor, attributes, value.size(), value.data());
}

EFI_STATUS efivar_write_string16(const EFI_GUID& vendor, const char16_t* name, const char16_t* value)
{
    return efivar_write_raw(vendor, name, value ? bytes_with_nul(value) : Bytes{});
}

EFI_STATUS efivar_write_number(const EFI_GUID& vendor, const char16_t* name, u64 value)
{
    return efivar_write_string16(vendor, name, format_to_string16("%lu", value).c_str());
}

Result<Buffer> efivar_read_raw(const EFI_GUID& vendor, const char16_t* name, u32* attributes)
{
    // An empty variable is read whole by this first call, attributes and all, and those tell one that an
    // earlier boot left from one of this boot.
    size_t size = 0;
    const EFI_STATUS status = RT->GetVariable(name, &vendor, attributes, &size, nullptr);
    if (status == EFI_SUCCESS)
        return Buffer{};
    if (status != EFI_BUFFER_TOO_SMALL)
        return status;

    Buffer value = Buffer::allocate(size);
    value.mark_secret();
    TRY(RT->GetVariable(name, &vendor, attributes, &size, value.data()));
    value.truncate(size);
    return value;
}

Result<Buffer> efivar_read_this_boot(const EFI_GUID& vendor, const char16_t* name)
{
    u32 attributes = 0;
    Buffer value = TRY(efivar_read_raw(vendor, name, &attributes));
    if (attributes & EFI_VARIABLE_NON_VOLATILE)
        return EFI_NOT_FOUND;
    return value;
}

} // namespace vestrel::stub
