// Plays an earlier loader. It starts \EFI\Linux\vestrel.efi after doing what the files in \starter say:
//   options    the image's raw LoadOptions
//   initrd     an initrd to offer through LoadFile2
//   variables  VariableRecords, of volatile variables to set
// If the image returns, the starter prints the status and powers off.
#include <algorithm>

#include "efi/include/handoff.h"
#include "tests/qemu/probe/power.h"
#include "tests/qemu/probe/serial.h"
#include "tests/qemu/support/application.h"

namespace vestrel::efi {
namespace {

struct VariableRecord {
    EFI_GUID vendor;
    char16_t name[64];
    u32 size;
    u8 value[256];
};
static_assert(sizeof(VariableRecord) == 404);

Bytes offered_initrd;

EFI_STATUS load_initrd(EFI_LOAD_FILE2_PROTOCOL*, const EFI_DEVICE_PATH*, BOOLEAN, size_t* size, void* buffer)
{
    if (std::exchange(*size, offered_initrd.size()) < offered_initrd.size() || !buffer)
        return EFI_BUFFER_TOO_SMALL;
    std::copy(offered_initrd.begin(), offered_initrd.end(), static_cast<u8*>(buffer));
    return EFI_SUCCESS;
}

Result<> offer_initrd(EFI_BOOT_SERVICES& boot, Bytes initrd)
{
    static EFI_LOAD_FILE2_PROTOCOL service{load_initrd};
    offered_initrd = initrd;
    EFI_HANDLE handle = nullptr;
    return boot.InstallMultipleProtocolInterfaces(&handle, &EFI_DEVICE_PATH::guid, &LINUX_INITRD_MEDIA,
                                                  &EFI_LOAD_FILE2_PROTOCOL::guid, &service, nullptr);
}

Result<> set_variables(EFI_RUNTIME_SERVICES& runtime, Bytes records)
{
    constexpr u32 attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    for (; const auto record = read_at<VariableRecord>(records); records = records.subspan(sizeof(*record)))
        TRY(runtime.SetVariable(record->name, &record->vendor, attributes, record->size, record->value));
    return {};
}

EFI_STATUS start(const Application& self, EFI_SYSTEM_TABLE& system)
{
    EFI_BOOT_SERVICES& boot = *system.BootServices;
    if (const auto initrd = self.read_file(u"\\starter\\initrd"))
        TRY(offer_initrd(boot, *initrd));
    if (const auto records = self.read_file(u"\\starter\\variables"))
        TRY(set_variables(*system.RuntimeServices, *records));

    const EFI_HANDLE image = TRY(self.load_image(u"\\EFI\\Linux\\vestrel.efi"));
    if (const auto options = self.read_file(u"\\starter\\options")) {
        auto* loaded = TRY(boot.handle_protocol<EFI_LOADED_IMAGE_PROTOCOL>(image));
        loaded->LoadOptions = options->data();
        loaded->LoadOptionsSize = options->size();
    }
    return boot.StartImage(image, nullptr, nullptr);
}

} // namespace

extern "C" [[noreturn]] void starter_entry(EFI_HANDLE handle, EFI_SYSTEM_TABLE* system)
{
    const EFI_STATUS status = start(Application{handle, *system}, *system);
    probe::Line{"returned"}.hex("status", std::to_underlying(status));
    probe::power_off();
}

} // namespace vestrel::efi
