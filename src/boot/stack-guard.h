// The value that the stack protector puts between a function's arrays and its return address.
#pragma once

#include "base/types.h"

namespace vestrel::stub {

/// The compiler knows it by another name.
extern u64 stack_guard asm("__stack_chk_guard");

/// Makes the guard unpredictable. No caller's frame may be protected, since its copy would be stale.
void stack_guard_init();

} // namespace vestrel::stub
