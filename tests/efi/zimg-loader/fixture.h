// The loader on a bare fake firmware.
#pragma once

#include "efi/zimg-loader/options.h"
#include "tests/efi/zimg-loader/rig.h"
#include "tests/firmware/fixture.h"

namespace vestrel::zimg::test {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using vestrel::test::must;

/// The console after the loader printed these lines.
inline std::string lines(std::initializer_list<std::string_view> messages)
{
    std::string text;
    for (const std::string_view message : messages)
        text += "EFI stub: " + std::string{message} + "\n";
    return text;
}

class LoaderTest : public FirmwareTest {
protected:
    void power_on() override { rig.emplace(firmware); }

    Outcome boot(std::u16string_view load_options = u"")
    {
        firmware.image.set_load_options(load_options);
        return rig->boot();
    }

    std::string console() const { return firmware.console.text(); }

    const Memory::PoolBlock& pool_block(const void* address) const
    {
        return firmware.memory.pool().at(address);
    }

    /// The whole pool block of a configuration table.
    std::optional<Blob> table(EFI_GUID guid) const
    {
        const auto* start = find_config_table<u8>(guid);
        return start ? std::optional{Blob(start, start + pool_block(start).size)} : std::nullopt;
    }

    std::optional<Rig> rig;
};

} // namespace vestrel::zimg::test
