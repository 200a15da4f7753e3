// The host's side of the branch into a kernel image.
#include "tests/src/boot/stand_in_kernel.h"

#include <algorithm>

#include "efi/include/file.h"
#include "efi/include/handoff.h"
#include "src/boot/branch.h"
#include "src/boot/efi-log.h"

namespace vestrel::test {

using namespace fake;

namespace {

// Set while a StandInKernel lives. The start hook and call_image_entry have no parameter to carry
// the object, and both dereference this without a check, so one must exist before an image is
// entered.
StandInKernel* current_kernel = nullptr;

std::optional<std::u16string> command_line_of(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    // Absent means both a null pointer and a size of zero. An empty command line is still two
    // bytes long, for its NUL, and u"ab" takes six.
    if (!image.LoadOptions && image.LoadOptionsSize == 0)
        return std::nullopt;
    const std::u16string text = static_cast<const char16_t*>(image.LoadOptions);
    if (image.LoadOptionsSize != (text.size() + 1) * sizeof(char16_t))
        violation("LoadOptionsSize is not that of the command line with its NUL");
    return text;
}

std::optional<Blob> fetch_initrd(Handles& handles)
{
    const EFI_DEVICE_PATH* path = LINUX_INITRD_MEDIA.path();
    EFI_HANDLE device = nullptr;
    if (handles.locate_device_path(&EFI_LOAD_FILE2_PROTOCOL::guid, &path, &device) != EFI_SUCCESS)
        return std::nullopt;

    auto* service = handles.find<EFI_LOAD_FILE2_PROTOCOL>(device);
    size_t size = 0;
    // The first call has no buffer and must answer that it is too small, leaving the needed size
    // in `size`; the second fills a buffer of that size. Another answer to either call counts as
    // no initrd.
    const EFI_STATUS asked = service->LoadFile(service, path, false, &size, nullptr);
    Blob initrd(size);
    if (asked != EFI_BUFFER_TOO_SMALL ||
        service->LoadFile(service, path, false, &size, initrd.data()) != EFI_SUCCESS)
        return std::nullopt;
    return initrd;
}

/// On its own road the stub alone writes the code, so it alone can make the instruction cache see it.
void check_code_is_synced(u64 entry)
{
    // The latest first: pages that held an earlier image may hold this one.
    const Firmware& firmware = Firmware::current();
    for (size_t i = firmware.synced_code.size(); i-- > 0;) {
        const auto [address, size] = firmware.synced_code[i];
        // The subtraction is unsigned, so an entry below the range wraps to a huge value and this
        // one comparison checks both ends.
        if (entry - address >= size)
            continue;
        if (!std::ranges::equal(firmware.synced_contents[i],
                                Bytes{reinterpret_cast<const u8*>(address), size}))
            violation("the kernel image's code is changed after the instruction cache was synced");
        return;
    }
    violation("the kernel image is entered where the instruction cache was never synced");
}

} // namespace

void load_stub(Firmware& firmware)
{
    stub::use_system_table(&firmware.system_table);
    stub::log_max_level = stub::default_log_level;
    stub::log_message_count = 0;
    stub::assert_in_progress = false;
    // The kernel is looked up when an image starts, not here, so it may be created after this
    // call. Without an address, `entry` stays empty and no sync is checked.
    firmware.images.on_start = [](Image& image) { return current_kernel->enter(image.handle, std::nullopt); };
}

StandInKernel::StandInKernel()
{
    current_kernel = this;
}

StandInKernel::~StandInKernel()
{
    current_kernel = nullptr;
}

EFI_STATUS StandInKernel::enter(EFI_HANDLE handle, std::optional<u64> address)
{
    Handles& handles = Firmware::current().handles;
    // The check applies only when the stub branches under its own image handle.
    if (address && handle == Firmware::current().image.handle)
        check_code_is_synced(*address);
    const EFI_LOADED_IMAGE_PROTOCOL& image = *handles.find<EFI_LOADED_IMAGE_PROTOCOL>(handle);
    // The protocol is copied, but its pointers still lead into the firmware's memory, so the
    // command line and initrd are copied out as well. An entry at 0x5400 in an image based at
    // 0x5000 is noted as 0x400.
    received = HandOver{
        .handle = handle,
        .image = image,
        .entry = address.transform([&](u64 absolute) { return absolute - address_of(image.ImageBase); }),
        .command_line = command_line_of(image),
        .initrd = fetch_initrd(handles),
    };
    // This runs after `received` is filled, so that the callback can inspect it.
    while_running();
    return exit_status;
}

} // namespace vestrel::test

vestrel::efi::EFI_STATUS vestrel::stub::call_image_entry(EFI_PHYSICAL_ADDRESS entry, EFI_HANDLE image,
                                                         EFI_SYSTEM_TABLE*)
{
    return test::current_kernel->enter(image, entry);
}
