// The headers and the section table of a PE image that lies in memory.
#pragma once

#include <span>

#include "base/bytes.h"
#include "efi/include/pe.h"
#include "src/boot/services.h"

namespace vestrel::stub {

/// A kernel image may name no machine at all, and say in a ".compat" section where each one enters.
enum class PeMachines { native, native_or_compatible };

using SectionTable = std::span<const PeSectionHeader>;

struct PeSections {
    SectionTable table;
    /// The image up to its SizeOfImage: no section may reach beyond this.
    Bytes memory;
};

bool verify_pe(const PeHeader& pe, PeMachines machines);

/// Both give EFI_LOAD_ERROR for an image that is malformed or for another machine.
Result<PeHeader> pe_read_header(Bytes image, PeMachines machines);
Result<PeSections> pe_section_table_from_base(Bytes image, PeMachines machines = PeMachines::native);

} // namespace vestrel::stub
