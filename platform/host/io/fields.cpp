// The check on every value that code built for the host puts into a register field.

#include <dlfcn.h>

#include <bit>
#include <string_view>

#include "base/registers.h"
#include "platform/host/machine.h"

namespace vestrel {

namespace {

/// The module (or program) at `address`, since the field alone would not say whose sequence it was.
std::string_view file_holding(void* address)
{
    Dl_info caller{};
    std::string_view file = "?";
    if (dladdr(address, &caller) && caller.dli_fname)
        file = caller.dli_fname;
    file.remove_prefix(file.find_last_of('/') + 1);
    return file;
}

} // namespace

[[gnu::noinline]] void report_field_overflow(u64 value, u32 mask)
{
    const std::string_view file = file_holding(__builtin_return_address(0));
    kernel::host::violation("%.*s puts %#llx into the field of bits %d:%d, which it does not fit",
                            static_cast<int>(file.size()), file.data(),
                            static_cast<unsigned long long>(value), 31 - std::countl_zero(mask),
                            std::countr_zero(mask));
}

[[gnu::noinline]] void report_signed_field_overflow(i64 value, u32 mask)
{
    const std::string_view file = file_holding(__builtin_return_address(0));
    kernel::host::violation("%.*s puts %lld into the signed field of bits %d:%d, which it does not fit",
                            static_cast<int>(file.size()), file.data(), static_cast<long long>(value),
                            31 - std::countl_zero(mask), std::countr_zero(mask));
}

[[gnu::noinline]] void report_half_width_overflow(unsigned bits)
{
    const std::string_view file = file_holding(__builtin_return_address(0));
    kernel::host::violation("%.*s puts halves of %u bits into a word, whose halves hold 1 to 16",
                            static_cast<int>(file.size()), file.data(), bits);
}

} // namespace vestrel
