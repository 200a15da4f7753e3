/*
 * Decides at each fallible call whether it fails, from a countdown and a list of named faults that
 * share one service. fault_point looks at the countdown first and, unless that strikes, passes the
 * call on to unnumbered_fault_point, which consults the list and leaves the countdown alone. The
 * countdown strikes once; a named fault strikes until its times are used up.
 */
#include "platform/host/faults.h"

#include <optional>
#include <vector>

#include "platform/host/log.h"
#include "platform/host/machine.h"

namespace vestrel::kernel::host {
namespace {

struct Faults : Service {
    std::vector<Fault> named;
    std::optional<size_t> calls_until_failure;
    std::string failed;
};

} // namespace

Result<> unnumbered_fault_point(std::string_view call, Error usual_error, std::string_view subject)
{
    for (Fault& fault : service<Faults>().named) {
        if (fault.call != call || fault.times == 0 || (!fault.subject.empty() && fault.subject != subject))
            continue;
        // With skip 1 and times 2, the first matching call passes and the next two fail. A fault
        // that skips a call leaves it to the faults after it.
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        --fault.times;
        return fault.error == Error::none ? usual_error : fault.error;
    }
    return {};
}

Result<> fault_point(std::string_view call, Error usual_error, std::string_view subject)
{
    auto& faults = service<Faults>();
    // Set to 2, it lets two calls pass and fails the third. The decrement wraps around at zero,
    // but the reset discards that value.
    if (faults.calls_until_failure && (*faults.calls_until_failure)-- == 0) {
        faults.calls_until_failure.reset();
        faults.failed = std::string{call} + "(" + std::string{subject} + ")";
        log(LogLevel::info, nullptr, "injected failure of " + faults.failed);
        allow_log("");
        return usual_error;
    }
    return unnumbered_fault_point(call, usual_error, subject);
}

void inject(Fault fault)
{
    service<Faults>().named.push_back(std::move(fault));
}

void clear_faults()
{
    service<Faults>().named.clear();
    service<Faults>().calls_until_failure.reset();
}

void fail_nth_call(size_t n)
{
    service<Faults>().calls_until_failure = n;
}

std::string nth_call_failed()
{
    return service<Faults>().failed;
}

} // namespace vestrel::kernel::host
