// What the core keeps for one I2C client, and the steps that its source files share.
//
// Locks nest as reset_lock, then cmd_lock. The interrupt thread takes neither.
#pragma once

#include "drivers/hid/hidlink/hidlink.h"
#include "drivers/hid/hidlink/protocol.h"
#include "platform/include/atomic.h"
#include "platform/include/drm/panel_follower.h"
#include "platform/include/hid.h"
#include "platform/include/interrupt.h"
#include "platform/include/wait.h"
#include "platform/include/workqueue.h"

namespace vestrel::kernel::hidlink {

/// Bit numbers in `flags`: the HID core wants input reports; a RESET has not been acknowledged yet.
inline constexpr unsigned HIDLINK_STARTED = 0;
inline constexpr unsigned HIDLINK_RESET_PENDING = 1;

void hidlink_core_panel_follower_work(work_struct&);

struct hidlink_device {
    i2c_client* client = nullptr;
    hid_device* hid = nullptr;
    hidlink_desc hdesc{};
    u16 desc_register = 0;

    /// The size of `inbuf` and `rawbuf`. The three are replaced only while the interrupt is disabled.
    size_t bufsize = 0;
    Array<u8> inbuf;
    /// For the answer to GET_REPORT.
    Array<u8> rawbuf;
    Array<u8> cmdbuf;

    AtomicBits flags;
    u32 quirks = 0;
    /// For the acknowledgement of a reset.
    wait_queue_head wait;
    /// Guards `cmdbuf`, `rawbuf` and the transfers that use them.
    mutex cmd_lock{"hidlink.cmd_lock"};
    /// Keeps reports from being sent while a reset is under way.
    mutex reset_lock{"hidlink.reset_lock"};
    hidlink_ops* ops = nullptr;

    drm_panel_follower panel_follower;
    work_struct panel_follower_work{hidlink_core_panel_follower_work};
    bool is_panel_follower = false;
    /// The last panel-up has brought the device up.
    bool panel_follower_work_finished = false;
    bool hid_added = false;
};

inline hidlink_device& link_of(const device& client)
{
    return *dev_get_drvdata<hidlink_device>(client);
}

inline hidlink_device& link_of(const hid_device& hid)
{
    return link_of(*static_cast<i2c_client*>(hid.driver_data));
}

/// Finds out what is on the bus, which has to be powered, and fills in the HID device.
Result<> __hidlink_core_probe(hidlink_device&);
/// Leaves the interrupt enabled, unless it fails.
Result<> hidlink_core_register_hid(hidlink_device&);

} // namespace vestrel::kernel::hidlink
