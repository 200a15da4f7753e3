// Each option belongs to one command, and is refused with the other.
#include "tools/vestrel-pack/arguments.h"

#include <algorithm>
#include <charconv>

namespace vestrel::pack {
namespace {

using Command = Arguments::Command;

// Parses the command line from front to back, shrinking a span of words as it goes.
// `parse_arguments` settles the command first, because `take_argument` needs it to decide which
// options to accept; an option's value goes to a small setter that checks it or just stores it in
// the shared `Arguments`. The first error ends the parse. What a command cannot do without is
// checked once no words are left, so options may come in any order.
OrMessage<> set_code_size(Arguments& arguments, const std::string& text)
{
    const bool is_hexadecimal = text.starts_with("0x") || text.starts_with("0X");
    const char* end = text.data() + text.size();
    u64 size = 0;
    // `from_chars` knows no 0x prefix, so it is skipped by hand: 0x1000 is read from its third
    // character in base 16 and gives 4096.
    const auto parsed =
        std::from_chars(text.data() + (is_hexadecimal ? 2 : 0), end, size, is_hexadecimal ? 16 : 10);
    // A bare 0x has no digits and fails through `ec`, as does a value beyond 64 bits; 12k gives 12
    // but stops short of `end`.
    if (parsed.ec != std::errc{} || parsed.ptr != end)
        return std::unexpected{"--code-size " + text + ": not a number"};
    arguments.code_size = size;
    return {};
}

OrMessage<> add_section(Arguments& arguments, const std::string& text)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size())
        return std::unexpected{"--section " + text + ": expected NAME=FILE"};
    // `equals` is also the length of the name: .profile=a=b has it at 8, which still fits, and
    // leaves a=b as the path.
    if (equals == 0 || equals > sizeof(efi::PeSectionHeader::Name))
        return std::unexpected{"--section " + text + ": a section name has 1 to 8 characters"};
    arguments.sections.push_back({text.substr(0, equals), text.substr(equals + 1)});
    return {};
}

OrMessage<> set_output(Arguments& arguments, const std::string& path)
{
    arguments.output = path;
    return {};
}

/// Takes one option with its value, or one operand, off the front of `words`.
OrMessage<> take_argument(Arguments& arguments, std::span<const std::string>& words)
{
    const std::string& word = words[0];
    words = words.subspan(1);
    const auto with_value = [&](auto apply) -> OrMessage<> {
        if (words.empty())
            return std::unexpected{word + " needs a value"};
        // Yields the word in front and moves `words` past it in one go; the value is taken as it
        // is, even if it begins with a dash.
        return apply(arguments, std::exchange(words, words.subspan(1))[0]);
    };

    const bool is_zimg = arguments.command == Command::zimg;
    if (word == "-o")
        return with_value(set_output);
    if (word == "--code-size" && is_zimg)
        return with_value(set_code_size);
    if (word == "--section" && !is_zimg)
        return with_value(add_section);

    if (word == "--addon" && !is_zimg)
        arguments.addon = true;
    else if (!word.starts_with('-') && is_zimg && arguments.kernel.empty())
        arguments.kernel = word;
    else
        return std::unexpected{"unexpected argument " + word};
    return {};
}

} // namespace

OrMessage<Arguments> parse_arguments(std::span<const std::string> words)
{
    if (std::ranges::any_of(words, [](const std::string& word) { return word == "--help" || word == "-h"; }))
        return Arguments{.command = Command::help};
    if (words.empty() || (words[0] != "zimg" && words[0] != "image"))
        return std::unexpected{"expected the command zimg or image"};

    Arguments arguments{.command = words[0] == "zimg" ? Command::zimg : Command::image};
    // Needs no step of its own, since each call takes at least one word off `words`.
    for (words = words.subspan(1); !words.empty();) {
        if (const auto taken = take_argument(arguments, words); !taken)
            return std::unexpected{taken.error()};
    }

    if (arguments.command == Command::zimg && arguments.kernel.empty())
        return std::unexpected{"no kernel Image given"};
    if (arguments.command == Command::image && arguments.sections.empty())
        return std::unexpected{"no --section given"};
    if (arguments.output.empty())
        return std::unexpected{"no output file given with -o"};
    return arguments;
}

} // namespace vestrel::pack
