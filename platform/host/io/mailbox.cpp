/*
 * Joins mailbox channels to their clients through two maps: a controller is found by its device
 * tree node, a client by the channel that the controller's own of_xlate picks for it. Outgoing
 * calls follow the channel's mbox pointer to the controller's ops, while incoming messages go
 * through the client map. Whichever side goes first, disconnect breaks the link, so a client that
 * outlives its controller is left without a channel.
 */
#include "platform/host/io/mailbox.h"

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

struct Mailboxes : host::Service {
    std::map<const device_node*, mbox_controller*> controllers;
    // Borrowed pointers: the caller of request owns the client, and disconnect takes the entry
    // out.
    std::map<const mbox_chan*, host::MailboxClient*> clients;
};

Mailboxes& mailboxes()
{
    return host::service<Mailboxes>();
}

void unregister_controller(mbox_controller& controller)
{
    // Goes first, so that a request made while the clients are being shut down is deferred.
    mailboxes().controllers.erase(controller.dev->of_node);
    for (const mbox_chan& channel : controller.chans) {
        // Tested first because operator[] would add a null client for an idle channel.
        if (mailboxes().clients.contains(&channel))
            mailboxes().clients[&channel]->disconnect();
    }
}

} // namespace

Result<> devm_mbox_controller_register(device& dev, mbox_controller& controller)
{
    TRY(host::fault_point("mbox_controller_register", Error::enomem, dev_name(dev)));
    // Set before the controller can be found, since send, flush and disconnect reach its ops
    // through this pointer.
    for (mbox_chan& channel : controller.chans)
        channel.mbox = &controller;
    mailboxes().controllers[controller.dev->of_node] = &controller;
    host::devres_add(dev, [&controller] { unregister_controller(controller); });
    return {};
}

void mbox_chan_received_data(mbox_chan& channel, void* message)
{
    if (mailboxes().clients.contains(&channel))
        mailboxes().clients[&channel]->receive(message);
    else
        host::violation("a message arrives on a mailbox channel that has no client");
}

namespace host {

Result<std::unique_ptr<MailboxClient>> MailboxClient::request(const device_node& node, size_t index,
                                                              Receiver receiver)
{
    const auto specifier = specifier_at(&node, "mboxes", "#mbox-cells", index);
    if (!specifier)
        return Error::enodev;
    if (!mailboxes().controllers.contains(specifier->provider))
        return Error::eprobe_defer;

    mbox_controller& controller = *mailboxes().controllers[specifier->provider];
    mbox_chan* channel = TRY(controller.of_xlate(controller, specifier->cells));
    if (mailboxes().clients.contains(channel))
        return Error::ebusy;
    // A failed startup returns before the client exists, so it leaves no map entry and brings no
    // shutdown.
    TRY(controller.ops->startup(*channel));

    auto client = std::make_unique<MailboxClient>(*channel, std::move(receiver));
    mailboxes().clients[channel] = client.get();
    return client;
}

Result<> MailboxClient::send(void* message)
{
    if (!channel_)
        return Error::enodev;
    const auto locked = spin_lock_irqsave(channel_->lock);
    return channel_->mbox->ops->send_data(*channel_, message);
}

Result<> MailboxClient::flush(u64 timeout_us)
{
    return channel_ ? channel_->mbox->ops->flush(*channel_, timeout_us) : Error::enodev;
}

void MailboxClient::disconnect()
{
    // Clearing channel_ first makes a second call, such as the destructor's after the controller
    // has gone, do nothing. The map entry goes last, so a message that arrives during shutdown
    // still finds its receiver.
    if (mbox_chan* channel = std::exchange(channel_, nullptr)) {
        channel->mbox->ops->shutdown(*channel);
        mailboxes().clients.erase(channel);
    }
}

} // namespace host
} // namespace vestrel::kernel
