// Fault injection: any call of the layer that can fail can be made to, by name or by its number.
#pragma once

#include <string>
#include <string_view>

#include "platform/include/error.h"

namespace vestrel::kernel::host {

/// Stands first in every call that can fail: TRY(fault_point("clk_enable", Error::eio, clock_name)).
/// `call` is the name in the interface, less any "devm_"; allocations are "kzalloc" and "kvzalloc".
Result<> fault_point(std::string_view call, Error usual_error, std::string_view subject = {});
/// The same for a call so frequent that numbering it would swamp a sweep.
Result<> unnumbered_fault_point(std::string_view call, Error usual_error, std::string_view subject = {});

struct Fault {
    std::string call;
    /// Only calls about this clock, reset, device and so on; empty for all.
    std::string subject = {};
    /// In place of the call's usual error.
    Error error = Error::none;
    /// How many matching calls succeed first, and how many then fail.
    int skip = 0;
    int times = 1;
};

void inject(Fault);
void clear_faults();

/// Makes the n-th fallible call from now on fail, counting from 0. Once it has, the log may say anything.
void fail_nth_call(size_t n);
/// That call, or empty while it has not come.
std::string nth_call_failed();

} // namespace vestrel::kernel::host
