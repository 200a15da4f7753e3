// The mailbox core, as a controller sees it. Clients acknowledge their own transmissions.
#pragma once

#include <span>

#include "platform/include/device.h"
#include "platform/include/lock.h"

namespace vestrel::kernel {

struct mbox_controller;

struct mbox_chan {
    mbox_controller* mbox = nullptr;
    /// The controller's own.
    void* con_priv = nullptr;
    spinlock lock{"mailbox.channel"};
};

struct mbox_chan_ops {
    /// Called under the channel's lock.
    Result<> (*send_data)(mbox_chan&, void* message);
    /// A time-out of 0 means no limit.
    Result<> (*flush)(mbox_chan&, u64 timeout_us);
    Result<> (*startup)(mbox_chan&);
    void (*shutdown)(mbox_chan&);
};

struct mbox_controller {
    device* dev = nullptr;
    const mbox_chan_ops* ops = nullptr;
    std::span<mbox_chan> chans;
    /// Finds the channel that a client's specifier cells name.
    Result<mbox_chan*> (*of_xlate)(mbox_controller&, std::span<const u32> specifier) = nullptr;
};

/// When the driver lets go of the device, the channels that are still in use are shut down.
Result<> devm_mbox_controller_register(device&, mbox_controller&);

/// Hands a message to the channel's client, in the caller's context.
void mbox_chan_received_data(mbox_chan&, void* message);

} // namespace vestrel::kernel
