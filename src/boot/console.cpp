// Looking for a VirtIO console, and switching the screen between text and graphics.
#include "src/boot/console.h"

#include "efi/include/graphics.h"
#include "efi/include/pci.h"
#include "src/boot/cmdline.h"
#include "src/boot/efi-log.h"

namespace vestrel::stub {
namespace {

/// The start of a function's configuration space.
struct PciIdentity {
    u16 vendor;
    u16 device;

    bool operator==(const PciIdentity&) const = default;
};

constexpr PciIdentity virtio_console{.vendor = 0x1af4, .device = 0x1003};

Result<PciIdentity> read_pci_identity(EFI_HANDLE handle)
{
    auto* pci = TRY(BS->handle_protocol<EFI_PCI_IO_PROTOCOL>(handle));
    PciIdentity identity{};
    TRY(pci->Pci.Read(pci, EfiPciIoWidthUint16, 0, sizeof identity / sizeof(u16), &identity));
    return identity;
}

bool has_virtio_console_pci_device()
{
    const auto handles = BS->locate_handle_buffer<EFI_PCI_IO_PROTOCOL>();
    if (!handles) {
        log_debug(handles.error(),
                  "Failed to locate PCI I/O protocol handles, assuming no VirtIO console: %m");
        return false;
    }
    if (handles->size() == 0) {
        log_debug("No PCI devices found, not scanning for VirtIO console.");
        return false;
    }
    log_debug("Found %zu PCI devices, scanning for VirtIO console...", handles->size());

    bool found = false;
    for (size_t index = 0; index < handles->size(); ++index) {
        const auto identity = read_pci_identity((*handles)[index]);
        if (!identity)
            continue;
        log_debug("PCI device %zu: vendor=%04x device=%04x", index, identity->vendor, identity->device);
        if (*identity == virtio_console && std::exchange(found, true)) {
            log_debug(
                "There is more than one VirtIO console PCI device, cannot determine which one is the console.");
            return false;
        }
    }

    if (found)
        log_debug("Found exactly one VirtIO console PCI device.");
    else
        log_debug("No VirtIO console PCI device found.");
    return found;
}

bool has_graphics_output()
{
    const auto output = BS->locate_protocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>();
    if (output)
        log_debug("EFI Graphics Output Protocol found.");
    else
        log_debug(output.error(), "No EFI Graphics Output Protocol found: %m");
    return static_cast<bool>(output);
}

void append_word(String16& command_line, std::u16string_view word)
{
    log_debug("Appending %ls to kernel command line.", word);
    cmdline_append(command_line, str16_dup_n(word));
}

} // namespace

void cmdline_append_console(String16& command_line)
{
    if (efi_fnmatch(u"console=*", command_line) || efi_fnmatch(u"* console=*", command_line))
        return log_debug("Kernel command line already contains console=, not adding one.");
    if (!has_virtio_console_pci_device())
        return log_debug("No serial or VirtIO console found, not adding console= to kernel command line.");

    // Naming any console turns the kernel's default one, the screen, off.
    const bool keep_screen = has_graphics_output();
    append_word(command_line, u"console=hvc0");
    if (keep_screen)
        append_word(command_line, u"console=tty0");
}

Result<> console_control_set_mode(ScreenMode mode)
{
    const auto protocol = BS->locate_protocol<EFI_CONSOLE_CONTROL_PROTOCOL>();
    if (protocol.error() == EFI_NOT_FOUND)
        return {};
    auto* control = TRY(protocol);

    ScreenMode current{};
    BOOLEAN has_graphics = false;
    BOOLEAN input_locked = false;
    TRY(control->GetMode(control, &current, &has_graphics, &input_locked));
    if (current == mode)
        return {};

    log_pause();
    const EFI_STATUS status = control->SetMode(control, mode);
    ST->ConOut->EnableCursor(ST->ConOut, false);
    return status;
}

void console_reassert_attribute(size_t attribute)
{
    ST->ConOut->SetAttribute(ST->ConOut, attribute ^ EFI_BRIGHT);
    ST->ConOut->SetAttribute(ST->ConOut, attribute);
}

} // namespace vestrel::stub
