// Reads the headers of a PE file, and appends sections to one.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "efi/include/pe.h"
#include "tools/vestrel-pack/problem.h"

namespace vestrel::pack {

using FileContents = std::vector<u8>;

struct PeHeaders {
    /// Makes sure that the headers and every section's data are in the file.
    static Result<PeHeaders> read(Bytes file);

    /// Where the section table ends in the file.
    u64 end() const;
    /// Writes the PE header and the section table back into a file that has room for them.
    void write(MutableBytes file) const;

    u32 offset = 0;
    efi::PeHeader pe{};
    std::vector<efi::PeSectionHeader> sections;
};

struct NewSection {
    /// One to eight characters.
    std::string name;
    Bytes contents;
};

/// A copy of an unsigned PE file with read-only data sections added after its own, in the order given.
Result<FileContents> append_sections(Bytes base, std::span<const NewSection> additions);

} // namespace vestrel::pack
