// Memory attributes, devicetree fix-up, PCI and an initrd on offer.
#include "tests/firmware/platform.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

constexpr u32 pci_vendor_offset = 0x00;
constexpr u32 pci_device_offset = 0x02;
constexpr u32 pci_command_offset = 0x04;
constexpr u32 pci_class_offset = 0x0a;

EFI_STATUS get_attributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL*, EFI_PHYSICAL_ADDRESS base, u64 length,
                          u64* attributes)
{
    TRY(enter("GetMemoryAttributes"));
    *attributes = TRY(Firmware::current().memory.access_of(base, length));
    return EFI_SUCCESS;
}

// The sweep spares the calls that make read-only pages fit to be freed, since nothing can make up for them.

EFI_STATUS set_attributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL*, EFI_PHYSICAL_ADDRESS base, u64 length,
                          u64 attributes)
{
    Memory& memory = Firmware::current().memory;
    const bool undoes =
        attributes == EFI_MEMORY_XP && (memory.access_of(base, length).value_or(0) & EFI_MEMORY_RO);
    TRY(enter("SetMemoryAttributes", undoes ? CallKind::dependable : CallKind::fallible));
    return memory.change_access(base, length, attributes, 0);
}

EFI_STATUS clear_attributes(EFI_MEMORY_ATTRIBUTE_PROTOCOL*, EFI_PHYSICAL_ADDRESS base, u64 length,
                            u64 attributes)
{
    TRY(enter("ClearMemoryAttributes",
              attributes & EFI_MEMORY_RO ? CallKind::dependable : CallKind::fallible));
    return Firmware::current().memory.change_access(base, length, 0, attributes);
}

DevicePath initrd_media_path()
{
    return DevicePath{}.node(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP,
                             from_hex("27e46855 fc68 3d4f ac74 ca555231cc68"));
}

} // namespace

MemoryAttributes::MemoryAttributes()
    : EFI_MEMORY_ATTRIBUTE_PROTOCOL{get_attributes, set_attributes, clear_attributes}
{
    Firmware::current().handles.install<EFI_MEMORY_ATTRIBUTE_PROTOCOL>(this);
}

DevicetreeFixup::DevicetreeFixup()
    : EFI_DT_FIXUP_PROTOCOL{.Revision = 0x10000, .Fixup = method<"Fixup", &DevicetreeFixup::fixup>}
{
    Firmware::current().handles.install<EFI_DT_FIXUP_PROTOCOL>(this);
}

EFI_STATUS DevicetreeFixup::fixup(void* devicetree, size_t* buffer_size, u32 flags)
{
    constexpr u32 devicetree_magic = 0xd00d'feed;
    // The third flag has the firmware install the table itself, which the applications never ask for.
    constexpr u32 install_table = 0x4;
    constexpr u32 known_flags = EFI_DT_APPLY_FIXUPS | EFI_DT_RESERVE_MEMORY | install_table;
    if (!devicetree || !buffer_size || flags == 0 || (flags & ~known_flags) != 0 ||
        __builtin_bswap32(*static_cast<const u32*>(devicetree)) != devicetree_magic)
        return EFI_INVALID_PARAMETER;
    calls.push_back({devicetree, *buffer_size, flags});
    if (*buffer_size < needed_size) {
        *buffer_size = std::exchange(needed_size, needed_size + growth);
        return EFI_BUFFER_TOO_SMALL;
    }
    return EFI_SUCCESS;
}

PciFunction::PciFunction(Identity identity)
    : EFI_PCI_IO_PROTOCOL{
          .Pci = {method<"Pci.Read", &PciFunction::read>, method<"Pci.Write", &PciFunction::write>},
          .GetLocation = method<"Pci.GetLocation", &PciFunction::get_location>,
      },
      handle(Firmware::current().handles.install<EFI_PCI_IO_PROTOCOL>(this)), bus_(identity.bus)
{
    write_at(config_, pci_vendor_offset, identity.vendor);
    write_at(config_, pci_device_offset, identity.device);
    write_at(config_, pci_command_offset, identity.command);
    write_at(config_, pci_class_offset, identity.class_code);
}

u16 PciFunction::command() const
{
    return *read_at<u16>(config_, pci_command_offset);
}

std::optional<MutableBytes> PciFunction::window(EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset, size_t count)
{
    return slice(MutableBytes{config_}, offset, count << std::to_underlying(width));
}

EFI_STATUS PciFunction::read(EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset, size_t count, void* buffer)
{
    const auto bytes = window(width, offset, count);
    if (!bytes)
        return EFI_UNSUPPORTED;
    std::ranges::copy(*bytes, static_cast<u8*>(buffer));
    return EFI_SUCCESS;
}

EFI_STATUS PciFunction::write(EFI_PCI_IO_PROTOCOL_WIDTH width, u32 offset, size_t count, const void* buffer)
{
    const auto bytes = window(width, offset, count);
    if (!bytes)
        return EFI_UNSUPPORTED;
    std::copy_n(static_cast<const u8*>(buffer), bytes->size(), bytes->begin());
    return EFI_SUCCESS;
}

EFI_STATUS PciFunction::get_location(size_t* segment, size_t* bus, size_t* device, size_t* function)
{
    *segment = *device = *function = 0;
    *bus = bus_;
    return EFI_SUCCESS;
}

OfferedInitrd::OfferedInitrd(Blob initrd)
    : EFI_LOAD_FILE2_PROTOCOL{method<"LoadFile", &OfferedInitrd::load_file>},
      handle(Firmware::current().handles.add_device(initrd_media_path())), contents(std::move(initrd))
{
    Firmware::current().handles.install<EFI_LOAD_FILE2_PROTOCOL>(this, handle);
}

EFI_STATUS OfferedInitrd::load_file(const EFI_DEVICE_PATH* path, BOOLEAN boot_policy, size_t* size,
                                    void* buffer)
{
    if (!path || boot_policy)
        return EFI_INVALID_PARAMETER;
    if (std::exchange(*size, contents.size()) < contents.size() || !buffer)
        return EFI_BUFFER_TOO_SMALL;
    *size = filled_size.value_or(contents.size());
    std::ranges::copy(Bytes{contents}.first(std::min(*size, contents.size())), static_cast<u8*>(buffer));
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
