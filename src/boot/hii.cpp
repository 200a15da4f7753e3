// Asks the HII database for the keyboard layout, and picks the language out of its first description.
#include "src/boot/hii.h"

#include "src/boot/efi-log.h"

namespace vestrel::stub {
namespace {

Result<Buffer> read_keyboard_layout()
{
    const auto database = BS->locate_protocol<EFI_HII_DATABASE_PROTOCOL>();
    if (!database)
        return log_debug(database.error(), "HII database protocol not available, ignoring: %m");

    u16 length = 0;
    EFI_STATUS status = (*database)->GetKeyboardLayout(*database, nullptr, &length, nullptr);
    if (status != EFI_BUFFER_TOO_SMALL) {
        log_debug(status, "Initial GetKeyboardLayout did not report required buffer size, ignoring: %m");
        return EFI_NOT_FOUND;
    }
    if (length < sizeof(EFI_HII_KEYBOARD_LAYOUT))
        return log_debug(EFI_NOT_FOUND,
                         "Reported keyboard layout size %u is smaller than the header, ignoring.", length);

    Buffer layout = Buffer::allocate(length);
    status =
        (*database)->GetKeyboardLayout(*database, nullptr, &length, layout.as<EFI_HII_KEYBOARD_LAYOUT>());
    if (status != EFI_SUCCESS)
        return log_debug(status, "Failed to retrieve current keyboard layout, ignoring: %m");
    if (length < sizeof(EFI_HII_KEYBOARD_LAYOUT))
        return log_debug(EFI_NOT_FOUND, "Reported keyboard layout size %u shrank below the header, ignoring.",
                         length);

    const u16 own_length = layout.as<EFI_HII_KEYBOARD_LAYOUT>()->LayoutLength;
    if (own_length != length || length > layout.size())
        return log_debug(EFI_NOT_FOUND,
                         "Keyboard layout reports inconsistent LayoutLength %u vs %u, ignoring.", own_length,
                         length);
    layout.truncate(length);
    return layout;
}

/// The descriptions are a count and then texts, each a language tag, a space and a name.
Result<String16> language_of(Bytes layout)
{
    const u32 offset = read_at<EFI_HII_KEYBOARD_LAYOUT>(layout)->LayoutDescriptorStringOffset;
    const auto count = read_at<u16>(layout, offset);
    if (!count)
        return log_debug(EFI_NOT_FOUND,
                         "Keyboard layout descriptor string offset %u out of bounds (length %u), ignoring.",
                         offset, low_32_bits(layout.size()));
    if (*count == 0)
        return log_debug(EFI_NOT_FOUND, "Keyboard layout has no description strings, ignoring.");

    const Bytes text = layout.subspan(offset + sizeof(u16));
    for (size_t position = 0; const auto unit = read_at<char16_t>(text, position);
         position += sizeof(char16_t)) {
        if (*unit != u' ')
            continue;
        if (position == 0)
            return log_debug(EFI_NOT_FOUND, "Keyboard layout language tag is empty, ignoring.");
        return str16_from_bytes(text.first(position));
    }
    return log_debug(EFI_NOT_FOUND, "Keyboard layout language tag is not terminated by a space, ignoring.");
}

} // namespace

String16 hii_query_keyboard_layout_language()
{
    const auto layout = read_keyboard_layout();
    return layout ? language_of(*layout).value_or({}) : String16{};
}

} // namespace vestrel::stub
