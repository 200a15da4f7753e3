// Reports on their way between the device and the HID core.
#pragma once

#include "drivers/hid/hidlink/device.h"

namespace vestrel::kernel::hidlink {

/// The interrupt thread, whose cookie is the hidlink_device.
irqreturn_t hidlink_irq(int irq, void* cookie);

Result<size_t> hidlink_raw_request(hid_device&, u8 report_number, MutableBytes, HidReportType, HidRequest);
Result<size_t> hidlink_output_report(hid_device&, Bytes);

} // namespace vestrel::kernel::hidlink
