#include "platform/host/tasks/fiber.h"

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>

#include "platform/host/machine.h"

namespace vestrel::kernel::host {
namespace {

constexpr bool sanitized = __has_feature(address_sanitizer);
constexpr size_t task_stack_size = 512 * KiB;

Fiber* departing = nullptr;
Fiber* arriving = nullptr;

} // namespace

Fiber::Fiber(void (*entry)()) : entry_(entry), stack_size_(task_stack_size)
{
    void* stack =
        mmap(nullptr, stack_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        panic("no memory for the stack of a task");
    stack_ = stack;
    getcontext(&context_);
    context_.uc_stack = {.ss_sp = stack, .ss_size = stack_size_};
    makecontext(&context_, begin, 0);
}

Fiber::~Fiber()
{
    if (!entry_)
        return;
    // The frames that never returned have left their guards behind.
    ASAN_UNPOISON_MEMORY_REGION(stack_, stack_size_);
    munmap(const_cast<void*>(stack_), stack_size_);
}

void Fiber::begin()
{
    arrive(nullptr);
    arriving->entry_();
}

void Fiber::arrive(void* sanitizer_state)
{
    // This is also how the bounds of the thread's own stack are learnt.
    if constexpr (sanitized)
        __sanitizer_finish_switch_fiber(sanitizer_state, &departing->stack_, &departing->stack_size_);
}

// Two calls in place of swapcontext, which the sanitizer would intercept and warn about.
[[clang::no_sanitize("address")]] void Fiber::switch_to(Fiber& next, Leaving leaving)
{
    volatile bool back = false;
    getcontext(&context_);
    if (!back) {
        back = true;
        departing = this;
        arriving = &next;
        if constexpr (sanitized) {
            __sanitizer_start_switch_fiber(leaving == Leaving::for_now ? &saved_sanitizer_state_ : nullptr,
                                           next.stack_, next.stack_size_);
        }
        setcontext(&next.context_);
    }
    arrive(saved_sanitizer_state_);
}

} // namespace vestrel::kernel::host
