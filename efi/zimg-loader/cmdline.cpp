// Converts LoadOptions to UTF-8, cutting a line that is too long between two arguments.
#include "efi/zimg-loader/cmdline.h"

#include <algorithm>

#include "efi/zimg-loader/console.h"
#include "efi/zimg-loader/measure.h"
#include "efi/zimg-loader/options.h"
#include "efi/zimg-loader/unicode.h"

namespace vestrel::zimg {
namespace {

/// Supplies the loader's options when LoadOptions give an empty line. The kernel never sees it.
constexpr char BUILTIN_CMDLINE[] = "";

/// The number of UTF-8 bytes that the kernel gets of a text.
size_t converted_length(Utf16Text text)
{
    if (!text.empty() && is_high_surrogate(text.back()))
        text = text.first(text.size() - 1);

    size_t length = 0;
    size_t last_safe_cut = 0;
    bool in_quotes = false;
    while (!text.empty()) {
        const char32_t character = take_character(text);
        if (character == '\0' || character == '\n')
            break;
        if (character == '"')
            in_quotes = !in_quotes;
        if (!in_quotes && (character == ' ' || (character >= '\t' && character <= '\r')))
            last_safe_cut = length;

        length += encode_utf8(character).size;
        if (length > max_cmdline_length) {
            stub_printk(LEVEL_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                        last_safe_cut);
            return last_safe_cut;
        }
    }
    return length;
}

} // namespace

Result<Pool<char>> convert_load_options_to_utf8(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    const Bytes raw = load_options(image);
    if (!raw.empty())
        std::ignore = measure_tagged_event(raw, MeasuredEvent::load_options);

    Utf16Text text = as_utf16(raw);
    const size_t length = converted_length(text);
    auto cmdline = allocate_pool<char>(EfiLoaderData, length + 1);
    if (!cmdline)
        return EFI_OUT_OF_RESOURCES;

    // The length was counted in whole characters of this very text, so the last one ends right on it.
    char* next = cmdline->get();
    for (const char* end = next + length; next < end;) {
        const auto encoded = encode_utf8(take_character(text));
        next = std::copy(encoded.begin(), encoded.end(), next);
    }
    *next = '\0';
    return *std::move(cmdline);
}

Result<Pool<char>> get_and_parse_cmdline(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    auto cmdline = TRY(or_report(convert_load_options_to_utf8(image),
                                 LEVEL_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n"));

    TRY(or_report(parse_stub_options(cmdline.get()),
                  LEVEL_ERROR "ERROR: Failed to parse EFI load options\n"));
    if (*cmdline == '\0') {
        TRY(or_report(parse_stub_options(BUILTIN_CMDLINE),
                      LEVEL_ERROR "ERROR: Failed to parse built-in command line\n"));
    }
    return cmdline;
}

} // namespace vestrel::zimg
