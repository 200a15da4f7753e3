// The loader on the fake firmware: a payload to carry, the seam that stands in for the kernel, and ways to
// look at what the kernel would have found.
#pragma once

#include <initializer_list>
#include <optional>

#include "efi/include/handoff.h"
#include "tests/firmware/firmware.h"
#include "tests/firmware/volume.h"

namespace vestrel::zimg::test {

using namespace fake;

Blob joined(std::initializer_list<Blob> parts);

/// Bytes that repeat rarely enough to show any that are out of place.
Blob pattern(size_t size, u8 start = 0);

/// A tree with that model, two memory reservations and a /chosen node that holds "stdout-path".
Blob source_devicetree(const std::string& model);

/// A tree whose header passes its own checks but whose blocks overlap, and whose reservation map never ends:
/// libfdt's fdt_open_into copies a negative size from it.
Blob overlapping_devicetree();

/// Knows two forms: "fs1:REST" is a file on `volume`, or another kind of node if REST is empty, and any
/// other text is a lone file node.
class PathFromText : public EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL, Pinned {
public:
    PathFromText();

    Volume volume;
};

class Rig : Pinned {
public:
    static constexpr u32 image_size = 0x13000;
    static constexpr u32 code_size = 0x8000;

    struct KernelEntry {
        u64 address;
        u64 devicetree;
    };

    /// Also binds the loader's routines to the firmware, for tests that call one directly.
    explicit Rig(Firmware& firmware);
    ~Rig();

    static const Blob& kernel_image();

    /// Something for every step of a boot to work on. The loader's own volume holds a.img, b.img and
    /// board.dtb.
    void add_everything();
    /// What "initrd=a.img initrd=b.img" loads from that volume.
    static Blob initrd_of_files();
    /// An SMBIOS processor structure. With no version, its string number is 0.
    void add_processor(u32 id, std::optional<std::string_view> version = std::nullopt);

    Outcome boot();

    /// A property of the tree that the kernel was entered with.
    std::optional<Blob> property(const char* path, const char* name) const;
    std::optional<Blob> chosen(const char* name) const { return property("/chosen", name); }
    /// What the initrd table leads to.
    std::optional<Blob> initrd() const;

    /// By default kernel_image(), compressed.
    Blob payload;
    std::optional<KernelEntry> entry;

private:
    Firmware& firmware_;
};

} // namespace vestrel::zimg::test
