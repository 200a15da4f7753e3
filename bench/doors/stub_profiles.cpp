// The choice of a profile: the section table cut at every ".profile".
#include "bench/doors/growth.h"
#include "bench/doors/stub_machine.h"

namespace vestrel::bench {
namespace {

/// `n` headers, every other one a ".profile" and the rest ".cmdline", over one short text.
std::function<void()> profile_of(size_t n, u32 profile)
{
    auto image = std::make_shared<SectionImage>();
    image->place(bytes_in(std::string_view{"a short text"}));
    for (size_t index = 0; index < n; ++index)
        image->add(index % 2 == 0 ? ".profile" : ".cmdline", 0);
    return [firmware = stub_machine(), image, profile] {
        stub::UnifiedSections sections{.memory = image->memory};
        (void)stub::pe_locate_profile_sections(image->sections(), profile, sections);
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
