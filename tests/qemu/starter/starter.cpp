// Plays an earlier loader. It starts \EFI\Linux\vestrel.efi after doing what the files in \starter say:
//   options    the image's raw LoadOptions
//   initrd     an initrd to offer through LoadFile2
//   variables  VariableRecords, each followed by its data: variables to set, with any attributes, as an
//              earlier loader, an earlier boot or the running system could have left them
// Like a driver that wants DMA, it also makes every PCI bridge a bus master, which EDK2 by itself does not.
// If a step fails or the image returns, the starter prints the status and powers off.
#include <algorithm>

#include "efi/include/handoff.h"
#include "efi/include/pci.h"
#include "tests/qemu/probe/power.h"
#include "tests/qemu/probe/serial.h"
#include "tests/qemu/support/application.h"

namespace vestrel::efi {
namespace {

/// The data goes to SetVariable as it is, so that an authenticated write carries its descriptor before
/// the value.
struct VariableRecord {
    EFI_GUID vendor;
    char16_t name[64];
    u32 attributes;
    u32 size;
};
static_assert(sizeof(VariableRecord) == 152);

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
    while (const auto record = read_at<VariableRecord>(records)) {
        const auto data = slice(records, sizeof(*record), record->size);
        if (!data)
            return EFI_BAD_BUFFER_SIZE;
        TRY(runtime.SetVariable(record->name, &record->vendor, record->attributes, data->size(),
                                data->data()));
        records = records.subspan(sizeof(*record) + data->size());
    }
    return {};
}

Result<> make_bridges_bus_masters(EFI_BOOT_SERVICES& boot)
{
    constexpr u32 command_offset = 0x04, class_offset = 0x0a;
    constexpr u16 bridge_class = 0x0604, io_memory_and_bus_master = 0x7;

    size_t count = 0;
    EFI_HANDLE* handles = nullptr;
    TRY(boot.LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL::guid, nullptr, &count, &handles));
    for (const EFI_HANDLE handle : std::span{handles, count}) {
        auto* function = TRY(boot.handle_protocol<EFI_PCI_IO_PROTOCOL>(handle));
        u16 kind = 0;
        TRY(function->Pci.Read(function, EfiPciIoWidthUint16, class_offset, 1, &kind));
        if (kind == bridge_class)
            TRY(function->Pci.Write(function, EfiPciIoWidthUint16, command_offset, 1,
                                    &io_memory_and_bus_master));
    }
    return {};
}

EFI_STATUS start(const Application& self, EFI_SYSTEM_TABLE& system)
{
    EFI_BOOT_SERVICES& boot = *system.BootServices;
    // U-Boot has no PCI protocol.
    std::ignore = make_bridges_bus_masters(boot);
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
