// Interrupts: hard handlers, which must not sleep, and their threads, which may.
#pragma once

#include "platform/include/device.h"

namespace vestrel::kernel {

enum class irqreturn_t { IRQ_NONE, IRQ_HANDLED, IRQ_WAKE_THREAD };
using enum irqreturn_t;

using irq_handler_t = irqreturn_t (*)(int irq, void* cookie);

inline constexpr u32 IRQF_TRIGGER_HIGH = 0x4;
inline constexpr u32 IRQF_TRIGGER_LOW = 0x8;
inline constexpr u32 IRQF_SHARED = 0x80;
/// The line stays masked until the thread is done.
inline constexpr u32 IRQF_ONESHOT = 0x2000;
/// The line is left disabled, for enable_irq.
inline constexpr u32 IRQF_NO_AUTOEN = 0x80000;
/// Agrees to be one-shot if another user of a shared line is.
inline constexpr u32 IRQF_COND_ONESHOT = 0x200000;

struct IrqRequest {
    /// Without one, every interrupt wakes the thread.
    irq_handler_t handler = nullptr;
    irq_handler_t thread = nullptr;
    u32 flags = 0;
    const char* name;
    void* cookie;
};

Result<> request_threaded_irq(int irq, const IrqRequest&);
/// Waits for a running handler and its thread.
void free_irq(int irq, void* cookie);

Result<> devm_request_threaded_irq(device&, int irq, const IrqRequest&);
/// Frees a managed interrupt before its time.
void devm_free_irq(device&, int irq, void* cookie);

/// Calls nest. Disabling waits for a running handler and its thread.
void disable_irq(int irq);
void enable_irq(int irq);

/// The IRQF_TRIGGER bits that the firmware or an earlier request gave the line; 0 for none.
u32 irq_get_trigger_type(int irq);

} // namespace vestrel::kernel
