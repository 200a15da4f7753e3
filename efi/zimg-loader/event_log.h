// A copy of the firmware's measurement log, which the kernel can read when boot services are gone.
#pragma once

#include "efi/include/tcg.h"
#include "efi/zimg-loader/firmware.h"

namespace vestrel::zimg {

struct EventLogLocation {
    u8 version = 0;
    EFI_PHYSICAL_ADDRESS first_entry = 0;
    /// 0 when the log is empty.
    EFI_PHYSICAL_ADDRESS last_entry = 0;
    const EFI_TCG2_FINAL_EVENTS_TABLE* final_events = nullptr;
};

void install_tpm_event_log_table(const EventLogLocation& location);

/// Does nothing on a machine that keeps no log.
void retrieve_tpm_event_log();

} // namespace vestrel::zimg
