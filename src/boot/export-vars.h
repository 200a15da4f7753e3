// The EFI variables that tell the booted system how it was started. None of them is worth a failed boot.
#pragma once

#include <string_view>

#include "efi/include/loaded_image.h"
#include "src/boot/measure.h"

namespace vestrel::stub {

/// Every variable that this stub writes, or may write, under the boot loader's vendor, but for the boot
/// secret, which has rules of its own. Each write takes its name from here, so no name can be written that
/// forget_planted_variables passes over.
inline constexpr const char16_t* stub_variables[] = {
    u"LoaderDevicePartUUID",
    u"LoaderDeviceURL",
    u"LoaderImageIdentifier",
    u"LoaderFirmwareInfo",
    u"LoaderFirmwareType",
    u"LoaderTpm2ActivePcrBanks",
    u"LoaderKeyboardLayout",
    u"LoaderPcrSMBIOS",
    u"StubInfo",
    u"StubFeatures",
    u"StubProfile",
    u"StubDevicePartUUID",
    u"StubDeviceURL",
    u"StubImageIdentifier",
    u"StubPcrKernelImage",
    u"StubPcrKernelParameters",
    u"StubPcrInitRDSysExts",
    u"StubPcrInitRDConfExts",
};

/// Reached only while compiling a name that stub_variables lacks, which makes that an error.
void name_missing_from_stub_variables();

/// One of stub_variables. A write takes this, so a name outside the table does not compile.
class StubVariable {
public:
    /// Implicit, so that a write names its variable as a plain literal.
    consteval StubVariable(const char16_t* name) : name_(find(name)) {}

    const char16_t* name() const { return name_; }

private:
    static consteval const char16_t* find(std::u16string_view name)
    {
        for (const char16_t* known : stub_variables) {
            if (name == known)
                return known;
        }
        name_missing_from_stub_variables();
        return nullptr;
    }

    const char16_t* name_;
};

/// The variables above are volatile, so any of their names that survived a reset was left by an earlier
/// boot, or planted. Deleting them first means that the booted system reads only what this boot wrote.
void forget_planted_variables();

/// What a boot loader would publish, as far as none has done so in this boot.
void export_common_variables(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image);

void export_stub_variables(const EFI_LOADED_IMAGE_PROTOCOL& loaded_image, u32 profile);

/// Names the register of each kind of measurement that is complete.
void export_pcr_variables(const MeasurementFlags& measured);

} // namespace vestrel::stub
