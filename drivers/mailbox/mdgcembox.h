// What the GCE mailbox controller tells its clients, so that they can form the addresses in a packet.
#pragma once

#include "platform/include/mailbox.h"
#include "platform/include/module.h"

namespace vestrel::kernel {

/// The engine sees the DMA address pa as (pa + mminfra_offset) >> shift_pa.
struct cmdq_mbox_priv {
    u8 shift_pa;
    u64 mminfra_offset;
};

EXPORT void cmdq_get_mbox_priv(const mbox_chan&, cmdq_mbox_priv& out);
EXPORT u8 cmdq_get_shift_pa(const mbox_chan&);

} // namespace vestrel::kernel
