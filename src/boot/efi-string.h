// Owned, NUL-terminated text in pool memory: UTF-16 for the firmware, 8-bit for what the image carries.
#pragma once

#include <string_view>

#include "src/boot/memory.h"
#include "src/fundamental/string-util.h"

namespace vestrel::stub {

/// A string, or none: an absent string tests false, and otherwise reads like an empty one.
template <class Char>
class [[nodiscard]] BasicString {
public:
    using View = std::basic_string_view<Char>;

    BasicString() = default;
    /// Takes over NUL-terminated pool memory, or null.
    explicit BasicString(Char* text) : text_(text) {}

    explicit operator bool() const { return static_cast<bool>(text_); }
    bool empty() const { return !text_ || *text_ == 0; }

    /// Null when absent.
    const Char* c_str() const { return text_.get(); }
    /// For editing in place; an earlier NUL shortens the string.
    Char* units() { return text_.get(); }

    View view() const { return text_ ? View{text_.get()} : View{}; }
    operator View() const { return view(); }

private:
    Pool<Char> text_;
};

using String8 = BasicString<char>;
using String16 = BasicString<char16_t>;

/// A copy of the text up to its first NUL, and of at most `n` units. An absent text gives an absent string,
/// and allocates nothing.
String8 str8_dup_n(std::string_view text, size_t n = SIZE_MAX);
String16 str16_dup_n(std::u16string_view text, size_t n = SIZE_MAX);

/// A copy of UTF-16 text that need be neither aligned nor terminated. An odd last byte is left out.
String16 str16_from_bytes(Bytes bytes);

/// UTF-8 up to its first NUL, as UTF-16. What is malformed, overlong or outside the Basic Multilingual Plane
/// is dropped.
String16 xstrn8_to_16(std::string_view utf8);

/// The bytes of a UTF-16 string with its NUL, which is how variables, events and load options carry it.
Bytes bytes_with_nul(const char16_t* text);

} // namespace vestrel::stub
