// The client side of the mailbox core.
#pragma once

#include <functional>
#include <memory>

#include "platform/include/mailbox.h"

namespace vestrel::kernel::host {

/// Has a channel to itself, and shuts it down when it goes.
class MailboxClient : Pinned {
public:
    using Receiver = std::function<void(void* message)>;

    /// The channel of entry `index` of the node's "mboxes". eprobe_defer while its controller is not
    /// there; ebusy when it has a client already.
    static Result<std::unique_ptr<MailboxClient>> request(const device_node&, size_t index, Receiver);

    MailboxClient(mbox_chan& channel, Receiver receiver) : channel_(&channel), receiver_(std::move(receiver))
    {}
    ~MailboxClient() { disconnect(); }

    mbox_chan& channel() const { return *channel_; }

    /// Both give enodev once the controller has gone.
    Result<> send(void* message);
    Result<> flush(u64 timeout_us);

    void receive(void* message) const { receiver_(message); }
    void disconnect();

private:
    mbox_chan* channel_;
    Receiver receiver_;
};

} // namespace vestrel::kernel::host
