// The check on every value that code built for the host puts into a register field.

#include <dlfcn.h>

#include <bit>
#include <string_view>

#include "base/registers.h"
#include "platform/host/machine.h"

namespace vestrel {

/// Names the module (or program) that called, since the field alone would not say whose sequence it was.
[[gnu::noinline]] void report_field_overflow(u64 value, u32 mask)
{
    Dl_info caller{};
    std::string_view file = "?";
    if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname)
        file = caller.dli_fname;
    file.remove_prefix(file.find_last_of('/') + 1);

    kernel::host::violation("%.*s puts %#llx into the field of bits %d:%d, which it does not fit",
                            static_cast<int>(file.size()), file.data(),
                            static_cast<unsigned long long>(value), 31 - std::countl_zero(mask),
                            std::countr_zero(mask));
}

} // namespace vestrel
