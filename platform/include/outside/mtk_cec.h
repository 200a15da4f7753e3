// The MediaTek CEC controller, which also senses the hot-plug line of the first-generation transmitter.
#pragma once

#include "platform/include/device.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

using mtk_cec_hpd_event = void (*)(bool level, device& listener);

/// Has `event` called, from a thread, whenever the line changes. Nulls withdraw it; once this returns,
/// the earlier callback is not running.
EXPORT void mtk_cec_set_hpd_event(device& cec, mtk_cec_hpd_event event, device* listener);
EXPORT bool mtk_cec_hpd_high(device& cec);

} // namespace vestrel::kernel
