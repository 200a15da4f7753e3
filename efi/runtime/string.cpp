// The str* routines that the compiler and libfdt call.
#include "base/types.h"

namespace vestrel::efi {

extern "C" {

size_t strnlen(const char* text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}

size_t strlen(const char* text)
{
    return strnlen(text, SIZE_MAX);
}

const char* strchr(const char* text, int character)
{
    for (; *text != static_cast<char>(character); ++text) {
        if (*text == '\0')
            return nullptr;
    }
    return text;
}

const char* strrchr(const char* text, int character)
{
    for (size_t end = strlen(text) + 1; end > 0; --end) {
        if (text[end - 1] == static_cast<char>(character))
            return text + end - 1;
    }
    return nullptr;
}

} // extern "C"

} // namespace vestrel::efi
