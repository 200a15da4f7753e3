// How a display driver tells a separate CEC controller which address the HDMI sink has given it.
#pragma once

#include "platform/include/drm/connector.h"

namespace vestrel::kernel {

struct cec_notifier;

void cec_notifier_conn_unregister(cec_notifier*);
using CecNotifier = Owner<cec_notifier, cec_notifier_conn_unregister>;

/// The controller knows it by the device of the HDMI transmitter. It starts without a valid address.
Result<CecNotifier> cec_notifier_conn_register(const device& transmitter, const drm_connector&);
void cec_notifier_set_phys_addr(cec_notifier&, u16 address);

} // namespace vestrel::kernel
