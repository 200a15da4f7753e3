// Writes the report to the PL011, which the firmware has set up.
#include "tests/qemu/probe/serial.h"

#include "base/math.h"

namespace vestrel::probe {
namespace {

// Turns report fields into characters and writes them straight to the device registers, with no
// buffer between. A Line prints its prefix and topic when made, each chained method adds one
// name=value field, and the destructor ends the line. A second Line made while one is alive would
// therefore land in the middle of it. All output passes through put, which waits for room in the
// transmitter before it writes a character.
constexpr uintptr_t data_register = 0x0900'0000;
constexpr uintptr_t flag_register = 0x0900'0018;
constexpr u32 transmitter_full = bit(5);

void put(char character)
{
    while (*reinterpret_cast<volatile u32*>(flag_register) & transmitter_full) {
    }
    *reinterpret_cast<volatile u32*>(data_register) = character;
}

void put(std::string_view text)
{
    for (const char character : text)
        put(character);
}

// Recurses before it prints, so the highest digit comes out first. Zero still gives one digit, and
// least_digits pads with zeros: 0xa in base 16 with two digits prints 0, then a.
void put_digits(u64 value, unsigned base, int least_digits = 1)
{
    if (value >= base || least_digits > 1)
        put_digits(value / base, base, least_digits - 1);
    put("0123456789abcdef"[value % base]);
}

void put_name(std::string_view name)
{
    put(' ');
    put(name);
    put('=');
}

template <class Text>
void put_quoted(Text text)
{
    put('"');
    for (const char16_t unit : text) {
        if (unit == '"' || unit == '\\')
            put('\\');
        if (unit >= ' ' && unit <= '~') {
            put(static_cast<char>(unit));
        } else {
            put("\\u");
            put_digits(unit, 16, 4);
        }
    }
    put('"');
}

} // namespace

Line::Line(std::string_view topic)
{
    put("probe: ");
    put(topic);
}

Line::~Line()
{
    put("\r\n");
}

Line& Line::number(std::string_view name, u64 value)
{
    put_name(name);
    put_digits(value, 10);
    return *this;
}

Line& Line::octal(std::string_view name, u64 value)
{
    put_name(name);
    put("0o");
    put_digits(value, 8);
    return *this;
}

Line& Line::hex(std::string_view name, u64 value)
{
    put_name(name);
    put("0x");
    put_digits(value, 16);
    return *this;
}

Line& Line::address(std::string_view name, const void* value)
{
    return hex(name, reinterpret_cast<uintptr_t>(value));
}

Line& Line::bytes(std::string_view name, Bytes value)
{
    put_name(name);
    put('<');
    for (const u8 byte : value)
        put_digits(byte, 16, 2);
    put('>');
    return *this;
}

Line& Line::text(std::string_view name, std::string_view value)
{
    put_name(name);
    put_quoted(value);
    return *this;
}

Line& Line::text(std::string_view name, std::u16string_view value)
{
    put_name(name);
    put_quoted(value);
    return *this;
}

} // namespace vestrel::probe
