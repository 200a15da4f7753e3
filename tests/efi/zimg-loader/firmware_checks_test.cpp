// The decisions that depend on the processor, on Secure Boot and on the PCI hierarchy.
#include "efi/zimg-loader/firmware_checks.h"

#include "efi/include/security.h"
#include "tests/efi/zimg-loader/fixture.h"
#include "tests/firmware/platform.h"

namespace vestrel::zimg::test {
namespace {

using Platform = LoaderTest;

TEST_F(Platform, OnlyTheListedProcessorsKeepSetVirtualAddressMap)
{
    const struct {
        u32 id;
        std::optional<std::string_view> version;
        bool listed;
    } cases[] = {
        {0x0a16'abc1, "other", true},
        {0x0a16'0002, std::nullopt, true},
        {0x0a16'0003, "other", false},
        {0x0a17'0001, std::nullopt, false},
        {0, "eMAG 8180", true},
        {0, "eMA", false},
        {0, "Ampere(TM) Altra(TM) Processor Q80", true},
        {0, "Ampere(TM) Altra(TM) Max", false},
    };
    for (const auto& processor : cases) {
        start_afresh();
        rig->add_processor(processor.id, processor.version);
        decide_set_virtual_address_map();
        // novamap is the opposite of being listed: the call is left out by default, and a listed
        // processor keeps it and gets the warning.
        EXPECT_EQ(options.novamap, !processor.listed) << hex(processor.id) << processor.version.value_or("");
        EXPECT_EQ(console(),
                  processor.listed ? lines({"WARNING: Working around broken SetVirtualAddressMap()"}) : "");
    }

    // With no processor record to read, the decision falls to the default, novamap.
    start_afresh();
    decide_set_virtual_address_map();
    EXPECT_TRUE(options.novamap);
}

TEST_F(Platform, AStringNumberBeyondTheLastGivesNone)
{
    // A record of 4 bytes, then the single string "a" and the empty string that ends the set.
    // Asking for number 3 needs the search to stop at that end; going on would read past the 7
    // bytes.
    const Blob record = from_hex("04 04 0000 6100 00");
    EXPECT_EQ(find_smbios_string(reinterpret_cast<const SmbiosHeader*>(record.data()), 3), nullptr);
}

TEST_F(Platform, TellsTheSecureBootState)
{
    using enum SecureBootState;
    constexpr u32 lasting = Variables::volatile_attributes | EFI_VARIABLE_NON_VOLATILE;
    const struct {
        Blob secure_boot, setup_mode, shim_state;
        SecureBootState state;
        u32 shim_attributes = Variables::volatile_attributes;
    } cases[] = {
        {{}, {}, {}, disabled},    {{0}, {0}, {}, disabled},          {{1}, {1}, {}, disabled},
        {{1}, {}, {}, enabled},    {{1}, {0}, {0}, enabled},          {{1}, {0}, {1}, disabled},
        {{1, 0}, {}, {}, unknown}, {{1}, {0}, {1}, enabled, lasting},
    };
    const std::map<SecureBootState, std::string> messages{
        {disabled, ""},
        {enabled, lines({"UEFI Secure Boot is enabled."})},
        {unknown, lines({"ERROR: Could not determine UEFI Secure Boot status."})}};

    for (const auto& machine : cases) {
        start_afresh();
        // High enough to let the informational "enabled" line through, so that the silence in the
        // disabled cases means something.
        options.stub_loglevel = 10;
        if (!machine.secure_boot.empty())
            firmware.variables.set(EFI_GLOBAL_VARIABLE, u"SecureBoot", machine.secure_boot);
        if (!machine.setup_mode.empty())
            firmware.variables.set(EFI_GLOBAL_VARIABLE, u"SetupMode", machine.setup_mode);
        if (!machine.shim_state.empty())
            firmware.variables.set(SHIM_LOCK_PROTOCOL_GUID, u"MokSBStateRT", machine.shim_state,
                                   machine.shim_attributes);
        EXPECT_EQ(get_secure_boot_state(), machine.state) << "case " << &machine - cases;
        EXPECT_EQ(console(), messages.at(machine.state));
    }
}

TEST_F(Platform, DisconnectsDevicesBehindBridgesBeforeStoppingTheirDma)
{
    const auto add = [this](u16 class_code, size_t bus) -> PciFunction& {
        return firmware.add<PciFunction>(
            PciFunction::Identity{.class_code = class_code, .command = 0x147, .bus = bus});
    };
    const PciFunction& bridge = add(0x0604, 0);
    const PciFunction& disk = add(0x0100, 0);
    const PciFunction& display = add(0x0300, 1);
    const PciFunction& network = add(0x0200, 1);
    // At the time a driver is disconnected, the bridge must still pass its device's DMA. Clearing
    // the bridge first would cut off a device whose driver is still at work.
    firmware.calls.before("DisconnectController", [&] { EXPECT_EQ(bridge.command(), 0x147); });

    ASSERT_EQ(boot(u"efi=disable_early_pci_dma"), entered_kernel);
    // Of the four functions only the network device is disconnected: the disk is on bus 0, not
    // behind the bridge, and the display is spared although it is on bus 1.
    EXPECT_THAT(firmware.handles.disconnected, ElementsAre(network.handle));
    // The bridge alone loses its bus master bit, 0x4: 0x147 becomes 0x143. The devices' own
    // command registers stay as they were.
    EXPECT_THAT((std::array{bridge.command(), disk.command(), display.command(), network.command()}),
                ElementsAre(0x143, 0x147, 0x147, 0x147));
}

TEST_F(Platform, PciFailuresAreReportedAndSkipped)
{
    // No PCI function exists yet, so this call finds no handles, reports that and returns.
    disable_pci_bridge_busmaster();

    const PciFunction::Identity bridge{.class_code = 0x0604, .command = 0x4};
    firmware.add<PciFunction>(bridge);
    const PciFunction& second = firmware.add<PciFunction>(bridge);
    // The write to the first bridge fails. The loop must go on to the second, whose command drops
    // from 0x4 to 0, and report the failure once.
    firmware.calls.fail("Pci.Write", EFI_DEVICE_ERROR, 1);
    disable_pci_bridge_busmaster();

    EXPECT_EQ(second.command(), 0);
    EXPECT_EQ(console(), lines({"ERROR: Failed to locate PCI I/O handles",
                                "ERROR: Failed to disable PCI busmastering"}));
}

} // namespace
} // namespace vestrel::zimg::test
