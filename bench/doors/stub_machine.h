// A fake firmware with the stub's globals pointed at it, and section tables for the stub to search, owned
// by the run that a door times.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "src/boot/sections.h"
#include "tests/firmware/firmware.h"
#include "tests/src/boot/full_machine.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::bench {

/// The machine that the hardware IDs of `test::hwids_for` name.
inline std::shared_ptr<fake::Firmware> stub_machine()
{
    auto firmware = std::make_shared<fake::Firmware>();
    test::load_stub(*firmware);
    test::add_identity(*firmware);
    return firmware;
}

/// Blobs laid one after the other at 8-byte boundaries, and a section table over them.
struct SectionImage {
    std::vector<stub::PeSectionHeader> table;
    fake::Blob memory;
    /// Where each blob lies.
    std::vector<stub::PeSectionHeader> blobs;

    void place(Bytes blob)
    {
        blobs.push_back({.VirtualSize = static_cast<u32>(blob.size()),
                         .VirtualAddress = static_cast<u32>(memory.size())});
        memory.insert(memory.end(), blob.begin(), blob.end());
        memory.resize((memory.size() + 7) & ~size_t{7});
    }

    /// A header of this name over the blob of this number.
    void add(std::string_view name, size_t blob)
    {
        stub::PeSectionHeader header = blobs[blob];
        std::memcpy(header.Name, name.data(), std::min(name.size(), sizeof header.Name));
        table.push_back(header);
    }

    stub::PeSections sections() const { return {.table = table, .memory = memory}; }
};

/// `headers` sections named `name`, each over blob `blob_of(index)` of `blobs`, and then the ".hwids" that
/// names the machine's compatible "a" and firmware "fw".
inline std::shared_ptr<SectionImage> image_choosing(std::string_view name, size_t headers,
                                                    const std::vector<fake::Blob>& blobs,
                                                    const std::function<size_t(size_t)>& blob_of)
{
    auto image = std::make_shared<SectionImage>();
    for (const fake::Blob& blob : blobs)
        image->place(blob);
    image->place(test::hwids_for("a", "fw"));
    for (size_t index = 0; index < headers; ++index)
        image->add(name, blob_of(index));
    image->add(".hwids", blobs.size());
    return image;
}

/// The search for every unified section that the stub makes of its own image.
inline std::function<void()> locate_sections_in(std::shared_ptr<const SectionImage> image,
                                                std::shared_ptr<fake::Firmware> firmware = stub_machine())
{
    return [firmware = std::move(firmware), image = std::move(image)] {
        stub::UnifiedSections sections{.memory = image->memory};
        stub::pe_locate_sections(image->sections(), sections);
    };
}

} // namespace vestrel::bench
