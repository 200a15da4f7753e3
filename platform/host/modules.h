// Loading and unloading modules, each a shared object of its own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/include/module.h"

namespace vestrel::kernel::host {

/// Where the build left the modules and the boards: the folder above the one that this library is in.
std::filesystem::path build_folder();

using ModuleParameters = std::map<std::string, int>;

/// Loads what it depends on first. enoent for a module that cannot be found or linked, einval for a
/// parameter that it does not have, or the error of its load routine.
Result<> load_module(const std::string& name, const ModuleParameters& = {});
/// ebusy while another module depends on it, or it is in use.
Result<> unload_module(const std::string& name);
void unload_all_modules();

/// Begin and end a use of a module, such as a file that is open on it.
void module_get(const module_info&);
void module_put(const module_info&);

/// In the order of loading.
std::vector<const module_info*> loaded_modules();
/// Those that the build lists, but whose files are gone or damaged.
std::vector<std::string> missing_modules();

/// Makes a device that the devicetree does not describe count in matching_modules: "acpi:PNP0C50:".
void announce_alias(std::string alias);
/// The modules with an alias for an available node or an announced device, in an order that the seed picks.
std::vector<std::string> matching_modules();

/// An export of a loaded module; a panic if there is none.
void* module_symbol(const char* name);

} // namespace vestrel::kernel::host

/// Reaches an export by its declaration: EXPORTED(i2c_bit_add_bus)(adapter).
#define EXPORTED(name) (*reinterpret_cast<decltype(&name)>(::vestrel::kernel::host::module_symbol(#name)))
