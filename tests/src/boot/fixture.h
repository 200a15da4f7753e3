// The stub on the fake firmware: call its routines directly, or boot an image with it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "src/boot/efi-log.h"
#include "src/boot/efivars.h"
#include "src/boot/stub.h"
#include "tests/firmware/fixture.h"
#include "tests/src/boot/pe_file.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::test {

/// How a boot ends that gets as far as the stand-in kernel, and the line that the stub then logs.
inline constexpr fake::Outcome kernel_ran = fake::returned(StandInKernel::exit_status);
inline constexpr const char* kernel_returned = "Error starting kernel image: No response";

class StubTest : public fake::FirmwareTest {
protected:
    void power_on() override
    {
        load_stub(firmware);
        kernel.received.reset();
    }

    /// Starts the stub in the image that the firmware has loaded.
    fake::Outcome boot()
    {
        load_stub(firmware);
        return firmware.run([&] { return stub::stub_entry(firmware.image.handle, &firmware.system_table); });
    }

    fake::Outcome boot(const PeFile& image)
    {
        EXPECT_EQ(firmware.image.load(image.bytes()), efi::EFI_SUCCESS);
        return boot();
    }

    /// The lines logged so far, without the place that each starts with.
    std::vector<std::string> logged() const
    {
        std::vector<std::string> messages;
        std::istringstream console{firmware.console.text()};
        for (std::string line; std::getline(console, line);)
            messages.push_back(line.substr(line.find(": ", line.find('@')) + 2));
        return messages;
    }

    std::optional<std::string> variable(std::u16string_view name) const
    {
        return firmware.variables.text(stub::LOADER_VENDOR_GUID, name);
    }

    StandInKernel kernel;
};

} // namespace vestrel::test
