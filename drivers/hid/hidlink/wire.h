// The exchanges with the device: registers, commands and reports, each one I2C transaction.
#pragma once

#include "drivers/hid/hidlink/device.h"

namespace vestrel::kernel::hidlink {

/// On failure the buffers stay as they were.
Result<> hidlink_alloc_buffers(hidlink_device&, size_t size);
void hidlink_free_buffers(hidlink_device&);

/// Whether anything answers at the client's address.
Result<> hidlink_probe_address(const i2c_client&);
Result<> hidlink_read_register(hidlink_device&, u16 reg, MutableBytes into);
Result<> hidlink_set_power(hidlink_device&, PowerState);

/// For both, the caller holds reset_lock, and the interrupt is enabled.
Result<> hidlink_start_hwreset(hidlink_device&);
Result<> hidlink_finish_hwreset(hidlink_device&);

enum class ReportRoute { set_report, output_register };

/// `data` has no id. Yields its length.
Result<size_t> hidlink_set_or_send_report(hidlink_device&, WireType, u8 report_id, Bytes data, ReportRoute);
/// Yields the number of bytes that it put `into`, which begin with the id if the report has one.
Result<size_t> hidlink_get_report(hidlink_device&, WireType, u8 report_id, MutableBytes into);

} // namespace vestrel::kernel::hidlink
