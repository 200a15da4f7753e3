// Renders formats into UTF-16, and writes the result to the firmware's console.
#include "src/boot/format.h"

#include <algorithm>

#include "base/math.h"
#include "src/boot/console.h"
#include "src/boot/status-text.h"

namespace vestrel::stub {
namespace {

/// The text so far. It moves to the heap only when it outgrows the fixed buffer.
class FormatContext : Pinned {
public:
    /// Makes room for `need` more units and a NUL.
    void grow_buf(size_t need)
    {
        const auto total = checked_add(need, used_);
        ENSURE_AS(total, "INC_SAFE(&need, ctx->n)");
        if (*total < capacity_)
            return;

        Pool<char16_t> larger{static_cast<char16_t*>(xmalloc_multiply(*total, 2 * sizeof(char16_t)))};
        std::copy_n(units_, used_, larger.get());
        heap_ = std::move(larger);
        units_ = heap_.get();
        capacity_ = 2 * *total;
    }

    void push(char16_t unit, size_t count = 1)
    {
        ENSURE_AS(count < capacity_ - used_, "ctx->n < ctx->n_buf");
        std::fill_n(units_ + used_, count, unit);
        used_ += count;
    }

    std::span<char16_t> terminated()
    {
        units_[used_] = 0;
        return {units_, used_ + 1};
    }

    String16 take_string()
    {
        const auto text = terminated();
        if (heap_)
            return String16{heap_.release()};
        // Copied by count: "%c" of 0 puts a NUL of its own into the text, and what follows it is text too.
        Pool<char16_t> copy{static_cast<char16_t*>(xmalloc_multiply(text.size(), sizeof(char16_t)))};
        std::ranges::copy(text, copy.get());
        return String16{copy.release()};
    }

private:
    std::array<char16_t, 128> fixed_;
    Pool<char16_t> heap_;
    char16_t* units_ = fixed_.data();
    size_t capacity_ = fixed_.size();
    size_t used_ = 0;
};

/// Surrounds the `length` units that `push_content` appends with blanks up to the width.
void push_padded(FormatContext& context, const FormatSpecifier& specifier, size_t length, auto push_content)
{
    const size_t padding = std::max(specifier.width, length) - length;
    context.grow_buf(length + padding);
    context.push(u' ', specifier.align_left ? 0 : padding);
    push_content();
    context.push(u' ', specifier.align_left ? padding : 0);
}

template <class Char>
void push_str(FormatContext& context, const FormatSpecifier& specifier, std::basic_string_view<Char> text)
{
    push_padded(context, specifier, text.size(), [&] {
        for (const Char unit : text)
            context.push(static_cast<std::make_unsigned_t<Char>>(unit));
    });
}

void push_num(FormatContext& context, FormatSpecifier specifier, u64 value)
{
    if (value == 0 && specifier.precision == 0)
        return;

    const bool is_signed = specifier.conversion == 'd' || specifier.conversion == 'i';
    if (!specifier.long_argument)
        value = is_signed ? static_cast<u64>(static_cast<i32>(value)) : low_32_bits(value);
    if (is_signed && static_cast<i64>(value) < 0) {
        specifier.sign = '-';
        value = -value;
    }

    const bool lower_case = specifier.conversion == 'x';
    const unsigned base = lower_case || specifier.conversion == 'X' ? 16 : 10;
    std::array<char, 32> digits;
    size_t digit_count = 0;
    do {
        digits[digit_count++] = (lower_case ? "0123456789abcdef" : "0123456789ABCDEF")[value % base];
        value /= base;
    } while (value != 0);

    const size_t prefix = (specifier.sign ? 1 : 0) + (specifier.alternate_form ? 2 : 0);
    size_t total = prefix + std::max<size_t>(std::max(specifier.precision, 1), digit_count);
    if (specifier.pad_with_zeros)
        total = std::max(total, specifier.width);

    push_padded(context, specifier, total, [&] {
        if (specifier.sign)
            context.push(specifier.sign);
        if (specifier.alternate_form) {
            context.push(u'0');
            context.push(lower_case ? u'x' : u'X');
        }
        context.push(u'0', total - prefix - digit_count);
        while (digit_count > 0)
            context.push(digits[--digit_count]);
    });
}

void push_address(FormatContext& context, FormatSpecifier specifier, u64 value)
{
    specifier.conversion = 'x';
    specifier.alternate_form = true;
    specifier.long_argument = true;
    push_num(context, specifier, value);
}

template <class Char>
void push_text_argument(FormatContext& context, const FormatSpecifier& specifier, FormatArgument argument)
{
    const auto* text = reinterpret_cast<const Char*>(argument.value);
    if (!text)
        return push_text_argument<char>(context, specifier, "(null)");

    const size_t limit =
        specifier.precision < 0 ? argument.length : std::min<size_t>(specifier.precision, argument.length);
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    push_str<Char>(context, specifier, {text, length});
}

void push_directive(FormatContext& context, const FormatSpecifier& specifier, EFI_STATUS status,
                    auto next_argument)
{
    switch (specifier.conversion) {
    case '%':
        return push_str<char>(context, specifier, "%");
    case 'c': {
        const auto unit = static_cast<char16_t>(next_argument().value);
        return push_str<char16_t>(context, specifier, {&unit, 1});
    }
    case 's':
        if (specifier.long_argument)
            return push_text_argument<char16_t>(context, specifier, next_argument());
        return push_text_argument<char>(context, specifier, next_argument());
    case 'p':
        if (const u64 address = next_argument().value)
            return push_address(context, specifier, address);
        return push_str<char>(context, specifier, "(null)");
    case 'm':
        if (const auto text = status_text(status); !text.empty())
            return push_str(context, specifier, text);
        return push_address(context, specifier, std::to_underlying(status));
    default:
        return push_num(context, specifier, next_argument().value);
    }
}

/// Writes line by line, since some consoles lose the attribute when they scroll. `text` ends in its NUL.
void output_string_safe(std::span<char16_t> text)
{
    auto* console = ST->ConOut;
    ENSURE_AS(console, "this");
    const auto attribute = console->Mode->Attribute;

    do {
        const auto line_feed = std::ranges::find(text, u'\n');
        if (line_feed == text.end()) {
            console->OutputString(console, text.data());
            return;
        }
        const char16_t next = std::exchange(line_feed[1], 0);
        console->OutputString(console, text.data());
        console_reassert_attribute(attribute);
        line_feed[1] = next;
        text = {line_feed + 1, text.end()};
    } while (text[0] != 0);
}

} // namespace

String16 printf_internal(EFI_STATUS status, const char* format, std::span<const FormatArgument> arguments,
                         FormatTarget target)
{
    ENSURE(format);
    size_t taken = 0;
    const auto next_argument = [&] {
        ENSURE(taken < arguments.size());
        return arguments[taken++];
    };
    const auto next_int = [&] { return static_cast<i32>(next_argument().value); };

    FormatContext context;
    while (*format) {
        if (*format == '\n') {
            ++format;
            push_str<char>(context, {}, "\r\n");
        } else if (*format == '%') {
            push_directive(context, handle_format_specifier(++format, next_int), status, next_argument);
        } else {
            const char* start = format;
            while (*format && *format != '\n' && *format != '%')
                ++format;
            push_str<char>(context, {}, {start, format});
        }
    }

    if (target == FormatTarget::new_string)
        return context.take_string();
    output_string_safe(context.terminated());
    return {};
}

} // namespace vestrel::stub
