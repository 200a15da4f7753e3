// The steps of a task, where a test puts what another processor or the hardware may do in between.
//
// A step is a register access, or the taking of a spin lock by a task that holds no spin lock (a mutex
// held around it does not count, since a commit runs under one). Control passes
// between tasks only at locks, waits and register accesses, and what a task finds under a spin lock, such
// as a flip event that a commit arms, turns on whether another came first just as what it reads from a
// register does. So something put at each step meets the task's work in every order that another processor
// or the hardware could see. Two walks of hardware.h do so:
// - A delivery held at its handlers' n-th step (hold_interrupts_raised_by()) waits there for other tasks,
//   which it may do only where it holds no lock, mutex or spin lock: at once after an access made outside
//   any lock, just before the first spin lock is taken (a lock's hold comes before its step, an access's
//   after it), and, for a step made under a lock (an access, or a spin lock taken under a mutex), where the
//   last lock is let go.
// - A frame begun at a task's n-th step (raise_at_step()) begins at once after it: after the access, or
//   with the first spin lock just taken. Its interrupt is taken as the task's own processor would take it: at
//   once while it has interrupts on, or else where it turns them back on.
// Every register access and every lock of every driver passes through, so while no walk is under way a
// report costs the test of a flag or two and nothing more.
#pragma once

namespace vestrel::kernel::host {

/// Set only while a delivery that is to be held is under way and not yet held.
inline bool delivery_to_hold = false;
/// Set only while a task's steps are counted for raise_at_step().
inline bool walking_steps = false;

/// Counts a step of the current task's delivery, if it is to be held, and holds it there if it is due.
void hold_at_step();
/// Holds the current task's delivery, if a step that it made under the lock just let go brought it due:
/// the first point after that step that holds no lock.
void hold_after_last_lock();
enum class Step : bool { lock, access };
/// Counts a step of the walked task, and raises what is to be raised there.
void raise_at_this_step(Step);
/// Waits, in the walked task, for the deliveries of what it raised, and for what it let go, once it may
/// take them.
void take_raised_interrupts();

/// The register bus, after each access.
inline void register_accessed()
{
    if (delivery_to_hold) [[unlikely]]
        hold_at_step();
    if (walking_steps) [[unlikely]]
        raise_at_this_step(Step::access);
}

/// The locks, when a task that holds no spin lock is about to take one.
inline void first_spin_lock_wanted()
{
    if (delivery_to_hold) [[unlikely]]
        hold_at_step();
}

/// The locks, once that spin lock is held.
inline void first_spin_lock_taken()
{
    if (walking_steps) [[unlikely]]
        raise_at_this_step(Step::lock);
}

/// The locks, when a task lets go of the last one that it held.
inline void last_lock_released()
{
    if (delivery_to_hold) [[unlikely]]
        hold_after_last_lock();
}

/// The locks, when a task turns interrupts back on.
inline void interrupts_back_on()
{
    if (walking_steps) [[unlikely]]
        take_raised_interrupts();
}

} // namespace vestrel::kernel::host
