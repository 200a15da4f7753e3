// The variable store.
#pragma once

#include <optional>

#include "efi/include/runtime_services.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

struct Variable {
    EFI_GUID vendor;
    std::u16string name;
    Blob data;
    u32 attributes;
};

class Variables {
public:
    static constexpr u32 volatile_attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

    /// Unlike the service, this can make an empty variable.
    void set(EFI_GUID vendor, std::u16string_view name, Blob data, u32 attributes = volatile_attributes);
    /// Null when there is none.
    const Variable* find(EFI_GUID vendor, std::u16string_view name) const;
    /// The value of a variable that holds UTF-16 text. It is a violation if the NUL is missing.
    std::optional<std::string> text(EFI_GUID vendor, std::u16string_view name) const;
    /// In the order in which they were last written.
    const std::vector<Variable>& all() const { return variables_; }

    void set_secure_boot(bool on) { set(EFI_GLOBAL_VARIABLE, u"SecureBoot", {on}); }
    void drop_volatile();

    /// The firmware's side of the services.
    EFI_STATUS get_variable(const char16_t* name, const EFI_GUID* vendor, u32* attributes, size_t* size,
                            void* data);
    EFI_STATUS set_variable(const char16_t* name, const EFI_GUID* vendor, u32 attributes, size_t size,
                            const void* data);

private:
    bool erase(EFI_GUID vendor, std::u16string_view name);

    std::vector<Variable> variables_;
};

} // namespace vestrel::fake
