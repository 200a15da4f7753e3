// Which SMBIOS structures are measured, and how.
#include "src/boot/measure-smbios.h"

#include "src/boot/efi-log.h"
#include "src/boot/efivars.h"
#include "src/boot/export-vars.h"
#include "src/boot/measure.h"
#include "src/boot/smbios.h"

namespace vestrel::stub {
namespace {

constexpr StubVariable announcement{u"LoaderPcrSMBIOS"};

constexpr u32 system_event_id = 0xd5cb7cbc;
constexpr u32 baseboard_event_id = 0xe0d47bc8;
constexpr u32 oem_strings_event_id = 0xc0b3bd23;

struct SmbiosMeasurement {
    bool measured = false;
    bool failed = false;
};

void measure_smbios_raw(Bytes data, u32 event_id, const char16_t* description, SmbiosMeasurement& result)
{
    const auto measured = tpm_log_tagged_event(pcr::platform_config, data, event_id, description);
    if (!measured) {
        log_error(measured.error(), "Unable to measure SMBIOS structure (%ls): %m", description);
        result.failed = true;
    }
    result.measured |= measured.value_or(false);
}

void measure_smbios_object(Bytes structure, SmbiosHeader header, SmbiosMeasurement& result)
{
    switch (header.type) {
    case SmbiosType::system: {
        // What woke the machine differs from boot to boot, and is no part of its identity.
        constexpr size_t wake_up_type = offsetof(SmbiosSystem, wake_up_type);
        Buffer copy;
        if (header.length > wake_up_type) {
            copy = Buffer::copy_of(structure);
            copy.bytes()[wake_up_type] = 0;
            structure = copy;
        }
        return measure_smbios_raw(structure, system_event_id, u"smbios:type1", result);
    }
    case SmbiosType::baseboard:
        return measure_smbios_raw(structure, baseboard_event_id, u"smbios:type2", result);
    case SmbiosType::oem_strings:
        return measure_smbios_raw(structure, oem_strings_event_id, u"smbios:type11", result);
    default:
        return;
    }
}

} // namespace

void measure_smbios()
{
    if (!tcg2_interface_check() && !cc_measurement_present())
        return;
    if (efivar_read_this_boot(LOADER_VENDOR_GUID, announcement.name()))
        return;

    SmbiosMeasurement result;
    Bytes structure = smbios_locate_table();
    while (const auto next = smbios_next_structure(structure)) {
        measure_smbios_object(structure.first(structure.size() - next->size()), *smbios_header(structure),
                              result);
        structure = *next;
    }

    if (result.measured && !result.failed)
        efivar_write_number(LOADER_VENDOR_GUID, announcement.name(), pcr::platform_config);
}

} // namespace vestrel::stub
