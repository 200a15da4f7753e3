// Filters messages by level and writes them to the firmware's console.
#include "efi/zimg-loader/console.h"

#include <optional>

#include "efi/zimg-loader/firmware.h"
#include "efi/zimg-loader/options.h"
#include "efi/zimg-loader/unicode.h"

namespace vestrel::zimg {
namespace {

constexpr char marker_byte = '\001';
constexpr size_t message_buffer_size = 256;
constexpr size_t console_buffer_units = 128;

/// Takes the marker off a format and gives its level. The marker of a continuation has none.
std::optional<i32> take_level(std::string_view& format)
{
    if (format.size() < 2 || format[0] != marker_byte)
        return std::nullopt;
    const char kind = format[1];
    const bool is_level = kind >= '0' && kind <= '7';
    if (is_level || kind == 'c')
        format.remove_prefix(2);
    return is_level ? std::optional{kind - '0'} : std::nullopt;
}

} // namespace

void console_write_utf16(const char16_t* text)
{
    if (auto* console = firmware.system_table->ConOut)
        console->OutputString(console, text);
}

void console_write_utf8(std::string_view text)
{
    // Leaves room for one more character of two units, and for the NUL.
    constexpr size_t most_waiting_units = console_buffer_units - 3;

    char16_t buffer[console_buffer_units];
    size_t used = 0;
    while (!text.empty()) {
        const char32_t character = take_character(text);
        if (character == '\n')
            buffer[used++] = '\r';
        for (const char16_t unit : encode_utf16(character))
            buffer[used++] = unit;

        if (text.empty() || used > most_waiting_units) {
            buffer[used] = '\0';
            console_write_utf16(buffer);
            used = 0;
        }
    }
}

int print_message(std::string_view format, std::span<const FormatArgument> arguments)
{
    if (const auto level = take_level(format)) {
        if (*level >= options.stub_loglevel)
            return 0;
        console_write_utf8("EFI stub: ");
    }

    char buffer[message_buffer_size];
    const size_t length = format_text(buffer, format, arguments);
    console_write_utf8(buffer);
    if (length < sizeof(buffer))
        return static_cast<int>(length);
    console_write_utf8("[Message truncated]\n");
    return -1;
}

} // namespace vestrel::zimg
