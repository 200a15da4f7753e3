// The choice of a profile: the section table cut at every ".profile".
#include <cstring>
#include <vector>

#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"
#include "src/boot/sections.h"

namespace vestrel::bench {
namespace {

/// `n` headers, every other one a ".profile" and the rest ".cmdline", over one short text.
std::function<void()> profile_of(size_t n, u32 profile)
{
    struct Image {
        std::vector<stub::PeSectionHeader> table;
        fake::Blob memory = fake::Blob(64, 'a');
    };
    auto image = std::make_shared<Image>();
    for (size_t index = 0; index < n; ++index) {
        stub::PeSectionHeader section{.VirtualSize = 8};
        const char* name = index % 2 == 0 ? ".profile" : ".cmdline";
        std::memcpy(section.Name, name, std::strlen(name));
        image->table.push_back(section);
    }
    return [firmware = stub_machine(), image, profile] {
        stub::UnifiedSections sections{.memory = image->memory};
        (void)stub::pe_locate_profile_sections({.table = image->table, .memory = image->memory}, profile,
                                               sections);
    };
}

const bool last_profile = add_door({
    .name = "profiles",
    .shape = "the last of as many profiles as headers allow",
    .unit = "headers",
    .small = 16384,
    .large = 65535,
    .prepare = [](size_t n) { return profile_of(n, static_cast<u32>(n / 2 - 1)); },
});

const bool first_profile = add_door({
    .name = "profiles (harmless)",
    .shape = "the first of them",
    .unit = "headers",
    .small = 16384,
    .large = 65535,
    .prepare = [](size_t n) { return profile_of(n, 0); },
});

} // namespace
} // namespace vestrel::bench
