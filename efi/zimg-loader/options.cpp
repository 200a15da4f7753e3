// Splits the command line the way the kernel will, and picks out the loader's keys.
#include "efi/zimg-loader/options.h"

#include <algorithm>

#include "efi/zimg-loader/text.h"

namespace vestrel::zimg {
namespace {

// Walks a private copy of the command line one argument at a time and sets the global options from
// those it knows. The splitter writes NULs into the text and returns pointers into it, so keys and
// values last only as long as the copy. Arguments apply in order, so of "quiet" and "efi=debug"
// the later one sets the log level.
constexpr i32 quiet_loglevel = 4;
constexpr i32 debug_loglevel = 10;

bool is_whitespace(char character)
{
    // Compared as unsigned, because a signed char would hold this value as a negative number.
    constexpr u8 no_break_space = 0xa0;
    return (character >= '\t' && character <= '\r') || character == ' ' ||
           static_cast<u8>(character) == no_break_space;
}

char* skip_whitespace(char* text)
{
    while (is_whitespace(*text))
        ++text;
    return text;
}

void apply_efi_list(std::string_view list)
{
    if (option_list_contains(list, "novamap"))
        options.novamap = true;
    // Assigned rather than set, so a later "efi=" list without the word turns it off again.
    options.nosoftreserve = option_list_contains(list, "nosoftreserve");
    if (option_list_contains(list, "disable_early_pci_dma"))
        options.disable_early_pci_dma = true;
    // Tested after its opposite, so it wins when one list holds both words.
    if (option_list_contains(list, "no_disable_early_pci_dma"))
        options.disable_early_pci_dma = false;
    if (option_list_contains(list, "debug"))
        options.stub_loglevel = debug_loglevel;
}

void apply_argument(const CmdlineArgument& argument)
{
    const std::string_view key = argument.key;
    std::string_view value = argument.value ? argument.value : "";
    // Only the key counts here: "nokaslr=0" disables KASLR as well.
    if (key == "nokaslr")
        options.nokaslr = true;
    else if (key == "quiet")
        options.stub_loglevel = quiet_loglevel;
    else if (key == "noinitrd")
        options.noinitrd = true;
    else if (key == "efi" && argument.value)
        apply_efi_list(value);
    else if (key == "video" && take_prefix(value, "efifb:"))
        parse_efifb_options(value, options.video);
}

} // namespace

// Quotes protect whitespace and are dropped at the ends. From `foo="a b" quiet` come the key `foo`
// and the value `a b`, and the result points at `quiet`.
char* next_cmdline_arg(char* text, CmdlineArgument& argument)
{
    bool quoted = *text == '"';
    if (quoted)
        ++text;

    char* equals = nullptr;
    char* stop = text;
    for (bool in_quotes = quoted; *stop != '\0' && (in_quotes || !is_whitespace(*stop)); ++stop) {
        // Only the first "=" separates, and one at the very start belongs to the key, so "=x" is a
        // key without a value.
        if (*stop == '=' && !equals && stop != text)
            equals = stop;
        else if (*stop == '"')
            in_quotes = !in_quotes;
    }

    argument = {.key = text, .value = nullptr};
    if (equals) {
        *equals = '\0';
        argument.value = equals + 1;
        if (*argument.value == '"') {
            ++argument.value;
            quoted = true;
        }
    }
    // Only a closing quote at the very end is removed. For a lone quote this overwrites the
    // opening one, which is still inside the buffer.
    if (quoted && stop[-1] == '"')
        stop[-1] = '\0';

    if (*stop != '\0')
        *stop++ = '\0';
    return skip_whitespace(stop);
}

bool option_list_contains(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        // Whole items are compared, so "debug" is not found in "nodebug".
        if (take_list_item(list) == word)
            return true;
    }
    return false;
}

Result<> parse_stub_options(const char* cmdline)
{
    if (!cmdline)
        return {};

    // The kernel gets the line whole, so the cutting is done on a copy.
    const size_t length = std::min(std::string_view{cmdline}.size(), max_cmdline_length);
    const auto copy = TRY(allocate_pool<char>(EfiLoaderData, length + 1));
    *std::copy_n(cmdline, length, copy.get()) = '\0';

    for (char* text = skip_whitespace(copy.get()); *text != '\0';) {
        CmdlineArgument argument;
        text = next_cmdline_arg(text, argument);
        // Whatever follows a bare "--" is not meant for the kernel, so parsing stops there.
        if (!argument.value && std::string_view{argument.key} == "--")
            break;
        apply_argument(argument);
    }
    return {};
}

} // namespace vestrel::zimg
