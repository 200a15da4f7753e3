// Seeds the stack protector.
#include "src/boot/stack-guard.h"

#include "efi/include/rng.h"
#include "src/boot/services.h"

namespace vestrel::stub {

u64 stack_guard = 0x5be7'3c91'd40a'6f28;

[[gnu::no_stack_protector]] void stack_guard_init()
{
    void* interface = nullptr;
    if (BS->LocateProtocol(&EFI_RNG_PROTOCOL::guid, nullptr, &interface) == EFI_SUCCESS) {
        auto* rng = static_cast<EFI_RNG_PROTOCOL*>(interface);
        rng->GetRNG(rng, nullptr, sizeof stack_guard, &stack_guard);
        return;
    }
    // Failing that, let it at least differ with the load address.
    stack_guard ^= reinterpret_cast<uintptr_t>(&stack_guard_init);
}

} // namespace vestrel::stub
