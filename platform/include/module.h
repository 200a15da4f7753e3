// What makes a set of sources a loadable module: its record, and the marker of what it exports.
#pragma once

#include <span>

#include "platform/include/error.h"
#include "platform/include/of.h"

namespace vestrel::kernel {

struct module_parameter {
    const char* name;
    int* value;
    /// The permissions under which user space sees it.
    u16 mode;
    const char* description;
};

struct module_info {
    /// These two come from the build; the dependencies are separated by commas.
    const char* name;
    const char* depends;

    const char* description;
    /// A library module has neither routine.
    Result<> (*init)() = nullptr;
    void (*exit)() = nullptr;
    /// The devices for which the module is loaded: by devicetree compatible, or by a pattern with "*".
    std::span<const of_device_id> of_aliases = {};
    std::span<const char* const> aliases = {};
    std::span<const module_parameter> parameters = {};
};

} // namespace vestrel::kernel

/// Marks the declaration of a function or constant that other modules may link against.
#define EXPORT extern "C" [[gnu::visibility("default")]]

/// Defines the module's record, once in each module: MODULE(.description = "...", .init = ..., ...);
#define MODULE(...)                                                                                          \
    EXPORT constinit const ::vestrel::kernel::module_info this_module                                        \
    {                                                                                                        \
        .name = MODULE_NAME, .depends = MODULE_DEPENDS, __VA_ARGS__                                          \
    }
