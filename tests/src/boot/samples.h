// Well-formed contents for the sections that the stub parses: devicetrees, hardware-ID tables and bitmaps.
#pragma once

#include <initializer_list>
#include <string_view>

#include "efi/include/types.h"
#include "tests/firmware/common.h"

namespace vestrel::test {

using efi::operator""_guid;

/// A tree whose root has a model, then these compatibles unless there are none, and then a child.
fake::Blob devicetree_blob(std::initializer_list<std::string_view> compatibles);

/// Not well formed, for all that its header passes: its blocks overlap and its reservation map never ends.
fake::Blob overlapping_devicetree();

struct HwidsEntry {
    /// 1 for a devicetree, 2 for firmware.
    u32 type;
    efi::EFI_GUID chid;
    /// The compatible string or firmware id; none if empty.
    std::string_view target;
};

fake::Blob hwids_table(const std::vector<HwidsEntry>& entries);

/// The SMBIOS table of a machine, and the CHID of its manufacturer, family and product name.
fake::Blob sample_machine_smbios();
inline constexpr efi::EFI_GUID sample_machine_chid = "2352f082-e1e4-5a9e-8ae4-1edf178f4f3c"_guid;

struct BmpLayout {
    u32 width = 1;
    u32 height = 1;
    u16 depth = 24;
    u32 compression = 0;
    u32 colours_used = 0;
    /// These lengthen the header: red, green, blue, alpha and whatever follows.
    std::vector<u32> masks;
    /// As 0xRRGGBB.
    std::vector<u32> palette;
    /// Bottom row first, each padded to four bytes.
    fake::Blob rows = fake::Blob(4);
};

fake::Blob bmp_file(const BmpLayout& layout);

} // namespace vestrel::test
