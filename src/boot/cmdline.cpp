// Parses the invocation and puts the kernel command line together.
#include "src/boot/cmdline.h"

#include <algorithm>
#include <optional>

#include "src/boot/format.h"
#include "src/boot/secure-boot.h"
#include "src/boot/vector.h"

namespace vestrel::stub {
namespace {

std::optional<ParsedNumber> parse_profile(std::u16string_view text)
{
    if (!text.starts_with(u'@'))
        return std::nullopt;
    text.remove_prefix(1);
    const auto number = parse_number16(text);
    return number && number->value <= UINT32_MAX ? number : std::nullopt;
}

std::optional<u32> parse_profile_from_argument(const char16_t* argument)
{
    ENSURE(argument);
    const auto number = parse_profile(argument);
    return number && number->rest.empty() ? std::optional<u32>{number->value} : std::nullopt;
}

/// The rest still begins with the space that ended the number.
std::optional<ParsedNumber> parse_profile_from_cmdline(std::u16string_view text)
{
    const auto number = parse_profile(text);
    return number && (number->rest.empty() || number->rest.starts_with(u' ')) ? number : std::nullopt;
}

/// The texts one after the other, a space between each two, in one allocation: joining them pairwise would
/// copy the line anew for each text.
String16 join_with_spaces(std::span<const std::u16string_view> texts)
{
    size_t length = 0;
    for (const std::u16string_view text : texts)
        length += text.size() + 1;
    auto* joined = static_cast<char16_t*>(xmalloc_multiply(std::max<size_t>(length, 1), sizeof(char16_t)));
    char16_t* out = joined;
    for (const std::u16string_view& text : texts) {
        if (&text != texts.data())
            *out++ = u' ';
        out = std::ranges::copy(text, out).out;
    }
    *out = 0;
    return String16{joined};
}

Invocation invocation_from_shell(const EFI_SHELL_PARAMETERS_PROTOCOL& shell)
{
    if (shell.Argc <= 1)
        return {};
    const auto profile = parse_profile_from_argument(shell.Argv[1]);
    const auto arguments = std::span{shell.Argv, shell.Argc}.subspan(profile ? 2 : 1);
    if (arguments.empty())
        return {.profile = profile.value_or(0)};

    Vector<std::u16string_view> texts;
    for (const char16_t* argument : arguments) {
        ENSURE(argument);
        texts.push_back(argument);
    }
    return {.profile = profile.value_or(0), .command_line = join_with_spaces(std::span{texts})};
}

Invocation invocation_from_load_options(const EFI_LOADED_IMAGE_PROTOCOL& image)
{
    const Bytes options = load_options(image);
    if (options.size() < sizeof(char16_t))
        return {};
    String16 text = str16_from_bytes(options);
    // Boot managers also pass binary data this way.
    if (std::ranges::any_of(text.view(), [](char16_t unit) { return unit < u' '; }))
        return {};

    u32 profile = 0;
    if (const auto selection = parse_profile_from_cmdline(text)) {
        profile = selection->value;
        text = str16_dup_n(selection->rest);
    }
    cmdline_sanitize16(text);
    return {.profile = profile, .command_line = std::move(text)};
}

void measure_command_line(const String16& text, MeasurementFlag& parameters)
{
    parameters.combine(tpm_log_load_options(text.c_str()).value_or(false));
}

} // namespace

Invocation process_arguments(EFI_HANDLE stub_image, const EFI_LOADED_IMAGE_PROTOCOL& loaded_image)
{
    ENSURE(stub_image);
    if (const auto shell = BS->handle_protocol<EFI_SHELL_PARAMETERS_PROTOCOL>(stub_image))
        return invocation_from_shell(**shell);
    return invocation_from_load_options(loaded_image);
}

void cmdline_sanitize16(String16& text)
{
    if (!text)
        return;
    char16_t* out = text.units();
    char16_t* end = out;
    for (const char16_t unit : text.view()) {
        const bool blank = unit <= u' ' || unit == 0x7f;
        if (!blank) {
            *out++ = unit;
            end = out;
        } else if (out != text.units()) {
            *out++ = u' ';
        }
    }
    *end = 0;
}

String16 pe_section_to_str16(Bytes section)
{
    if (section.empty())
        return {};
    String16 text = xstrn8_to_16(text_in(section));
    cmdline_sanitize16(text);
    return text;
}

void settle_command_line(Bytes cmdline_section, String16& command_line, MeasurementFlag& parameters)
{
    if (command_line.empty() || (secure_boot_is_on() && !cmdline_section.empty()))
        command_line = pe_section_to_str16(cmdline_section);
    else
        measure_command_line(command_line, parameters);
}

void cmdline_append(String16& command_line, String16 text)
{
    cmdline_append_all(command_line, std::span{&text, 1});
}

void cmdline_append_all(String16& command_line, std::span<String16> texts)
{
    if (texts.empty())
        return;
    // An empty line is replaced by the next text, so only the texts from the first one that is not empty on
    // are joined; if all are empty, the line ends up as the last one.
    Vector<std::u16string_view> kept;
    if (!command_line.empty())
        kept.push_back(command_line);
    for (const String16& text : texts) {
        if (!kept.empty() || !text.empty())
            kept.push_back(text);
    }
    command_line = kept.empty() ? std::move(texts.back()) : join_with_spaces(std::span{kept});
}

void cmdline_append_and_measure(String16& command_line, String16 text, MeasurementFlag& parameters)
{
    cmdline_sanitize16(text);
    if (text.empty())
        return;
    measure_command_line(text, parameters);
    cmdline_append(command_line, std::move(text));
}

} // namespace vestrel::stub
