// What can be wrong with the packer's input.
#pragma once

#include <string_view>

#include "base/result.h"

namespace vestrel::pack {

enum class Problem {
    not_pe = 1,
    truncated,
    wrong_machine,
    already_packed,
    not_flat,
    no_code_size,
    only_section_writable,
    first_section_writable,
    no_writable_section,
    code_shares_a_page,
    sections_out_of_order,
    code_beyond_data,
    bad_code_size,
    too_large,
    too_many_sections,
    compression_failed,
};

template <class T = void>
using Result = BasicResult<T, Problem>;

/// Reads on from a file name and a colon.
constexpr std::string_view describe(Problem problem)
{
    switch (problem) {
    case Problem::not_pe:
        return "has no valid PE header";
    case Problem::truncated:
        return "is truncated: its PE header describes more than the file holds";
    case Problem::wrong_machine:
        return "is not for AArch64";
    case Problem::already_packed:
        return "is compressed already; give the plain kernel Image";
    case Problem::not_flat:
        return "is not a kernel Image: its sections do not lie in the file as they do in memory";
    case Problem::no_code_size:
        return "has no PE header that says where its code ends";
    case Problem::only_section_writable:
        return "has a PE header whose only section is writable, so its code cannot be told from its data";
    case Problem::first_section_writable:
        return "has a PE header whose first section is writable, so its code cannot be told from its data";
    case Problem::no_writable_section:
        return "has a PE header with no writable section, so its code cannot be told from its data";
    case Problem::code_shares_a_page:
        return "has a PE header whose first writable section begins inside a 4 KiB page, so its code and "
               "data share one";
    case Problem::sections_out_of_order:
        return "has a PE header whose sections are not in ascending address order, so its code cannot be told "
               "from its data";
    case Problem::code_beyond_data:
        return "has a PE header with code at or above its first writable section, so its code cannot be told "
               "from its data";
    case Problem::bad_code_size:
        return "the code size is 0, not a whole number of 4 KiB pages, or larger than the Image";
    case Problem::too_large:
        return "is too large: a PE image ends at 4 GiB";
    case Problem::too_many_sections:
        return "would have more sections than its header has room for";
    case Problem::compression_failed:
        return "could not be compressed";
    }
    return "";
}

/// What to do about it, where the user can: reads on from `describe`.
constexpr std::string_view remedy(Problem problem)
{
    switch (problem) {
    case Problem::no_code_size:
    case Problem::only_section_writable:
    case Problem::first_section_writable:
    case Problem::no_writable_section:
    case Problem::code_shares_a_page:
    case Problem::sections_out_of_order:
    case Problem::code_beyond_data:
        return "; give --code-size N, the size of the code at the Image's start in bytes, a multiple of 4096";
    default:
        return "";
    }
}

} // namespace vestrel::pack
