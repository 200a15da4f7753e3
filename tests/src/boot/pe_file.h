// PE files for tests, every header field of which can be made wrong.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "efi/include/pe.h"
#include "tests/firmware/common.h"

namespace vestrel::test {

/// A valid AArch64 application without sections, until it is given some.
class PeFile {
public:
    static constexpr u32 header_offset = 0x40;
    static constexpr u32 first_address = 0x1000;

    PeFile();

    /// Each section starts on the next page.
    PeFile& add(std::string_view name, Bytes contents);
    PeFile& add(std::string_view name, std::string_view text) { return add(name, bytes_in(text)); }

    fake::Blob bytes() const;

    efi::PeHeader header{};
    std::vector<efi::PeSectionHeader> sections;

private:
    fake::Blob contents_;
};

/// A kernel image that is entered at `kernel_entry`: a page of code, and 0x200 bytes of data in 0x400.
PeFile kernel_file();
inline constexpr u32 kernel_entry = PeFile::first_address + 0x10;

/// The least that boots: a unified image with that kernel in it.
PeFile unified_file(const PeFile& kernel = kernel_file());

} // namespace vestrel::test
