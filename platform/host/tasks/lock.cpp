// Locks, and the checks that find a deadlock from its ingredients, whether or not this run meets it.

#include "platform/include/lock.h"

#include <algorithm>
#include <set>

#include "platform/host/io/hold_points.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

using host::current_task;
using host::violation;

// A node in a graph of lock orders; locks with the same name share one. The edges and both flags
// are never taken back, so uses far apart in a run are still compared.
struct LockClass {
    /// The classes that have been taken while this one was held.
    std::set<const LockClass*> inner;
    bool taken_in_interrupt = false;
    bool taken_with_interrupts_on = false;

    // Searches through any number of steps. It ends because note_attempt adds an edge only when
    // there is no path back, which keeps the graph free of cycles.
    bool encloses(const LockClass& other) const
    {
        return std::ranges::any_of(
            inner, [&](const LockClass* next) { return next == &other || next->encloses(other); });
    }
};

class LockClasses : public host::Service {
public:
    // Runs before the wait for the lock, so a bad order is reported even if this attempt would
    // then block for good.
    void note_attempt(const lock_base& lock)
    {
        const task_struct& task = current_task();
        LockClass& wanted = class_of(lock);
        for (const lock_base* held : task.held_locks) {
            LockClass& outer = class_of(*held);
            // Two locks of one class have no order between them, so holding both can deadlock.
            if (&outer == &wanted) {
                violation("%s is taken under another lock of its class", lock.name);
                continue;
            }
            // A known order was checked when it was added, so the search is spared.
            if (outer.inner.contains(&wanted))
                continue;
            // If B was once taken under A, and C under B, then taking A under C finds the path
            // from A to C and is reported. The offending edge is not added.
            if (wanted.encloses(outer))
                violation("lock order inversion: %s taken under %s", lock.name, held->name);
            else
                outer.inner.insert(&wanted);
        }

        wanted.taken_in_interrupt |= task.in_hard_interrupt;
        wanted.taken_with_interrupts_on |= !task.in_hard_interrupt && !task.interrupts_off_depth;
        // The two uses may come from different tasks at different times. Together they mean that a
        // handler could interrupt the holder on its own processor and wait for it forever.
        if (wanted.taken_in_interrupt && wanted.taken_with_interrupts_on)
            violation("%s is taken by an interrupt handler, and elsewhere with interrupts on", lock.name);
    }

private:
    LockClass& class_of(const lock_base& lock)
    {
        const auto found = classes_.find(std::string_view{lock.name});
        return found != classes_.end() ? found->second : classes_[lock.name];
    }

    // A map keeps its entries in place, which the pointers in `inner` depend on. std::less<>
    // allows the lookup by string_view without building a string.
    std::map<std::string, LockClass, std::less<>> classes_;
};

enum class Kind : bool { sleeping, spinning };

/// False when a signal came first.
bool acquire(lock_base& lock, Kind kind, bool interruptible = false)
{
    task_struct& task = current_task();
    // Waiting for oneself would never end, so this stops the run instead of being noted as a
    // violation.
    if (lock.owner == &task)
        host::panic("\"%s\" takes %s, which it holds already", task.name.c_str(), lock.name);
    // Decided before the count rises, so that nested spin locks do not trigger the two calls
    // again.
    const bool first_spin_lock = kind == Kind::spinning && task.spin_locks_held == 0;
    if (first_spin_lock)
        host::first_spin_lock_wanted();
    host::service<LockClasses>().note_attempt(lock);

    host::spin_until([&] { return !lock.owner || (interruptible && task.signal_pending); });
    // An owner at this point means that a signal ended the wait. If the lock is free and a signal
    // is pending as well, the lock is taken.
    if (lock.owner)
        return false;
    lock.owner = &task;
    task.held_locks.push_back(&lock);
    if (kind == Kind::spinning)
        ++task.spin_locks_held;
    if (first_spin_lock)
        host::first_spin_lock_taken();
    return true;
}

void release(lock_base& lock, Kind kind)
{
    task_struct& task = current_task();
    // Removes the lock wherever it stands, so locks may be released in any order.
    if (!std::erase(task.held_locks, &lock))
        violation("%s is released by a task that does not hold it", lock.name);
    else if (kind == Kind::spinning)
        --task.spin_locks_held;
    lock.owner = nullptr;
    if (task.held_locks.empty())
        host::last_lock_released();
    // Comes after the owner is cleared, so a task that gets to run here can take the lock.
    host::preemption_point();
}

} // namespace

MutexGuard mutex_lock(mutex& lock)
{
    host::might_sleep(lock.name);
    // The result can be dropped: without `interruptible` the wait ends only when the lock is free.
    acquire(lock, Kind::sleeping);
    return MutexGuard{&lock};
}

Result<MutexGuard> mutex_lock_interruptible(mutex& lock)
{
    host::might_sleep(lock.name);
    if (!acquire(lock, Kind::sleeping, true))
        return Error::eintr;
    return MutexGuard{&lock};
}

void mutex_unlock(mutex* lock)
{
    release(*lock, Kind::sleeping);
}

SpinGuard spin_lock(spinlock& lock)
{
    // Raised before the wait, so that spinning already counts as atomic.
    ++current_task().atomic_depth;
    acquire(lock, Kind::spinning);
    return SpinGuard{&lock};
}

void spin_unlock(spinlock* lock)
{
    // Lowered first, because release ends in a preemption point, which should see the depth
    // without this lock.
    --current_task().atomic_depth;
    release(*lock, Kind::spinning);
}

IrqSpinGuard spin_lock_irqsave(spinlock& lock)
{
    // Interrupts go off before the lock is wanted; otherwise note_attempt would record it as taken
    // with interrupts on.
    ++current_task().interrupts_off_depth;
    // release() hands the lock from one guard to the other, so that the temporary one does not
    // unlock it.
    return IrqSpinGuard{spin_lock(lock).release()};
}

void spin_unlock_irqrestore(spinlock* lock)
{
    // Nested sections count: from 2 to 1 interrupts stay off. They come back after the unlock, so
    // that a handler which runs then finds the lock free.
    const bool interrupts_on = --current_task().interrupts_off_depth == 0;
    spin_unlock(lock);
    if (interrupts_on)
        host::interrupts_back_on();
}

} // namespace vestrel::kernel
