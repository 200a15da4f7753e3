// The event node of an input device, and its clients: one for each open file, each with a ring of its own.
//
// Locks nest as the node's mutex, then the input device's event lock, then a client's buffer_lock.
#pragma once

#include <array>

#include "platform/include/atomic.h"
#include "platform/include/input.h"
#include "platform/include/rcu.h"

namespace vestrel::kernel::inputchr {

/// How many codes of each type a client can mask. The mask of EV_SYN is that of the types themselves.
inline constexpr std::array<u32, EV_MAX + 1> counts = [] {
    std::array<u32, EV_MAX + 1> codes{};
    codes[EV_SYN] = EV_MAX + 1;
    codes[EV_KEY] = KEY_MAX + 1;
    codes[EV_REL] = REL_MAX + 1;
    codes[EV_ABS] = ABS_MAX + 1;
    codes[EV_MSC] = MSC_MAX + 1;
    codes[EV_SW] = SW_MAX + 1;
    codes[EV_LED] = LED_MAX + 1;
    codes[EV_SND] = SND_MAX + 1;
    codes[EV_FF] = FF_MAX + 1;
    return codes;
}();

inline constexpr u32 poll_readable = EPOLLIN | EPOLLRDNORM;
inline constexpr u32 poll_writable = EPOLLOUT | EPOLLWRNORM;
inline constexpr u32 poll_hung_up = EPOLLHUP | EPOLLERR;

struct inputchr_device;

/// The ring follows the record in the same allocation.
struct inputchr_client {
    /// Where the next event is written and read, and where the last complete packet ends.
    u32 head = 0;
    u32 tail = 0;
    u32 packet_head = 0;
    /// Guards those three, the ring, and the exchange of a mask.
    spinlock buffer_lock{"inputchr.buffer_lock"};
    wait_queue_head wait;
    fasync_struct* fasync = nullptr;
    inputchr_device* owner = nullptr;
    RcuPointer<inputchr_client> node;
    InputClock clk_type = InputClock::realtime;
    bool revoked = false;
    /// By type: the codes that pass. Without a mask, all do.
    std::array<Array<u64>, EV_MAX + 1> evmasks;
    /// In events; a power of two.
    u32 bufsize = 0;

    input_event* ring() { return reinterpret_cast<input_event*>(this + 1); }
    u32 wrap(u32 index) const { return index & (bufsize - 1); }
    bool has_packet() const { return read_once(packet_head) != read_once(tail); }
};

/// Lives for as long as `dev` has references, which open files keep beyond the disconnect.
struct inputchr_device {
    /// How many clients are open. The input device is held open while there are any.
    int open = 0;
    input_handle handle;
    DeviceRef input_reference;
    RcuPointer<inputchr_client> grab;
    RcuList<inputchr_client, &inputchr_client::node> client_list;
    spinlock client_lock{"inputchr.client_lock"};
    /// Serialises `open`, `exist`, `grab`, writes and ioctls.
    kernel::mutex mutex{"inputchr.mutex"};
    class_device dev;
    kernel::cdev cdev;
    bool exist = true;
};

inline inputchr_client& client_of(const file& opened)
{
    return *static_cast<inputchr_client*>(opened.private_data);
}

/// Neither disconnected nor revoked.
inline bool has_access(const inputchr_client& client)
{
    return read_once(client.owner->exist) && !read_once(client.revoked);
}

extern const file_operations inputchr_fops;

/// Takes the node's mutex; enodev for a client that has lost access.
Result<MutexGuard> inputchr_lock_for(inputchr_client&);
/// With the node's mutex held. einval unless this client holds the grab.
Result<> inputchr_ungrab(inputchr_client&);

} // namespace vestrel::kernel::inputchr
