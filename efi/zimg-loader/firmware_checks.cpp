// Reads SMBIOS, the Secure Boot variables and PCI configuration space.
#include "efi/zimg-loader/firmware_checks.h"

#include <string_view>

#include "efi/include/pci.h"
#include "efi/include/security.h"
#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/options.h"

namespace vestrel::zimg {
namespace {

// The ID is tried first, and the version string only when the ID matches neither value. A field
// that the record is too short to hold counts as 0, which matches no ID and names no string.
bool needs_virtual_address_map(const SmbiosHeader& record)
{
    // Bits 4 to 15 are left out of the comparison, so 0x0a16'3f21 is read as 0x0a16'0001 and
    // matches.
    constexpr u32 compared_id_bits = 0xffff'000f;

    const Bytes fields{reinterpret_cast<const u8*>(&record), record.length};
    const u32 id = read_at<u32>(fields, offsetof(SmbiosProcessor, id)).value_or(0) & compared_id_bits;
    if (id == 0x0a16'0001 || id == 0x0a16'0002)
        return true;

    const u8 number = read_at<u8>(fields, offsetof(SmbiosProcessor, version)).value_or(0);
    const char* text = find_smbios_string(&record, number);
    const std::string_view version = text ? text : "";
    return version.starts_with("Ampere(TM) Altra(TM) Processor") || version.starts_with("eMAG");
}

// The variable must fit in one byte: GetVariable fails on a longer one, and the caller gets that
// error. `attributes` may stay null when they are not needed.
Result<u8> read_byte_variable(const char16_t* name, const EFI_GUID& vendor, u32* attributes = nullptr)
{
    u8 value = 0;
    size_t size = sizeof(value);
    TRY(runtime_services().GetVariable(name, &vendor, attributes, &size, &value));
    return value;
}

/// Only the shim sets the variable anew at every boot; a non-volatile one could be anybody's.
bool shim_validation_is_off()
{
    u32 attributes = 0;
    // A variable that is missing or unreadable counts as 0, so shim validation is then taken to be
    // on.
    const u8 state = read_byte_variable(u"MokSBStateRT", SHIM_LOCK_PROTOCOL_GUID, &attributes).value_or(0);
    return state == 1 && !(attributes & EFI_VARIABLE_NON_VOLATILE);
}

namespace pci {
constexpr u32 command_offset = 0x04, class_offset = 0x0a;
constexpr u16 command_bus_master = bit(2);
constexpr u16 vga_class = 0x0300, bridge_class = 0x0604;
} // namespace pci

Result<EFI_PCI_IO_PROTOCOL*> pci_function(EFI_HANDLE handle)
{
    auto* function = TRY(boot_services().handle_protocol<EFI_PCI_IO_PROTOCOL>(handle));
    // Success with a null interface becomes an error here, so callers can use the pointer without
    // a check of their own.
    if (!function)
        return EFI_UNSUPPORTED;
    return function;
}

Result<u16> read_config_word(EFI_PCI_IO_PROTOCOL& function, u32 offset)
{
    u16 word = 0;
    TRY(function.Pci.Read(&function, EfiPciIoWidthUint16, offset, 1, &word));
    return word;
}

/// A driver must not be left waiting for DMA that no longer gets through. The display keeps its driver,
/// or the framebuffer would go.
Result<> disconnect_if_behind_bridge(EFI_HANDLE handle)
{
    auto* function = TRY(pci_function(handle));
    size_t segment = 0, bus = 0, device = 0, number = 0;
    TRY(function->GetLocation(function, &segment, &bus, &device, &number));
    if (bus == 0 || TRY(read_config_word(*function, pci::class_offset)) == pci::vga_class)
        return {};
    return boot_services().DisconnectController(handle, nullptr, nullptr);
}

Result<> stop_bus_mastering_if_bridge(EFI_HANDLE handle)
{
    auto* function = TRY(pci_function(handle));
    if (TRY(read_config_word(*function, pci::class_offset)) != pci::bridge_class)
        return {};
    u16 command = TRY(read_config_word(*function, pci::command_offset));
    if (!(command & pci::command_bus_master))
        return {};

    // The other command bits go back as they were read: 0x0007 becomes 0x0003, so I/O and memory
    // decoding stay on.
    command &= ~pci::command_bus_master;
    return or_report(function->Pci.Write(function, EfiPciIoWidthUint16, pci::command_offset, 1, &command),
                     LEVEL_ERROR "ERROR: Failed to disable PCI busmastering\n");
}

} // namespace

const SmbiosHeader* find_smbios_record(SmbiosType type)
{
    auto* smbios = boot_services().locate_protocol<EFI_SMBIOS_PROTOCOL>().value_or(nullptr);
    // This handle value asks GetNext to start from the first record.
    u16 handle = SMBIOS_HANDLE_PI_RESERVED;
    const SmbiosHeader* record = nullptr;
    if (!smbios || smbios->GetNext(smbios, &handle, &type, &record, nullptr) != EFI_SUCCESS)
        return nullptr;
    return record;
}

// The strings lie behind the formatted part, each ended by a NUL, and an empty one ends the set.
// With two strings, number 2 skips one and returns the second, while number 4 meets the empty one
// and gives null.
const char* find_smbios_string(const SmbiosHeader* record, u8 number)
{
    if (!record || number == 0)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(record) + record->length;
    for (; number > 1; --number) {
        if (*text == '\0')
            return nullptr;
        text += std::string_view{text}.size() + 1;
    }
    return text;
}

// Without SMBIOS, or with a processor that does not match, `novamap` makes the exit from boot
// services keep runtime regions at their physical addresses. This must therefore run before that
// exit, which reads the option.
void decide_set_virtual_address_map()
{
    const SmbiosHeader* processor = find_smbios_record(SmbiosType::processor);
    if (processor && needs_virtual_address_map(*processor))
        stub_printk(LEVEL_WARNING "WARNING: Working around broken SetVirtualAddressMap()\n");
    else
        options.novamap = true;
}

SecureBootState get_secure_boot_state()
{
    const auto secure_boot = read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE);
    // A missing variable means that the firmware has no Secure Boot, while any other error leaves
    // the state unknown rather than disabled.
    if (secure_boot.error() == EFI_NOT_FOUND)
        return SecureBootState::disabled;
    if (!or_report(secure_boot, LEVEL_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n"))
        return SecureBootState::unknown;

    const u8 setup_mode = read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE).value_or(0);
    if (*secure_boot == 0 || setup_mode == 1 || shim_validation_is_off())
        return SecureBootState::disabled;
    stub_printk(LEVEL_INFO "UEFI Secure Boot is enabled.\n");
    return SecureBootState::enabled;
}

void disable_pci_bridge_busmaster()
{
    const auto handles = or_report(boot_services().locate_handle_buffer<EFI_PCI_IO_PROTOCOL>(),
                                   LEVEL_ERROR "ERROR: Failed to locate PCI I/O handles\n");
    if (!handles)
        return;
    // Drivers are disconnected in a pass of their own, because they could still have DMA under way
    // when a bridge stops forwarding it. A handle's failure is ignored, so that the others still
    // get their turn.
    for (const EFI_HANDLE handle : *handles)
        std::ignore = disconnect_if_behind_bridge(handle);
    for (const EFI_HANDLE handle : *handles)
        std::ignore = stop_bus_mastering_if_bridge(handle);
}

} // namespace vestrel::zimg
