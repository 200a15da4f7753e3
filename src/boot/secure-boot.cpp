// The Secure Boot state, and the hooks in the firmware's two security architectural protocols.
#include "src/boot/secure-boot.h"

#include <utility>

#include "efi/include/security.h"
#include "src/boot/efivars.h"
#include "src/boot/files.h"

namespace vestrel::stub {
namespace {

// Global, because the firmware calls the hooks without a context.
struct {
    EFI_SECURITY_ARCH_PROTOCOL* security;
    EFI_SECURITY2_ARCH_PROTOCOL* security2;
    decltype(security->FileAuthenticationState) original_hook;
    decltype(security2->FileAuthentication) original_hook2;
    SecurityValidator validator;
    const void* context;
} security_override;

EFI_STATUS security_hook(const EFI_SECURITY_ARCH_PROTOCOL*, u32 authentication_status,
                         const EFI_DEVICE_PATH* file)
{
    ENSURE(security_override.validator);
    ENSURE(security_override.security);
    ENSURE(security_override.original_hook);
    if (security_override.validator(security_override.context, file, {}))
        return EFI_SUCCESS;
    return security_override.original_hook(security_override.security, authentication_status, file);
}

EFI_STATUS security2_hook(const EFI_SECURITY2_ARCH_PROTOCOL*, const EFI_DEVICE_PATH* device_path,
                          const void* buffer, size_t size, BOOLEAN boot_policy)
{
    ENSURE(security_override.validator);
    ENSURE(security_override.security2);
    ENSURE(security_override.original_hook2);
    const Bytes file = buffer ? Bytes{static_cast<const u8*>(buffer), size} : Bytes{};
    if (security_override.validator(security_override.context, device_path, file))
        return EFI_SUCCESS;
    return security_override.original_hook2(security_override.security2, device_path, buffer, size,
                                            boot_policy);
}

bool shim_verify(Bytes file)
{
    // Shim takes a 32-bit size: of a longer file it would check only the beginning.
    auto* shim = BS->locate_protocol<SHIM_LOCK_PROTOCOL>().value_or(nullptr);
    return shim && file.size() <= UINT32_MAX &&
           shim->Verify(file.data(), static_cast<u32>(file.size())) == EFI_SUCCESS;
}

} // namespace

bool secure_boot_is_on()
{
    const auto value = efivar_read_raw(EFI_GLOBAL_VARIABLE, u"SecureBoot");
    return value && !value->empty() && value->bytes()[0] != 0;
}

bool shim_lock_present()
{
    return static_cast<bool>(BS->locate_protocol<SHIM_LOCK_PROTOCOL>());
}

bool shim_image_loader_present()
{
    return static_cast<bool>(BS->locate_protocol<SHIM_IMAGE_LOADER_PROTOCOL>());
}

bool security_override_available()
{
    return BS->locate_protocol<EFI_SECURITY_ARCH_PROTOCOL>() &&
           BS->locate_protocol<EFI_SECURITY2_ARCH_PROTOCOL>();
}

SecurityOverride::SecurityOverride(SecurityValidator validator, const void* context)
{
    security_override = {.validator = validator, .context = context};
    if (const auto security = BS->locate_protocol<EFI_SECURITY_ARCH_PROTOCOL>()) {
        security_override.security = *security;
        security_override.original_hook = std::exchange((*security)->FileAuthenticationState, security_hook);
    }
    if (const auto security2 = BS->locate_protocol<EFI_SECURITY2_ARCH_PROTOCOL>()) {
        security_override.security2 = *security2;
        security_override.original_hook2 = std::exchange((*security2)->FileAuthentication, security2_hook);
    }
}

SecurityOverride::~SecurityOverride()
{
    if (security_override.original_hook)
        security_override.security->FileAuthenticationState = security_override.original_hook;
    if (security_override.original_hook2)
        security_override.security2->FileAuthentication = security_override.original_hook2;
}

bool shim_verify_validator(const void*, const EFI_DEVICE_PATH* device_path, Bytes file)
{
    if (file.data())
        return shim_verify(file);
    if (!device_path)
        return false;
    const auto contents = load_file_from_simple_filesystem(device_path);
    return contents && shim_verify(*contents);
}

} // namespace vestrel::stub
