// Where the interrupt service may hold a delivery that a test wants held (hold_interrupts_raised_by()):
// after a register access, once the handler's task holds no lock. The register bus and the locks report
// here. Every register access of every driver passes through, so while no delivery is to be held a report
// costs the test of one flag and nothing more.
#pragma once

namespace vestrel::kernel::host {

/// Set only while a delivery that is to be held is under way and not yet held.
inline bool delivery_to_hold = false;

void hold_after_register_access();
void hold_after_last_lock();

/// The register bus, after each access.
inline void register_accessed()
{
    if (delivery_to_hold) [[unlikely]]
        hold_after_register_access();
}

/// The locks, when a task lets go of the last one that it held: an access made under a lock, such as
/// a register map's own, is held here.
inline void last_lock_released()
{
    if (delivery_to_hold) [[unlikely]]
        hold_after_last_lock();
}

} // namespace vestrel::kernel::host
