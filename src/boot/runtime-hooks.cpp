// What compiled code calls when it cannot go on. On the host the C library provides these.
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
