// The kernel's formatting: printf's, with its own kinds of pointer.

#include <cstdio>
#include <cstring>

#include "platform/host/firmware/devicetree.h"
#include "platform/host/log.h"
#include "platform/host/machine.h"

namespace vestrel::kernel::host {
namespace {

// Expands a format string in one pass, consuming text and arguments in step. Formatter copies
// plain text through and rebuilds each ordinary conversion as a pattern that takes a single
// argument, which print() hands to snprintf twice: once to measure, once to write. Pointers and
// hex dumps are picked apart by hand, because standard printf does not know their suffixes.
template <class T>
std::string print(const std::string& conversion, T value)
{
    std::string text(std::snprintf(nullptr, 0, conversion.c_str(), value), '\0');
    std::snprintf(text.data(), text.size() + 1, conversion.c_str(), value);
    return text;
}

class Formatter {
public:
    // Reads from a copy, so the caller's list is not advanced; the destructor has to end that
    // copy.
    Formatter(const char* format, va_list arguments) : rest_(format) { va_copy(arguments_, arguments); }
    ~Formatter() { va_end(arguments_); }

    std::string run()
    {
        std::string text;
        while (!rest_.empty()) {
            if (accept("%%"))
                text += '%';
            else if (accept("%"))
                text += conversion();
            else
                text += next();
        }
        return text;
    }

private:
    char next()
    {
        const char first = rest_.front();
        rest_.remove_prefix(1);
        return first;
    }

    bool accept(std::string_view prefix)
    {
        const bool there = rest_.starts_with(prefix);
        if (there)
            rest_.remove_prefix(prefix.size());
        return there;
    }

    std::string conversion()
    {
        if (accept("*ph"))
            return hex_dump();

        std::string pattern = "%";
        // A star is replaced by its argument's digits, because print() passes on only one value:
        // "%*d" with 5 and 42 becomes "%5d" of 42.
        while (!rest_.empty() && std::strchr("-+ #0123456789.*hlz", rest_.front()))
            pattern += accept("*") ? std::to_string(va_arg(arguments_, int)) : std::string{next()};
        if (rest_.empty())
            return pattern;

        // Arguments shorter than int arrive promoted to int, so an h needs no case of its own.
        const bool wide = pattern.find_first_of("lz") != std::string::npos;
        pattern += next();
        if (pattern.back() == 'p')
            return pointer();
        if (pattern.back() == 's')
            return print(pattern, va_arg(arguments_, const char*));
        return wide ? print(pattern, va_arg(arguments_, long)) : print(pattern, va_arg(arguments_, int));
    }

    std::string pointer()
    {
        const void* address = va_arg(arguments_, const void*);
        if (accept("OF"))
            return address ? static_cast<const device_node*>(address)->path : "(null)";
        // The longer suffix is tried first, or the d of "ad" would be left over as text. Both
        // print the value at the address, not the address.
        if (accept("ad") || accept("a"))
            return print("0x%016lx", *static_cast<const u64*>(address));
        return print("%016lx", reinterpret_cast<uintptr_t>(address));
    }

    std::string hex_dump()
    {
        constexpr int longest_dump = 64;
        // A count of zero or less gives an empty string.
        const int count = std::min(va_arg(arguments_, int), longest_dump);
        const auto* bytes = va_arg(arguments_, const u8*);
        std::string text;
        for (int i = 0; i < count; ++i)
            text += print(i ? " %02x" : "%02x", bytes[i]);
        return text;
    }

    std::string_view rest_;
    va_list arguments_;
};

} // namespace

std::string vformat(const char* format, va_list arguments)
{
    return Formatter{format, arguments}.run();
}

std::string format(const char* format, ...)
{
    return FORMAT_ARGUMENTS(format);
}

} // namespace vestrel::kernel::host
