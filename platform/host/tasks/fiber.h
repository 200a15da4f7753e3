// A stack of its own for a task, and the switch between stacks, told to AddressSanitizer.
#pragma once

#include <ucontext.h>

#include "base/bytes.h"

namespace vestrel::kernel::host {

class Fiber : Pinned {
public:
    /// The stack that the thread already runs on.
    Fiber() = default;
    /// A new one. `entry` never returns, but ends by leaving for good.
    explicit Fiber(void (*entry)());
    ~Fiber();

    enum class Leaving { for_now, for_good };

    /// Called on the fiber that is running; returns when another switches back to it.
    void switch_to(Fiber& next, Leaving);

private:
    static void begin();
    static void arrive(void* sanitizer_state);

    void (*entry_)() = nullptr;
    ucontext_t context_{};
    const void* stack_ = nullptr;
    size_t stack_size_ = 0;
    void* saved_sanitizer_state_ = nullptr;
};

} // namespace vestrel::kernel::host
