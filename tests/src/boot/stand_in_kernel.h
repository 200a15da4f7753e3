// What the stub starts on the host: a kernel image that notes what it was handed, and returns.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tests/firmware/firmware.h"

namespace vestrel::test {

/// Gives the stub's globals the values with which its image is loaded, and points it at the firmware.
void load_stub(fake::Firmware& firmware);

class StandInKernel : Pinned {
public:
    /// What it returns, unless `while_running` leaves the firmware.
    static constexpr efi::EFI_STATUS exit_status = efi::EFI_NO_RESPONSE;

    struct HandOver {
        efi::EFI_HANDLE handle;
        efi::EFI_LOADED_IMAGE_PROTOCOL image;
        /// From the image's base; nothing if the firmware started it.
        std::optional<u64> entry;
        std::optional<std::u16string> command_line;
        std::optional<fake::Blob> initrd;
    };

    StandInKernel();
    ~StandInKernel();

    efi::EFI_STATUS enter(efi::EFI_HANDLE handle, std::optional<u64> address);

    /// Nothing until it has been entered.
    std::optional<HandOver> received;
    std::function<void()> while_running = [] {};
};

} // namespace vestrel::test
