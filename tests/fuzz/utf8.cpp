// Any bytes as UTF-8 for the stub to convert, against a second decoder written from the encoding's table of
// well-formed sequences rather than from bit patterns.
#include "src/boot/efi-string.h"
#include "tests/firmware/firmware.h"
#include "tests/fuzz/fuzzer.h"
#include "tests/src/boot/stand_in_kernel.h"

namespace vestrel::fuzz {
namespace {

constexpr bool between(u8 byte, u8 low, u8 high)
{
    return byte >= low && byte <= high;
}

constexpr bool continues(u8 byte)
{
    return between(byte, 0x80, 0xbf);
}

/// How many bytes a sequence takes, by its first byte: up to six, as the encoding's first form had them.
/// Nothing for a byte that starts no sequence (a continuation byte, FE and FF), which is passed over alone.
size_t sequence_bytes(u8 first)
{
    if (first < 0x80)
        return 1;
    if (first < 0xc0)
        return 0;
    if (first < 0xe0)
        return 2;
    if (first < 0xf0)
        return 3;
    if (first < 0xf8)
        return 4;
    if (first < 0xfc)
        return 5;
    return first < 0xfe ? 6 : 0;
}

/// The unit of a sequence that the encoding's table calls well formed and that lies in the Basic Multilingual
/// Plane. The table leaves out every overlong form (C0, C1, and E0 before A0) and the surrogates (ED from A0
/// on); every four-byte form lies above the plane, and longer ones are not UTF-8 at all.
std::optional<char16_t> unit_of(Bytes sequence)
{
    const u8 lead = sequence[0];
    switch (sequence.size()) {
    case 1:
        return lead;
    case 2:
        if (between(lead, 0xc2, 0xdf) && continues(sequence[1]))
            return static_cast<char16_t>((lead - 0xc0) * 64 + (sequence[1] - 0x80));
        return std::nullopt;
    case 3: {
        const u8 second = sequence[1];
        const bool second_fits = lead == 0xe0   ? between(second, 0xa0, 0xbf)
                                 : lead == 0xed ? between(second, 0x80, 0x9f)
                                                : continues(second);
        if (second_fits && continues(sequence[2]))
            return static_cast<char16_t>((lead - 0xe0) * 4096 + (second - 0x80) * 64 + (sequence[2] - 0x80));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

/// What the stub keeps: each sequence's unit where it has one, nothing for the rest, up to a NUL or to a
/// sequence that the input cuts short.
std::u16string expected_text(Bytes input)
{
    std::u16string text;
    size_t at = 0;
    while (at < input.size() && input[at] != 0) {
        const size_t length = sequence_bytes(input[at]);
        if (length == 0) {
            ++at;
            continue;
        }
        if (input.size() - at < length)
            break;
        if (const auto unit = unit_of(input.subspan(at, length)))
            text += *unit;
        at += length;
    }
    return text;
}

} // namespace

std::vector<fake::Blob> seeds()
{
    return {
        fake::blob("plain ASCII, then \xc3\xa9 \xe2\x82\xac \xef\xbf\xbd and \xf0\x9f\x98\x80"),
        fake::from_hex("c080 e08080 f0808080 f888808080 fc8480808080 c1bf e09fbf 41"),
        fake::from_hex("eda080 edbfbf ed9fbf ee8080 80 bf fe ff c3 41"),
        fake::from_hex("c280 dfbf e0a080 efbfbe efbfbf 7f"),
        fake::from_hex("41 e282"),
        fake::from_hex("41 00 42"),
    };
}

void try_input(Bytes input)
{
    fake::Firmware firmware;
    test::load_stub(firmware);
    {
        const stub::String16 converted =
            stub::xstrn8_to_16({reinterpret_cast<const char*>(input.data()), input.size()});
        require(converted.view() == expected_text(input), "the stub keeps what the encoding's table keeps");
    }
    require_no_problems(firmware.problems());
}

} // namespace vestrel::fuzz
