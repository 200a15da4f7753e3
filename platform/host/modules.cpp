/*
 * Opens kernel modules as shared objects and works out which of them fit the devices that are
 * present. The build's list maps names to files, and the alias index opens each file once to copy
 * its patterns. A load opens the file, loads the dependencies, sets the parameters and then runs
 * the init routine. The loaded list therefore holds a module after those it depends on, and
 * unloading from the back meets the dependents first. Uses are counted under a text made from the
 * module's name, which unloading looks up again.
 */
#include "platform/host/modules.h"

#include <dlfcn.h>
#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"
#include "platform/include/log.h"

namespace vestrel::kernel::host {
namespace {

using Library = Owner<void, dlclose>;

// `info` points into the image that `library` keeps mapped, so it must not be used once the
// library is closed.
struct Module {
    Library library;
    const module_info* info;
};

struct Modules : Service {
    std::vector<Module> loaded;
    std::vector<std::string> announced;
};

/// Every module that the build knows of, by name, with the path of its file.
const std::map<std::string, std::filesystem::path>& module_files()
{
    static const auto files = [] {
        std::map<std::string, std::filesystem::path> listed;
        const std::filesystem::path folder = build_folder() / "modules";
        std::ifstream list{folder / "modules.list"};
        // The key is the file's stem: an entry touch/foo.so is listed as foo, and of two files
        // with one stem the later wins. Without a list the map stays empty.
        for (std::filesystem::path file; list >> file;)
            listed[file.stem()] = folder / file;
        return listed;
    }();
    return files;
}

Result<Module> open_module(const std::string& name, int binding)
{
    const auto file = module_files().find(name);
    // An unlisted name never reaches dlopen. RTLD_LOCAL keeps a module's symbols out of the
    // lookups of the others, so exports are reached through module_symbol.
    Library library{file == module_files().end() ? nullptr
                                                 : dlopen(file->second.c_str(), binding | RTLD_LOCAL)};
    const auto* info =
        static_cast<const module_info*>(library ? dlsym(library.get(), "this_module") : nullptr);
    if (!info)
        return Error::enoent;
    return Module{std::move(library), info};
}

/// The alias patterns of each module. Reading them means opening every file, so it is done once.
const std::map<std::string, std::vector<std::string>>& alias_index()
{
    static const auto index = [] {
        std::map<std::string, std::vector<std::string>> patterns;
        for (const auto& [name, file] : module_files()) {
            // Each library is closed again at the end of its round, so the patterns are copied
            // into strings. A file that opens gets a row even if it has no alias, which
            // missing_modules relies on.
            if (const auto module = open_module(name, RTLD_LAZY)) {
                patterns[name].assign(module->info->aliases.begin(), module->info->aliases.end());
                for (const of_device_id& row : module->info->of_aliases)
                    patterns[name].push_back(format("of:%s", row.compatible));
            }
        }
        return patterns;
    }();
    return index;
}

std::vector<std::string> dependencies_of(const module_info& info)
{
    // "a,b" gives a and b, and an empty list gives no names. Spaces are not trimmed.
    std::vector<std::string> names;
    std::istringstream list{info.depends};
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    return names;
}

// The iterator dies when the list changes. Callers search again after an init or exit routine has
// run, since that may load or unload others.
auto find_loaded(const std::string& name)
{
    return std::ranges::find(service<Modules>().loaded, name,
                             [](const Module& module) { return module.info->name; });
}

std::string use_of(const module_info& info)
{
    return format("a use of the module %s", info.name);
}

Result<> set_parameters(const module_info& info, const ModuleParameters& parameters)
{
    // Values go straight into the module's own variables, in the order of their names, up to the
    // first unknown one.
    for (const auto& [name, value] : parameters) {
        const auto parameter = std::ranges::find(info.parameters, name, &module_parameter::name);
        if (parameter == info.parameters.end())
            return Error::einval;
        *parameter->value = value;
    }
    return {};
}

} // namespace

std::filesystem::path build_folder()
{
    Dl_info self{};
    // The address of this very function tells which file it was loaded from: /out/lib/host.so
    // gives /out.
    dladdr(reinterpret_cast<void*>(build_folder), &self);
    return std::filesystem::absolute(self.dli_fname).parent_path().parent_path();
}

Result<> load_module(const std::string& name, const ModuleParameters& parameters)
{
    auto& loaded = service<Modules>().loaded;
    // A module that is loaded already keeps the parameters it has; the new ones are not looked at.
    if (find_loaded(name) != loaded.end())
        return {};
    // RTLD_NOW makes an unresolved function fail here rather than at its first call.
    auto module = open_module(name, RTLD_NOW);
    if (!module) {
        // dlerror may be null here, because no dlopen was tried for a name that is not in the
        // list.
        const char* reason = dlerror();
        pr_err("cannot load the module %s: %s\n", name.c_str(), reason ? reason : "there is no such module");
        return module.error();
    }

    for (const std::string& dependency : dependencies_of(*module->info))
        TRY(load_module(dependency));
    // Set before init runs, so that init sees them.
    TRY(set_parameters(*module->info, parameters));
    // Listed already while it starts, since its probes may lead to calls of its exports.
    const module_info& info = *loaded.emplace_back(*std::move(module)).info;
    // `info` refers to the library's image and not to the vector's element, so it stays valid if
    // init loads more modules and the vector grows.
    const Result<> started = info.init ? info.init() : Result<>{};
    if (!started)
        loaded.erase(find_loaded(name));
    return started;
}

Result<> unload_module(const std::string& name)
{
    auto& loaded = service<Modules>().loaded;
    if (find_loaded(name) == loaded.end())
        return Error::enoent;
    for (const Module& other : loaded) {
        if (std::ranges::count(dependencies_of(*other.info), name))
            return Error::ebusy;
    }
    if (count_taken(use_of(*find_loaded(name)->info)))
        return Error::ebusy;
    // The exit routine is code of the library, so it has to finish before the erase closes it.
    if (const auto exit = find_loaded(name)->info->exit)
        exit();
    loaded.erase(find_loaded(name));
    return {};
}

void unload_all_modules()
{
    while (!service<Modules>().loaded.empty()) {
        // A copy, because the module's own text goes away with its library.
        const std::string name = service<Modules>().loaded.back().info->name;
        if (!unload_module(name))
            panic("the module %s is still in use", name.c_str());
    }
}

void module_get(const module_info& info)
{
    taken(use_of(info));
}

void module_put(const module_info& info)
{
    given_back(use_of(info));
}

std::vector<const module_info*> loaded_modules()
{
    std::vector<const module_info*> infos;
    for (const Module& module : service<Modules>().loaded)
        infos.push_back(module.info);
    return infos;
}

std::vector<std::string> missing_modules()
{
    std::vector<std::string> names;
    for (const auto& [name, file] : module_files()) {
        if (!alias_index().contains(name))
            names.push_back(name);
    }
    return names;
}

void announce_alias(std::string alias)
{
    service<Modules>().announced.push_back(std::move(alias));
}

std::vector<std::string> matching_modules()
{
    std::vector<std::string> present = service<Modules>().announced;
    for (const device_node* node : all_nodes()) {
        for (const std::string& compatible : node->strings("compatible")) {
            if (of_device_is_available(node))
                present.push_back("of:" + compatible);
        }
    }
    // The module's side is the shell pattern and the device's side the plain text: "of:acme,*"
    // fits "of:acme,touch".
    const auto is_present = [&](const std::string& pattern) {
        return std::ranges::any_of(
            present, [&](const auto& alias) { return fnmatch(pattern.c_str(), alias.c_str(), 0) == 0; });
    };

    std::vector<std::string> names;
    for (const auto& [name, patterns] : alias_index()) {
        if (std::ranges::any_of(patterns, is_present))
            names.push_back(name);
    }
    // Without a seed the names stay in the alphabetical order of the map.
    if (Machine::current().seed())
        std::ranges::shuffle(names, random_source());
    return names;
}

void* module_symbol(const char* name)
{
    // The first match in the order of loading wins. The address is good for as long as that module
    // stays loaded.
    for (const Module& module : service<Modules>().loaded) {
        if (void* symbol = dlsym(module.library.get(), name))
            return symbol;
    }
    panic("no loaded module exports %s", name);
}

} // namespace vestrel::kernel::host
