// Addons: small signed PE images beside the stub that add to its command line, devicetree and initrd.
#pragma once

#include "efi/include/loaded_image.h"
#include "src/boot/efi-string.h"
#include "src/boot/measure.h"
#include "src/boot/vector.h"

namespace vestrel::stub {

/// A copy of one section of an addon.
struct NamedAddon {
    String16 file_name;
    Buffer blob;
};

/// What the addons contribute, in the order in which they were loaded.
struct Addons {
    String16 command_line;
    Vector<NamedAddon> devicetrees;
    Vector<NamedAddon> initrds;
    Vector<NamedAddon> ucodes;
};

/// Adds the addons of one directory of the stub's volume. Those made for another `kernel_release` are
/// skipped, if one is given. What was gathered before a failure stays.
Result<> load_addons(EFI_HANDLE stub_image, const EFI_LOADED_IMAGE_PROTOCOL& loaded_image,
                     const char16_t* directory, const String8& kernel_release, Addons& addons);

/// Measures a contribution under its file name. `kind` is for the report of a failure.
Result<> measure_addon(const NamedAddon& addon, u32 event_id, const char* kind, MeasurementFlag& parameters);

} // namespace vestrel::stub
