// The messages of a command-queue mailbox: what a client sends, and what comes back.
#pragma once

#include "platform/include/dma.h"

namespace vestrel::kernel {

/// A run of 64-bit instructions. The last is a spare, which the controller may turn into a jump.
struct cmdq_pkt {
    u64* va_base;
    dma_addr_t pa_base;
    /// The bytes in use.
    size_t cmd_buf_size;
};

struct cmdq_cb_data {
    /// enoexec when the engine stumbled over the packet; econnaborted when it was dropped.
    Error status;
    cmdq_pkt* pkt;
};

} // namespace vestrel::kernel
