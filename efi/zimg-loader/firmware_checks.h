// What the loader asks of the machine rather than of the kernel: SMBIOS lookups, and three decisions made
// from the firmware's answers (SetVirtualAddressMap, the Secure Boot state, early PCI DMA).
#pragma once

#include "efi/include/smbios.h"
#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

/// The first SMBIOS structure of a type, or null.
const SmbiosHeader* find_smbios_record(SmbiosType type);
/// A structure's string by its number, counted from 1, or null.
const char* find_smbios_string(const SmbiosHeader* record, u8 number);

/// Sets `novamap`, except on the processors whose firmware cannot do without SetVirtualAddressMap.
void decide_set_virtual_address_map();

enum class SecureBootState { unknown = 1, disabled, enabled };

SecureBootState get_secure_boot_state();

/// Keeps the devices behind PCI bridges from writing to memory while the kernel starts.
void disable_pci_bridge_busmaster();

} // namespace vestrel::zimg
