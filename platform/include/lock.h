// Locks, and the guards that hold them for a scope. Locks of one name form a class whose place in
// the locking order is checked, so a name says whose lock it is: "hidlink.cmd_lock".
#pragma once

#include "base/owner.h"
#include "platform/include/error.h"

namespace vestrel::kernel {

struct task_struct;

struct lock_base : Pinned {
    constexpr explicit lock_base(const char* class_name) : name(class_name) {}

    const char* name;
    task_struct* owner = nullptr;
};

struct mutex : lock_base {
    using lock_base::lock_base;
};

struct spinlock : lock_base {
    using lock_base::lock_base;
};

void mutex_unlock(mutex*);
using MutexGuard = Owner<mutex, mutex_unlock>;
MutexGuard mutex_lock(mutex&);
/// eintr when a signal arrives while it waits.
Result<MutexGuard> mutex_lock_interruptible(mutex&);

void spin_unlock(spinlock*);
using SpinGuard = Owner<spinlock, spin_unlock>;
/// Leaves interrupts as they are: for a lock that no handler takes, or when they are off already.
SpinGuard spin_lock(spinlock&);

void spin_unlock_irqrestore(spinlock*);
using IrqSpinGuard = Owner<spinlock, spin_unlock_irqrestore>;
/// Keeps interrupts off while it is held.
IrqSpinGuard spin_lock_irqsave(spinlock&);

} // namespace vestrel::kernel
