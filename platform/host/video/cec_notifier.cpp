// CEC notifiers, one to an HDMI transmitter.
#include "platform/host/video/cec_notifier.h"

#include <map>

#include "platform/host/faults.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {

struct cec_notifier {
    const device* transmitter;
    host::CecConnection connection;
};

namespace {

constexpr const char* counted_as = "CEC notifier";

struct Notifiers : host::Service {
    // Callers hold pointers to these entries; a std::map leaves the others in place when one is
    // added or erased.
    std::map<const device*, cec_notifier> by_transmitter;
};

auto& notifiers()
{
    return host::service<Notifiers>().by_transmitter;
}

} // namespace

Result<CecNotifier> cec_notifier_conn_register(const device& transmitter, const drm_connector& connector)
{
    TRY(host::fault_point("cec_notifier_conn_register", Error::enomem));
    // The first argument is the key and the rest build the notifier. If the transmitter already
    // has one, it is left as it was and the caller gets ebusy.
    const auto [entry, added] =
        notifiers().try_emplace(&transmitter, &transmitter, host::CecConnection{connector.id});
    if (!added)
        return Error::ebusy;
    // Reached only after an insertion, so a refused registration is not counted.
    host::taken(counted_as);
    return CecNotifier{&entry->second};
}

void cec_notifier_conn_unregister(cec_notifier* notifier)
{
    // Copied out first, because erasing the entry destroys the notifier.
    const device* transmitter = notifier->transmitter;
    notifiers().erase(transmitter);
    host::given_back(counted_as);
}

void cec_notifier_set_phys_addr(cec_notifier& notifier, u16 address)
{
    notifier.connection.physical_address = address;
    host::might_sleep("cec_notifier_set_phys_addr");
}

std::optional<host::CecConnection> host::cec_connection(const device& transmitter)
{
    // The caller gets a copy, which later address changes don't reach.
    const auto found = notifiers().find(&transmitter);
    return found == notifiers().end() ? std::nullopt : std::optional{found->second.connection};
}

} // namespace vestrel::kernel
