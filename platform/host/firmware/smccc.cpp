// Routes secure monitor calls to the board's firmware.
#include "platform/host/firmware/smccc.h"

#include "platform/host/machine.h"

namespace vestrel::kernel {

namespace {

// Keeps one monitor callback in a service: provide_secure_monitor() stores it, replacing any
// earlier one, and arm_smccc_smc() passes each call to it; with none stored, the call is a
// violation and returns SMCCC_NOT_SUPPORTED.
struct SecureWorld : host::Service {
    std::function<i64(const SecureCall&)> monitor;
};

} // namespace

void host::provide_secure_monitor(std::function<i64(const SecureCall&)> monitor)
{
    service<SecureWorld>().monitor = std::move(monitor);
}

i64 arm_smccc_smc(const SecureCall& call)
{
    if (const auto& monitor = host::service<SecureWorld>().monitor)
        return monitor(call);
    host::violation("secure monitor call %#x on a machine that has no monitor", call.function);
    return SMCCC_NOT_SUPPORTED;
}

} // namespace vestrel::kernel
