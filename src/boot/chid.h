// Recognises the machine by its computer hardware IDs (CHIDs): name-based UUIDs over combinations of its
// SMBIOS strings and its panel's identity. The ".hwids" section maps them to devicetrees and firmware.
#pragma once

#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "src/boot/services.h"

namespace vestrel::stub {

enum class HwidsType : u32 { devicetree = 1, firmware = 2 };

/// The offsets count from the start of the section, and 0 stands for no string.
struct HwidsRecord {
    /// The type in the top four bits, above the record's length. 0 ends the table.
    u32 descriptor;
    EFI_GUID chid;
    u32 name_offset;
    u32 target_offset;

    HwidsType type() const { return static_cast<HwidsType>(descriptor >> 28); }

    /// The compatible string or firmware id, given the section in which chid_match found this record.
    std::optional<std::string_view> target(Bytes hwids) const;
};
static_assert(sizeof(HwidsRecord) == 28 && offsetof(HwidsRecord, target_offset) == 24);

/// The record of that type with the machine's most specific CHID. One malformed record spoils the table.
Result<HwidsRecord> chid_match(Bytes hwids, HwidsType type);

} // namespace vestrel::stub
