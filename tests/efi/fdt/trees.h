// Flattened devicetrees laid out by hand from the format's definition: sound ones, and for each rule of the
// one tree check a tree that only that rule refuses, for every door that takes a tree to try.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "efi/fdt/tree.h"

namespace vestrel::fdt::test {

using Blob = std::vector<u8>;

/// The offset of "compatible" and "reg" in the strings of `sound_strings`.
inline constexpr u32 compatible_name = 0;
inline constexpr u32 reg_name = 11;
inline const std::string sound_strings{"compatible\0reg\0", 15};

/// The cells of a structure block, written token by token.
class Structure {
public:
    Structure& begin_node(std::string_view name);
    Structure& end_node();
    Structure& property(u32 name_offset, std::string_view value);
    Structure& nop();
    Structure& end();
    Structure& word(u32 value);

    const Blob& bytes() const { return bytes_; }

private:
    Blob bytes_;
};

/// A root "acme,slate", "acme,soc" with one child "cpu@0" that has a compatible and a reg, and the end token.
/// Names count from `names_at` in the strings block.
Structure sound_structure(u32 names_at = 0);

struct Reservation {
    u64 address;
    u64 size;
};

/// Where the blocks go and what the header says. Blocks not placed follow one another in the order
/// reservations, structure, strings; header words left empty say what was laid out.
struct Shape {
    u32 version = 17;
    u32 last_comp_version = 16;
    std::vector<Reservation> reservations{{0x8000'0000, 0x1000}};
    bool reservations_end = true;
    Blob structure = sound_structure().bytes();
    std::string strings = sound_strings;
    std::optional<u32> reservations_at, structure_at, strings_at;
    std::optional<u32> totalsize, size_dt_struct, size_dt_strings;
};

/// The header is written last, over whatever a block placed inside it put there.
Blob lay_out(const Shape& shape);

struct SoundTree {
    const char* what;
    Blob tree;
    std::optional<std::string_view> compatible;
};

std::vector<SoundTree> sound_trees();

struct FlawedTree {
    const char* what;
    Flaw flaw;
    Blob tree;
    /// Whether libfdt's full check lets it pass.
    bool is_stricter;
};

/// One or more trees for each rule, each refused by that rule alone.
std::vector<FlawedTree> flawed_trees();

/// A root with `count` properties named at offsets 0, 1, 2... of one string of `length` bytes with its NUL,
/// and a header that claims `totalsize`.
Blob names_in_one_string(u32 count, u32 length, std::optional<u32> totalsize = std::nullopt);

} // namespace vestrel::fdt::test
