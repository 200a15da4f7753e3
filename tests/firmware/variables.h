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

/// How the service answers writes that need a signature. This firmware holds no keys, so no write through
/// the service carries a valid one: a variable written with time-based authentication (which only
/// `Variables::set` can make) can be neither replaced nor deleted, and none can be created.
struct VariableRefusals {
    /// A write without the signature of the variable's owner, which would replace or delete it.
    EFI_STATUS unsigned_change = EFI_WRITE_PROTECTED;
    /// A write that asks for time-based authentication, whose signature cannot be checked here.
    EFI_STATUS unverifiable_signature = EFI_SECURITY_VIOLATION;
};

class Variables {
public:
    static constexpr u32 volatile_attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

    static constexpr VariableRefusals refusals{};

    /// Unlike the service, this can make an empty variable, and one that its signer wrote.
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
