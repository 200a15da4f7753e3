// The files that "initrd=" names, joined into one buffer: many small files against one of their total.
#include <string>

#include "bench/doors/growth.h"
#include "bench/doors/loader_machine.h"
#include "efi/zimg-loader/files.h"

namespace vestrel::zimg::test {
namespace {

constexpr size_t file_size = 64 * KiB;

/// `count` files of `size` bytes each on the loader's own volume, each named once in the load options.
std::function<void()> join(size_t count, size_t size)
{
    auto machine = new_machine();
    Volume& volume = machine->firmware.add<Volume>();
    const Blob contents = pattern(size);
    std::u16string load_options;
    for (size_t i = 0; i < count; ++i) {
        std::u16string name = u"f";
        for (const char digit : std::to_string(i))
            name += static_cast<char16_t>(digit);
        volume.add_file(name, contents);
        load_options += u"initrd=" + name + u" ";
    }
    machine->firmware.image.set_load_options(load_options);
    return [machine, count, size] {
        const auto joined = load_files_from_cmdline_option(machine->firmware.image, u"initrd=", {});
        if (!joined || joined->size() != count * size)
            give_up("initrd= list: the files were not joined");
    };
}

/// The scan of the load options, and a file opened for each name: every name is the same one-byte file.
std::function<void()> name_one_file(size_t count)
{
    auto machine = new_machine();
    machine->firmware.add<Volume>().add_file(u"a", "a");
    std::u16string load_options;
    for (size_t i = 0; i < count; ++i)
        load_options += u"initrd=a ";
    machine->firmware.image.set_load_options(load_options);
    return [machine, count] {
        const auto joined = load_files_from_cmdline_option(machine->firmware.image, u"initrd=", {});
        if (!joined || joined->size() != count)
            give_up("initrd= names: the files were not joined");
    };
}

const bool added = bench::add_door({.name = "initrd= list",
                                    .shape = "names of 64 KiB files",
                                    .unit = "files",
                                    .small = 256,
                                    .large = 1024,
                                    .prepare = [](size_t n) { return join(n, file_size); }});

const bool added_harmless = bench::add_door({.name = "initrd= list, harmless",
                                             .shape = "one file of the same total",
                                             .unit = "x64K",
                                             .small = 256,
                                             .large = 1024,
                                             .prepare = [](size_t n) { return join(1, n * file_size); }});

const bool added_names = bench::add_door({.name = "initrd= names",
                                          .shape = "one one-byte file named again and again",
                                          .unit = "names",
                                          .small = 4096,
                                          .large = 16384,
                                          .prepare = name_one_file});

} // namespace
} // namespace vestrel::zimg::test
