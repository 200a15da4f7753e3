// What compiled code calls when it cannot go on. On the host the standard libraries provide these.
#include <string_view>

#include "src/boot/assert.h"

extern "C" {

[[noreturn]] void __stack_chk_fail()
{
    vestrel::stub::stack_check_failed();
}

[[noreturn]] void __stack_chk_fail_local()
{
    __stack_chk_fail();
}

[[noreturn]] void abort()
{
    vestrel::stub::abort_unknown_error();
}

} // extern "C"

/// Where std::string_view::substr ends up with a position past the end.
void std::__throw_out_of_range_fmt(const char*, ...)
{
    abort();
}
