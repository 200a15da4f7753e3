// Calls into the secure firmware, under Arm's SMC Calling Convention.
#pragma once

#include <array>

#include "base/types.h"

namespace vestrel::kernel {

/// Registers x0 to x7 on the way in; arguments that are left out are 0.
struct SecureCall {
    u32 function;
    std::array<u64, 7> arguments{};

    bool operator==(const SecureCall&) const = default;
};

inline constexpr i64 SMCCC_NOT_SUPPORTED = -1;

/// Returns x0.
i64 arm_smccc_smc(const SecureCall&);

} // namespace vestrel::kernel
