// The names and values of the Loader and Stub variables.
#include "src/boot/export-vars.h"

#include "src/boot/device-path-util.h"
#include "src/boot/efi-log.h"
#include "src/boot/efivars.h"
#include "src/boot/format.h"
#include "src/boot/hii.h"
#include "src/boot/part-discovery.h"

namespace vestrel::stub {
namespace {

/// One bit for each feature that the booted system can ask about; this stub has them all.
constexpr u64 stub_features = 0x1fff;

void export_text(StubVariable variable, const String16& value)
{
    if (value)
        efivar_write_string16(LOADER_VENDOR_GUID, variable.name(), value.c_str());
}

void export_unless_set(StubVariable variable, auto make_value)
{
    if (!efivar_read_this_boot(LOADER_VENDOR_GUID, variable.name()))
        export_text(variable, make_value());
}

void export_number(StubVariable variable, u64 value)
{
    efivar_write_number(LOADER_VENDOR_GUID, variable.name(), value);
}

String16 image_identifier(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image)
{
    return device_path_to_str(loaded_image.FilePath).value_or({});
}

String16 with_revision(const char16_t* name, u32 revision)
{
    return format_to_string16("%ls %u.%02u", name, revision >> 16, revision & 0xffff);
}

} // namespace

void forget_planted_variables()
{
    for (const char16_t* name : stub_variables) {
        u32 attributes = 0;
        if (!efivar_read_raw(LOADER_VENDOR_GUID, name, &attributes) ||
            !(attributes & EFI_VARIABLE_NON_VOLATILE))
            continue;
        // Firmware refuses a write that changes a variable's attributes, so as long as this one is there,
        // the booted system would read it in place of what this boot has to say. One that was written with
        // authentication, only the holder of its key may delete.
        if (const EFI_STATUS status = RT->SetVariable(name, &LOADER_VENDOR_GUID, 0, 0, nullptr);
            status != EFI_SUCCESS) {
            log_warning(status, "Failed to remove non-volatile %ls EFI variable from an earlier boot: %m",
                        name);
            std::ignore = tpm_log_planted_variable(name);
        } else {
            log_debug("Removed non-volatile %ls EFI variable from an earlier boot.", name);
        }
    }
}

void export_common_variables(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image)
{
    if (const EFI_HANDLE device = loaded_image.DeviceHandle) {
        export_unless_set(u"LoaderDevicePartUUID", [&] { return disk_partition_uuid_string(device); });
        export_unless_set(u"LoaderDeviceURL", [&] { return device_url_from_handle(device); });
    }
    if (loaded_image.FilePath)
        export_unless_set(u"LoaderImageIdentifier", [&] { return image_identifier(loaded_image); });

    export_unless_set(u"LoaderFirmwareInfo",
                      [] { return with_revision(ST->FirmwareVendor, ST->FirmwareRevision); });
    export_unless_set(u"LoaderFirmwareType", [] { return with_revision(u"UEFI", ST->Hdr.Revision); });
    export_unless_set(u"LoaderTpm2ActivePcrBanks",
                      [] { return format_to_string16("0x%08x", tpm_get_active_pcr_banks()); });
    export_unless_set(u"LoaderKeyboardLayout", hii_query_keyboard_layout_language);
}

void export_stub_variables(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, u32 profile)
{
    efivar_write_string16(LOADER_VENDOR_GUID, StubVariable{u"StubInfo"}.name(),
                          u"vestrel-stub " VESTREL_VERSION);
    efivar_write_raw(LOADER_VENDOR_GUID, StubVariable{u"StubFeatures"}.name(), bytes_of(stub_features));
    export_number(u"StubProfile", profile);

    if (const EFI_HANDLE device = loaded_image.DeviceHandle) {
        export_text(u"StubDevicePartUUID", disk_partition_uuid_string(device));
        export_text(u"StubDeviceURL", device_url_from_handle(device));
    }
    if (loaded_image.FilePath)
        export_text(u"StubImageIdentifier", image_identifier(loaded_image));
}

void export_pcr_variables(const MeasurementFlags& measured)
{
    if (measured.image_sections.is_true())
        export_number(u"StubPcrKernelImage", pcr::kernel_image);
    if (measured.parameters.is_true())
        export_number(u"StubPcrKernelParameters", pcr::kernel_parameters);
    if (measured.system_extensions.is_true())
        export_number(u"StubPcrInitRDSysExts", pcr::system_extensions);
    if (measured.configuration_extensions.is_true())
        export_number(u"StubPcrInitRDConfExts", pcr::kernel_parameters);
}

} // namespace vestrel::stub
