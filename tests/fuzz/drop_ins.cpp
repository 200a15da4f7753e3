// Any names and contents for the files in every folder that the stub takes drop-ins and addons from. The
// initrd that the kernel receives is read back with a reader of this fuzzer's own: each file that the name
// rules keep is there, under its folder, with its bytes, and nothing else is.
#include <algorithm>
#include <optional>
#include <ranges>
#include <string>

#include "tests/fuzz/stub_rig.h"

namespace vestrel::fuzz {
namespace {

using namespace fake;
using namespace test;

enum class Folder : u8 { own, credentials, extensions, addons };
constexpr std::u16string_view folder_paths[] = {u"os.efi.extra.d", u"loader\\credentials",
                                                u"loader\\extensions", u"loader\\addons"};

/// The suffixes that the stub looks for, in both cases, and names that only nearly end in one.
constexpr std::u16string_view suffixes[] = {
    u"",
    u".cred",
    u".CRED",
    u".raw",
    u".RAW",
    u".confext.raw",
    u".Confext.Raw",
    u".addon.efi",
    u".ADDON.EFI",
    u".cred.bak",
    u".raw.confext",
    u"cred",
    u".addon.efi.x",
    u".Cred",
    u".confext.raw.x",
    u"x.Addon.Efi",
};

struct Entry {
    Folder folder;
    std::u16string name;
    Blob contents;
    bool directory = false;
    /// A drop-in that cannot be opened.
    bool unreadable = false;
    /// An addon's contents are its microcode rather than its initrd.
    bool microcode = false;
};

/// Each entry is a flags byte (folder in bits 0-1, directory in bit 2, unreadable or microcode in bit 3,
/// suffix in bits 4-7), the lengths of its name stem and its contents, then the stem and the contents. A
/// stem byte is a character, except that 0 stands for a backslash, and FF for the 16-bit unit that follows.
std::vector<Entry> entries_of(Bytes input)
{
    std::vector<Entry> entries;
    while (input.size() >= 3) {
        const u8 flags = input[0];
        size_t stem_length = input[1];
        const size_t contents_length = input[2];
        input = input.subspan(3);

        Entry entry{.folder = Folder{static_cast<u8>(flags & 3)},
                    .directory = (flags & 4) != 0,
                    .unreadable = (flags & 8) != 0,
                    .microcode = (flags & 8) != 0};
        while (stem_length-- > 0 && !input.empty()) {
            char16_t unit = input[0] == 0 ? u'\\' : input[0];
            input = input.subspan(1);
            if (unit == 0xff && input.size() >= 2) {
                unit = static_cast<char16_t>(input[0] | input[1] << 8);
                input = input.subspan(2);
            }
            entry.name += unit == 0 ? u'\\' : unit;
        }
        entry.name += suffixes[flags >> 4];
        const size_t taken = std::min(contents_length, input.size());
        entry.contents = blob(input.first(taken));
        input = input.subspan(taken);
        entries.push_back(std::move(entry));
    }
    return entries;
}

char16_t folded(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
}

bool same_name(std::u16string_view a, std::u16string_view b)
{
    return std::ranges::equal(a, b, {}, folded, folded);
}

bool ends_in(std::u16string_view name, std::u16string_view suffix)
{
    return name.size() >= suffix.size() && same_name(name.substr(name.size() - suffix.size()), suffix);
}

/// What may be listed in a folder: a name once, whatever its case, and none that the folder lists itself.
/// The fake volume makes no subfolders of names, so a backslash stays part of one.
bool listable(const std::vector<Entry>& kept, const Entry& entry)
{
    if (entry.name.empty() || entry.name == u"." || entry.name == u"..")
        return false;
    return std::ranges::none_of(kept, [&](const Entry& other) {
        return other.folder == entry.folder && same_name(other.name, entry.name);
    });
}

/// The rule for every folder: a plain file with a name of at most 255 ASCII characters, not hidden, one
/// entry of its folder and no path, and with the suffix but not the excluded one.
bool kept(const Entry& entry, std::u16string_view suffix, std::u16string_view excluded = {})
{
    const std::u16string_view name = entry.name;
    return !entry.directory && !name.starts_with(u'.') && name.size() <= 255 &&
           std::ranges::all_of(name,
                               [](char16_t unit) { return unit <= 0x7f && unit != u'/' && unit != u'\\'; }) &&
           ends_in(name, suffix) && (excluded.empty() || !ends_in(name, excluded));
}

struct Archive {
    Folder folder;
    std::u16string_view suffix;
    std::u16string_view excluded;
    std::string directory;
    u32 directory_mode;
    u32 file_mode;
};

/// In the order in which the initrd holds them.
const Archive archives[] = {
    {Folder::own, u".cred", {}, ".extra/credentials", 0500, 0400},
    {Folder::credentials, u".cred", {}, ".extra/global_credentials", 0500, 0400},
    {Folder::own, u".raw", u".confext.raw", ".extra/sysext", 0555, 0444},
    {Folder::extensions, u".raw", u".confext.raw", ".extra/global_sysext", 0555, 0444},
    {Folder::own, u".confext.raw", {}, ".extra/confext", 0555, 0444},
    {Folder::extensions, u".confext.raw", {}, ".extra/global_confext", 0555, 0444},
};

std::string narrow(std::u16string_view name)
{
    return {name.begin(), name.end()};
}

/// The kept entries of one kind, sorted as the stub sorts them; their names are ASCII.
std::vector<const Entry*> kept_in(const std::vector<Entry>& entries, Folder folder,
                                  std::u16string_view suffix, std::u16string_view excluded = {})
{
    std::vector<const Entry*> found;
    for (const Entry& entry : entries) {
        if (entry.folder == folder && kept(entry, suffix, excluded))
            found.push_back(&entry);
    }
    std::ranges::sort(found, {}, [](const Entry* entry) { return narrow(entry->name); });
    return found;
}

/// A file of a "newc" archive, or one of its folders.
struct Record {
    std::string name;
    u32 mode;
    Blob contents;
};

/// Reads the archives that fill `bytes`, each ended by its trailer, and checks their form on the way.
class CpioReader {
public:
    explicit CpioReader(Bytes bytes) : bytes_(bytes) {}

    std::vector<std::vector<Record>> archives()
    {
        std::vector<std::vector<Record>> found;
        while (at_ < bytes_.size())
            found.push_back(archive());
        return found;
    }

private:
    /// Only the name size, 11, is written in upper case.
    static constexpr std::string_view trailer_header = "070701"
                                                       "00000000"
                                                       "00000000"
                                                       "00000000"
                                                       "00000000"
                                                       "00000001"
                                                       "00000000"
                                                       "00000000"
                                                       "00000000"
                                                       "00000000"
                                                       "00000000"
                                                       "00000000"
                                                       "0000000B"
                                                       "00000000";

    std::vector<Record> archive()
    {
        const size_t start = at_;
        std::vector<Record> records;
        for (u32 inode = 1;; ++inode) {
            const size_t record = at_;
            require(bytes_.size() - at_ >= 110 && text(6) == "070701", "each record begins with the magic");
            u32 fields[13];
            for (u32& field : fields)
                field = word();
            const u32 name_size = fields[11];
            require(name_size > 0 && bytes_.size() - at_ >= name_size, "a record's name is there");
            std::string name = text(name_size);
            require(name.back() == '\0' && name.find('\0') == name_size - 1, "a name ends at its one NUL");
            name.pop_back();
            skip_padding(start);
            const std::string_view header{reinterpret_cast<const char*>(bytes_.data() + record), 110};
            if (name == "TRAILER!!!") {
                require(header == trailer_header, "the trailer is the constant one");
                return records;
            }
            require(header.find('B') == header.npos, "a record's fields are in lower case");
            require(fields[0] == inode, "the inodes count up from 1");
            require(fields[2] == 0 && fields[3] == 0 && fields[4] == 1 && fields[5] == 0 && fields[7] == 0 &&
                        fields[8] == 0 && fields[9] == 0 && fields[10] == 0 && fields[12] == 0,
                    "owner, links, time, devices and checksum are the constant ones");
            require(bytes_.size() - at_ >= fields[6], "a record's contents are there");
            records.push_back({name, fields[1], blob(bytes_.subspan(at_, fields[6]))});
            at_ += fields[6];
            skip_padding(start);
        }
    }

    std::string text(size_t size)
    {
        std::string read(reinterpret_cast<const char*>(bytes_.data() + at_), size);
        at_ += size;
        return read;
    }

    u32 word()
    {
        u32 value = 0;
        for (const char digit : text(8)) {
            const bool decimal = digit >= '0' && digit <= '9';
            require(decimal || (digit >= 'a' && digit <= 'f') || digit == 'B', "fields are hexadecimal");
            value = value << 4 | (decimal ? digit - '0' : digit == 'B' ? 11 : digit - 'a' + 10);
        }
        return value;
    }

    void skip_padding(size_t start)
    {
        while ((at_ - start) % 4 != 0) {
            require(at_ < bytes_.size() && bytes_[at_] == 0, "padding is zero bytes");
            ++at_;
        }
    }

    Bytes bytes_;
    size_t at_ = 0;
};

/// An initrd addon or a microcode addon, as the initrd holds it.
struct AddonPart {
    std::u16string name;
    Blob contents;
};

std::vector<AddonPart> addon_parts(const std::vector<Entry>& entries, bool microcode)
{
    std::vector<AddonPart> parts;
    // The global folder is searched before the image's own.
    for (const Folder folder : {Folder::addons, Folder::own}) {
        for (const Entry* entry : kept_in(entries, folder, u".addon.efi")) {
            if (entry->microcode == microcode && !entry->contents.empty())
                parts.push_back({entry->name, entry->contents});
        }
    }
    return parts;
}

Blob padded(Blob part)
{
    part.resize(align_up(part.size(), 4));
    return part;
}

void check_archive(const Archive& archive, const std::vector<const Entry*>& files,
                   const std::vector<Record>& records)
{
    std::vector<Record> expected{{".extra", 040555, {}},
                                 {archive.directory, 040000 | archive.directory_mode, {}}};
    for (const Entry* file : files) {
        if (!file->unreadable)
            expected.push_back(
                {archive.directory + "/" + narrow(file->name), 0100000 | archive.file_mode, file->contents});
    }
    require(records.size() == expected.size(), "an archive holds its folders and every kept file");
    for (size_t index = 0; index < records.size(); ++index) {
        require(records[index].name == expected[index].name, "a record lies where its folder's rule puts it");
        require(records[index].mode == expected[index].mode, "a record has its folder's mode");
        require(records[index].contents == expected[index].contents, "a kept file has its bytes");
    }
}

void check_initrd(const std::vector<Entry>& entries, const std::optional<Blob>& initrd)
{
    std::vector<AddonPart> microcode = addon_parts(entries, true);
    std::ranges::reverse(microcode);
    const std::vector<AddonPart> initrds = addon_parts(entries, false);
    std::vector<std::pair<const Archive*, std::vector<const Entry*>>> packed;
    for (const Archive& archive : archives) {
        if (auto files = kept_in(entries, archive.folder, archive.suffix, archive.excluded); !files.empty())
            packed.emplace_back(&archive, std::move(files));
    }

    const size_t parts = microcode.size() + packed.size() + initrds.size();
    if (parts == 0) {
        require(!initrd || initrd->empty(), "without parts there is no initrd");
        return;
    }
    require(initrd.has_value(), "the kernel gets an initrd");
    // A single part is handed on as it is, and only a joined initrd pads its parts.
    const auto part_bytes = [&](const Blob& part) { return parts == 1 ? part : padded(part); };

    Bytes rest = *initrd;
    for (const AddonPart& part : microcode) {
        const Blob expected = part_bytes(part.contents);
        require(rest.size() >= expected.size() && blob(rest.first(expected.size())) == expected,
                "microcode addons come first, the last loaded first");
        rest = rest.subspan(expected.size());
    }
    for (const AddonPart& part : std::views::reverse(initrds)) {
        const Blob expected = part_bytes(part.contents);
        require(rest.size() >= expected.size() && blob(rest.last(expected.size())) == expected,
                "initrd addons come last, in the order loaded");
        rest = rest.first(rest.size() - expected.size());
    }

    const auto read = CpioReader{rest}.archives();
    require(read.size() == packed.size(), "there is one archive for each folder that has a kept name");
    for (size_t index = 0; index < read.size(); ++index)
        check_archive(*packed[index].first, packed[index].second, read[index]);
}

Blob addon_of(const Entry& entry)
{
    PeFile addon;
    if (!entry.contents.empty())
        addon.add(entry.microcode ? ".ucode" : ".initrd", entry.contents);
    return addon.bytes();
}

void furnish(Volume& volume, const std::vector<Entry>& entries)
{
    size_t number = 0;
    for (const Entry& entry : entries) {
        // Made under a name longer than any entry's, then renamed: a crafted volume can list anything.
        std::u16string path{folder_paths[static_cast<size_t>(entry.folder)]};
        path += u"\\" + std::u16string(300, u'~');
        for (const char digit : std::to_string(++number))
            path += static_cast<char16_t>(digit);

        const bool addon = ends_in(entry.name, u".addon.efi");
        Node& node = entry.directory ? volume.add_directory(path)
                     : addon         ? volume.add_file(path, addon_of(entry))
                                     : volume.add_file(path, entry.contents);
        node.name = entry.name;
        if (entry.unreadable && !addon)
            node.open_status = EFI_DEVICE_ERROR;
    }
}

Blob input_of(std::initializer_list<std::tuple<u8, std::string_view, std::string_view>> entries)
{
    Blob input;
    for (const auto& [flags, stem, contents] : entries) {
        append(input, Blob{flags, static_cast<u8>(stem.size()), static_cast<u8>(contents.size())});
        append(input, blob(stem));
        append(input, blob(contents));
    }
    return input;
}

} // namespace

std::vector<Blob> seeds()
{
    return {
        input_of({{0x10, "b", "own"},
                  {0x20, "A", "own too"},
                  {0x11, "a", "global"},
                  {0x32, "x", "sysext"},
                  {0x52, "y", "confext"},
                  {0x30, "z", "own sysext"},
                  {0x60, "w", "own confext"},
                  {0x73, "a", "initrd"},
                  {0x8b, "B", "ucode"},
                  {0x70, "c", "own initrd"}}),
        input_of({{0x11, ".hidden", "no"},
                  {0x15, "dir", ""},
                  {0x19, "unreadable", "no"},
                  {0x21, "a/b", "no"},
                  {0x21, std::string_view{"a\0b", 3}, "no"},
                  {0x92, "x", "no"},
                  {0xa2, "x", "no"}}),
        input_of({{0x11, std::string(250, 'n'), "255"},
                  {0x11, std::string(251, 'n'), "256"},
                  {0x11, "\xe9t\xe9", "no"},
                  {0x13, "a", "in the addons folder"}}),
    };
}

void try_input(Bytes input)
{
    std::vector<Entry> entries;
    for (Entry& entry : entries_of(input)) {
        if (listable(entries, entry))
            entries.push_back(std::move(entry));
    }

    StubRig rig;
    rig.firmware.image.set_file_path(DevicePath{}.file(u"\\os.efi"));
    furnish(rig.firmware.add<Volume>(), entries);
    rig.boot(unified_file());
    require(rig.kernel.received.has_value(), "the kernel is started");
    check_initrd(entries, rig.kernel.received->initrd);
}

} // namespace vestrel::fuzz
