// Debian builds zlib and libfdt with the stack protector, so they want these two symbols. An application
// that defines both itself never links this file.
#include "base/types.h"

namespace vestrel::efi {

extern "C" {

/// A terminator canary: NUL, CR, LF and 0xff each stop some kind of runaway string copy.
uintptr_t __stack_chk_guard = 0xff0a'0d00'ff0a'0d00;

[[noreturn]] void __stack_chk_fail()
{
    __builtin_trap();
}

} // extern "C"

} // namespace vestrel::efi
