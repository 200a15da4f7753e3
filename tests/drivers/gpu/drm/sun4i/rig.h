// An Allwinner board under test, with short ways to the blocks that all of them have.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include "sim/hardware/allwinner/timing_controller.h"
#include "tests/drivers/gpu/drm/register_words.h"
#include "tests/support/display_test.h"

namespace vestrel::test {

using host::rectangle;
using host::source_rectangle;
using testing::ElementsAre;

class Rig : public TestBoard {
public:
    explicit Rig(const std::string& name) : TestBoard("allwinner-" + name) {}

    host::Display light() { return bring_up_display(*this); }

    sim::AllwinnerMixer& mixer(const char* label = "mixer0") { return model<sim::AllwinnerMixer>(label); }
    sim::AllwinnerTimingController& tcon(const char* label = "tcon0")
    {
        return model<sim::AllwinnerTimingController>(label);
    }
    sim::Clock& clock(const char* label) { return model<sim::Clock>(label); }
    bool in_reset(const char* label) { return model<sim::Reset>(label).on(); }
};

inline void make_compatible(const char* label, const std::string& chip)
{
    host::node(label).set_string("compatible", "allwinner," + chip);
}

inline u32 phandle_of(const char* label)
{
    return host::node(label).cells("phandle").at(0);
}

/// Leaves the entry in its list, under a name that nobody asks for.
inline void drop_name(const char* label, const char* property, std::string_view name)
{
    auto& bytes = host::node(label).properties.at(property);
    *std::ranges::search(bytes, name).begin() = '?';
}

/// Nothing but the events that begin with one of these.
inline std::vector<std::string> take_events_of(std::initializer_list<const char*> prefixes)
{
    auto events = sim::take_events();
    std::erase_if(events, [&](const std::string& event) {
        return std::ranges::none_of(prefixes, [&](const char* prefix) { return event.starts_with(prefix); });
    });
    return events;
}

} // namespace vestrel::test
