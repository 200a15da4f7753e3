// Profiles, and the choice of the devicetree and the firmware blob that suit the machine.
#include "src/boot/sections.h"

#include "efi/include/devicetree.h"
#include "tests/src/boot/fixture.h"
#include "tests/src/boot/full_machine.h"

namespace vestrel::stub {
namespace {

using namespace testing;
using namespace test;
using fake::append;
using fake::blob;
using fake::Blob;

class Sections : public StubTest {
protected:
    Result<UnifiedSections> locate(const PeFile& file, std::initializer_list<u32> profiles = {base_profile})
    {
        TRY(firmware.image.load(file.bytes()));
        const PeSections image = TRY(pe_section_table_from_base(image_bytes(firmware.image)));
        UnifiedSections sections{.memory = image.memory};
        for (const u32 profile : profiles)
            TRY(pe_locate_profile_sections(image, profile, sections));
        return sections;
    }

    static PeFile with_devicetrees(const Blob& hwids)
    {
        Blob second_b = devicetree_blob({"b"});
        second_b.push_back(0);
        return PeFile{}
            .add(".dtb", devicetree_blob({"plain"}))
            .add(".dtbauto", "malformed")
            .add(".dtbauto", devicetree_blob({"a"}))
            .add(".dtbauto", devicetree_blob({"b"}))
            .add(".dtbauto", second_b)
            .add(".hwids", hwids);
    }
};

TEST_F(Sections, AProfileReplacesTheBasesSectionsAndNoOtherProfilesCount)
{
    const PeFile file = PeFile{}
                            .add(".osrel", "o")
                            .add(".cmdline", "base")
                            .add(".cmdline", "second")
                            .add(".profile", "A")
                            .add(".pcrsig", "sig A")
                            .add(".initrd", "A's")
                            .add(".profile", "B")
                            .add(".cmdline", "of B")
                            .add(".pcrsig", "sig B");
    const auto found = [&](u32 number) {
        using enum UnifiedSection;
        const UnifiedSections sections = must(locate(file, {base_profile, number}));
        std::string texts;
        for (const auto section : {osrel, cmdline, profile, pcrsig, initrd})
            texts += std::string{text_in(sections[section])} + "|";
        return texts;
    };
    EXPECT_EQ(found(base_profile), "o|base||||");
    EXPECT_EQ(found(0), "o|base|A|sig A|A's|");
    EXPECT_EQ(found(1), "o|of B|B|sig B||");
    EXPECT_EQ(locate(file, {2}).error(), EFI_NOT_FOUND);
}

TEST_F(Sections, OneThatReachesBeyondTheImageIsPassedOver)
{
    PeFile file = PeFile{}
                      .add(".osrel", "too long")
                      .add(".osrel", "wraps")
                      .add(".osrel", "fits")
                      .add(".osrelx", "other");
    file.sections[0].VirtualSize = 0x4001;
    file.sections[1].VirtualSize = -0x1fff;
    EXPECT_EQ(text_in(must(locate(file))[UnifiedSection::osrel]), "fits");

    // Nor does it help the image to claim more than the firmware loaded.
    firmware.image.ImageSize = 0x3003;
    EXPECT_TRUE(
        pe_locate_section(must(pe_section_table_from_base(image_bytes(firmware.image))), ".osrel").empty());
}

TEST_F(Sections, WithoutAFirmwareDevicetreeTheHardwareIdsChoose)
{
    const PeFile file = with_devicetrees(hwids_for("b", "fw"));
    EXPECT_EQ(blob(must(locate(file)).devicetree()), devicetree_blob({"plain"}));
    EXPECT_THAT(logged(), IsEmpty());

    add_identity(firmware);
    EXPECT_EQ(blob(must(locate(file)).devicetree()), devicetree_blob({"b"}));
    EXPECT_THAT(logged(), ElementsAre("Found bad DT blob in PE section 1"));
}

TEST_F(Sections, TheFirmwaresDevicetreeOverrulesTheHardwareIds)
{
    for (const auto& [compatible, chosen] : {std::pair{"a", "a"}, {"unknown", "plain"}}) {
        start_afresh();
        add_identity(firmware);
        firmware.add_table(EFI_DTB_TABLE_GUID, devicetree_blob({compatible}));
        EXPECT_EQ(blob(must(locate(with_devicetrees(hwids_for("b", "fw")))).devicetree()),
                  devicetree_blob({chosen}));
        EXPECT_THAT(logged(), IsEmpty());
    }

    // One that is not a whole tree, or whose root has no compatible of its own (its child's is no name for
    // the machine), names no machine, and its table still keeps the hardware IDs out.
    for (const Blob& unnamed : {overlapping_devicetree(), devicetree_blob({})}) {
        start_afresh();
        add_identity(firmware);
        firmware.add_table(EFI_DTB_TABLE_GUID, unnamed);
        PeFile file = with_devicetrees(hwids_for("b", "fw"));
        file.add(".dtbauto", devicetree_blob({"sample,child"}));
        EXPECT_EQ(blob(must(locate(file)).devicetree()), devicetree_blob({"plain"}));
        EXPECT_THAT(logged(), IsEmpty());
    }
}

TEST_F(Sections, DevicetreesThatShareTheirBytesAreJudgedEachByItsOwnLength)
{
    const Blob tree = devicetree_blob({"b"});
    // Headers over one tree, each the tree's size give or take a few bytes.
    const auto image = [&](std::initializer_list<int> changes) {
        Blob bytes = tree;
        bytes.resize(tree.size() + 8);
        PeFile file = PeFile{}.add(".data", bytes);
        for (const int change : changes) {
            file.add(".dtbauto", "");
            file.sections.back().VirtualAddress = file.sections[0].VirtualAddress;
            file.sections.back().VirtualSize = static_cast<u32>(std::ssize(tree) + change);
        }
        return file.add(".hwids", hwids_for("b", "fw"));
    };
    const auto chosen = [&](const PeFile& file) {
        return must(locate(file))[UnifiedSection::dtbauto].size();
    };
    const auto expect_choices = [&] {
        // A header that cuts the tree short is no tree, though a longer one over the same bytes is.
        EXPECT_EQ(chosen(image({-1, 0, 8})), tree.size());
        EXPECT_EQ(chosen(image({8, 0})), tree.size() + 8);
        EXPECT_EQ(chosen(image({-1, -4})), 0u);
    };

    add_identity(firmware);
    expect_choices();
    EXPECT_THAT(logged(),
                ElementsAre("Found bad DT blob in PE section 1", "Found bad DT blob in PE section 1",
                            "Found bad DT blob in PE section 2"));

    start_afresh();
    add_identity(firmware);
    firmware.add_table(EFI_DTB_TABLE_GUID, devicetree_blob({"b"}));
    expect_choices();
    EXPECT_THAT(logged(), IsEmpty());
}

/// Headers of `tree` one after the other, `count` in all, each a whole tree that reaches to the end over the
/// blocks of the last one: totalsize and the three block offsets of each grow by the headers after it.
Blob stacked_headers(const Blob& tree, u32 count)
{
    constexpr u32 header_size = 40;
    Blob stacked;
    for (u32 header = 0; header < count; ++header) {
        Blob copy(tree.begin(), tree.begin() + header_size);
        for (const u32 field : {4, 8, 12, 16})
            write_at(copy, field, be32{*read_at<be32>(copy, field) + header_size * (count - 1 - header)});
        append(stacked, copy);
    }
    append(stacked, Bytes{tree}.subspan(header_size));
    return stacked;
}

/// `tree` behind a header of no version that claims it and itself as one tree.
Blob behind_a_header_of_no_version(const Blob& tree)
{
    constexpr u32 header_size = 40;
    Blob header(header_size);
    write_at(header, 0, be32{0xd00dfeed});
    write_at(header, 4, be32{static_cast<u32>(header_size + tree.size())});
    append(header, tree);
    return header;
}

TEST_F(Sections, TreesThatOverlapFromDistinctStartsAreReadOnlyAsFarAsTheSectionsReach)
{
    const Blob other = devicetree_blob({"other", std::string(256, 'x')});
    const Blob wanted = devicetree_blob({"b"});
    // Extra headers over the first section's bytes, at these distances from its start.
    const auto image = [&](const Blob& first, std::initializer_list<u32> starts) {
        PeFile file = PeFile{}.add(".dtbauto", first);
        for (const u32 start : starts) {
            file.add(".dtbauto", "");
            file.sections.back().VirtualAddress = file.sections[0].VirtualAddress + start;
            file.sections.back().VirtualSize = file.sections[0].VirtualSize - start;
        }
        return file.add(".dtbauto", wanted).add(".hwids", hwids_for("b", "fw"));
    };
    const struct {
        const char* shape;
        PeFile file;
        std::vector<std::string> complaints;
    } cases[] = {
        {"trees laid apart", image(other, {}), {}},
        {"one tree under many headers", image(other, {0, 0}), {}},
        // A header that claims more than its section is refused before its tree is read, and costs nothing.
        {"a tree cut short",
         image(Blob(other.begin(), other.end() - 1), {}),
         {"Found bad DT blob in PE section 0"}},
        // The first tree takes all the bytes of its section, and so what the check may read but for the last
        // tree's: the trees stacked inside it are refused, though each is whole.
        {"trees stacked one after the other",
         image(stacked_headers(other, 3), {40, 80}),
         {"Found bad DT blob in PE section 1", "Found bad DT blob in PE section 2"}},
        // Two that overlap, the inner one of the wanted tree's size, spend all that the check may read but
        // for that tree's bytes, which it may still read: it overlaps neither.
        {"a tree apart from two that overlap",
         image(behind_a_header_of_no_version(devicetree_blob({"o"})), {40}),
         {"Found bad DT blob in PE section 0"}},
    };
    for (const bool by_firmware : {false, true}) {
        for (const auto& [shape, file, complaints] : cases) {
            SCOPED_TRACE(shape);
            start_afresh();
            add_identity(firmware);
            if (by_firmware)
                firmware.add_table(EFI_DTB_TABLE_GUID, wanted);
            EXPECT_EQ(blob(must(locate(file))[UnifiedSection::dtbauto]), wanted);
            // The firmware's own tree decides quietly.
            EXPECT_EQ(logged(), by_firmware ? std::vector<std::string>{} : complaints);
        }
    }
}

TEST_F(Sections, MalformedHardwareIdsChooseNothing)
{
    add_identity(firmware);
    Blob hwids = hwids_for("b", "fw");
    hwids.pop_back();
    EXPECT_EQ(blob(must(locate(with_devicetrees(hwids))).devicetree()), devicetree_blob({"plain"}));
    EXPECT_THAT(logged(), ElementsAre("HWID matching failed, no DT blob will be selected: Invalid parameter",
                                      "No UEFI FW will be selected: Invalid parameter"));
}

TEST_F(Sections, TheFirmwareBlobIsTheFirstSoundOneWithTheMachinesId)
{
    add_identity(firmware);
    const auto with_word = [](size_t index, u32 value) {
        Blob section = efifw_for("fw");
        write_at(section, 4 * index, value);
        return section;
    };
    const Blob malformed[] = {blob("short"),   with_word(0, 0xfeeddeae), with_word(1, 12),
                              with_word(2, 0), with_word(2, 2),          efifw_for({"fw\0xy", 5}),
                              with_word(3, 5), with_word(3, UINT32_MAX), efifw_for("fw")};
    PeFile file;
    std::vector<std::string> complaints;
    for (const Blob& section : malformed) {
        complaints.push_back("Found bad efifw blob in PE section " + std::to_string(file.sections.size()));
        file.add(".efifw", section);
    }
    file.sections.back().VirtualAddress += 4;
    file.add(".efifw", efifw_for("fw2")).add(".efifw", with_word(3, 3));
    EXPECT_FALSE(must(locate(file)).has(UnifiedSection::efifw));

    EXPECT_EQ(blob(must(locate(file.add(".hwids", hwids_for("a", "fw"))))[UnifiedSection::efifw]),
              with_word(3, 3));
    EXPECT_EQ(logged(), complaints);
}

TEST_F(Sections, FirmwareBlobsThatShareTheirBytesAreJudgedEachOnItsOwn)
{
    add_identity(firmware);
    // Four headers in one run of bytes, whose ids all lie in "xfw\0" at 64: "xfw", "fw" (the same NUL),
    // five bytes with the NUL inside and three without one.
    Blob shared;
    for (const auto [id_offset, id_length] : {std::pair{64u, 4u}, {65u, 3u}, {64u, 5u}, {64u, 3u}})
        append(shared,
               bytes_of(std::array<u32, 4>{0xfeeddead, id_offset - u32(shared.size()), id_length, 0}));
    append(shared, bytes_in(std::string_view{"xfw\0\0\0\0\0", 8}));
    enum : u32 { xfw = 0, fw = 16, nul_inside = 32, unended = 48 };

    const auto image = [&](std::initializer_list<u32> starts, bool own_blob) {
        PeFile file = PeFile{}.add(".data", shared);
        for (const u32 start : starts) {
            file.add(".efifw", "");
            file.sections.back().VirtualAddress = file.sections[0].VirtualAddress + start;
            file.sections.back().VirtualSize = shared.size() - start;
            if (own_blob && start == xfw)
                file.add(".efifw", efifw_for("fw"));
        }
        return file.add(".hwids", hwids_for("a", "fw"));
    };
    const auto chosen = [&](const PeFile& file) { return blob(must(locate(file))[UnifiedSection::efifw]); };

    // A blob of its own that stands first in the table wins, though the shared "fw" lies lower down.
    EXPECT_EQ(chosen(image({unended, nul_inside, xfw, fw, xfw}, true)), efifw_for("fw"));
    EXPECT_EQ(chosen(image({unended, nul_inside, xfw, fw, xfw}, false)),
              Blob(shared.begin() + fw, shared.end()));
    EXPECT_EQ(chosen(image({fw, unended}, false)), Blob(shared.begin() + fw, shared.end()));
    EXPECT_THAT(logged(),
                ElementsAre("Found bad efifw blob in PE section 1", "Found bad efifw blob in PE section 2",
                            "Found bad efifw blob in PE section 1", "Found bad efifw blob in PE section 2"));
}

} // namespace
} // namespace vestrel::stub
