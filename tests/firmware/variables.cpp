// The variable services.
#include "tests/firmware/variables.h"

#include <algorithm>

#include "tests/firmware/firmware.h"

namespace vestrel::fake {

// Keeps the variables in one flat list with at most one entry for a vendor and name, because
// setting one first erases the old entry and then appends the new. Tests change the list directly,
// while the two service functions first apply the attribute and runtime rules and then use the
// same find, erase and set. Which rules apply depends on whether the current firmware has ended
// boot services.
void Variables::set(EFI_GUID vendor, std::u16string_view name, Blob data, u32 attributes)
{
    erase(vendor, name);
    variables_.push_back({vendor, std::u16string{name}, std::move(data), attributes});
}

// The pointer leads into the vector, so it is good only until the next set, erase or
// drop_volatile.
const Variable* Variables::find(EFI_GUID vendor, std::u16string_view name) const
{
    for (const Variable& variable : variables_) {
        if (variable.vendor == vendor && variable.name == name)
            return &variable;
    }
    return nullptr;
}

bool Variables::erase(EFI_GUID vendor, std::u16string_view name)
{
    // The number of erased entries becomes the result: true if the variable existed.
    return std::erase_if(variables_, [&](const Variable& variable) {
        return variable.vendor == vendor && variable.name == name;
    });
}

std::optional<std::string> Variables::text(EFI_GUID vendor, std::u16string_view name) const
{
    const Variable* variable = find(vendor, name);
    if (!variable)
        return std::nullopt;
    std::u16string text;
    // A unit that cannot be read counts as 0, so the loop ends at the first NUL or at the end of
    // the data, whichever comes first.
    while (const char16_t unit =
               read_at<char16_t>(variable->data, text.size() * sizeof(char16_t)).value_or(0))
        text += unit;
    // Encoding the text again must give the same bytes. That catches a missing NUL as well as a
    // stray byte or anything else behind the NUL.
    if (variable->data != utf16_blob(text))
        violation("the variable " + narrow(name) + " is not one NUL-terminated text");
    return narrow(text);
}

void Variables::drop_volatile()
{
    std::erase_if(variables_, [](const Variable& variable) {
        return !(variable.attributes & EFI_VARIABLE_NON_VOLATILE);
    });
}

EFI_STATUS Variables::get_variable(const char16_t* name, const EFI_GUID* vendor, u32* attributes,
                                   size_t* size, void* data)
{
    if (!name || !vendor || !size)
        return EFI_INVALID_PARAMETER;
    const Variable* variable = find(*vendor, name);
    if (!variable ||
        (Firmware::current().boot_services_ended() && !(variable->attributes & EFI_VARIABLE_RUNTIME_ACCESS)))
        return EFI_NOT_FOUND;
    // The needed size is stored before the old one is compared, so the caller learns it either
    // way. Asking with size 0 and no buffer therefore gets this answer, not the one for a null
    // pointer below.
    if (std::exchange(*size, variable->data.size()) < variable->data.size())
        return EFI_BUFFER_TOO_SMALL;
    // An empty variable, which only a test can make, has nothing to write.
    if (!data && !variable->data.empty())
        return EFI_INVALID_PARAMETER;
    if (attributes)
        *attributes = variable->attributes;
    std::ranges::copy(variable->data, static_cast<u8*>(data));
    return EFI_SUCCESS;
}

EFI_STATUS Variables::set_variable(const char16_t* name, const EFI_GUID* vendor, u32 attributes, size_t size,
                                   const void* data)
{
    if (!name || !*name || !vendor || (size > 0 && !data))
        return EFI_INVALID_PARAMETER;
    const Variable* old = find(*vendor, name);
    // This comes before the deletion below, so it also stops a write of size 0 or with attributes
    // 0.
    if (old && (old->attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS))
        return refusals.unsigned_change;
    if (attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS)
        return refusals.unverifiable_signature;
    // Attributes of 0 pass because they ask for deletion. Deleting by size 0 with other attributes
    // still requires them to equal those of the existing variable.
    if (attributes != 0 &&
        (!(attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) || (old && old->attributes != attributes)))
        return EFI_INVALID_PARAMETER;
    if (Firmware::current().boot_services_ended()) {
        // The booted system can write only what it can keep; what it can merely read stays as it is.
        constexpr u32 writable = EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_NON_VOLATILE;
        // Such a variable now looks absent, yet it cannot be overwritten: the check above demanded
        // equal attributes, which lack runtime access, so the check for new variables refuses
        // them.
        if (old && !(old->attributes & EFI_VARIABLE_RUNTIME_ACCESS))
            old = nullptr;
        // A variable with only boot and runtime access, for example, can be read but not changed
        // or deleted any more.
        if (old && (old->attributes & writable) != writable)
            return EFI_WRITE_PROTECTED;
        if (!old && attributes != 0 && (attributes & writable) != writable)
            return EFI_INVALID_PARAMETER;
    }
    if (size == 0 || attributes == 0) {
        if (!old)
            return EFI_NOT_FOUND;
        erase(*vendor, name);
        return EFI_SUCCESS;
    }
    set(*vendor, name, blob({static_cast<const u8*>(data), size}), attributes);
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
