// Where the interrupt service may hold a delivery that a test wants held (hold_interrupts_raised_by()):
// after each step of its handlers, once the handler's task holds no lock. A step is a register access, or
// the taking of a lock by a task that holds none: what a handler finds under a lock, such as a flip event
// that a commit arms, turns on whether another task came first, just as what it reads from a register
// does. The register bus and the locks report here. Every register access and every lock of every driver
// passes through, so while no delivery is to be held a report costs the test of one flag and nothing more.
#pragma once

namespace vestrel::kernel::host {

/// Set only while a delivery that is to be held is under way and not yet held.
inline bool delivery_to_hold = false;

/// Counts a step of the current task's delivery, if it is to be held, and holds it there if it is due.
void hold_at_step();
void hold_after_last_lock();

/// The register bus, after each access.
inline void register_accessed()
{
    if (delivery_to_hold) [[unlikely]]
        hold_at_step();
}

/// The locks, when a task that holds none is about to take one: it holds nothing yet, so it may be
/// held as safely as at a handler's entry.
inline void first_lock_wanted()
{
    if (delivery_to_hold) [[unlikely]]
        hold_at_step();
}

/// The locks, when a task lets go of the last one that it held: an access made under a lock, such as
/// a register map's own, is held here.
inline void last_lock_released()
{
    if (delivery_to_hold) [[unlikely]]
        hold_after_last_lock();
}

} // namespace vestrel::kernel::host
