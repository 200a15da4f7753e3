// Work that runs later, in a task of its own. One item never runs twice at the same time.
#pragma once

#include "base/types.h"

namespace vestrel::kernel {

struct work_struct : Pinned {
    constexpr explicit work_struct(void (*routine)(work_struct&)) : function(routine) {}

    void (*function)(work_struct&);
};

struct workqueue_struct;
extern workqueue_struct* const system_percpu_wq;

/// False when the item is waiting to run already.
bool queue_work_on(workqueue_struct*, work_struct&);
/// Afterwards the item is neither waiting nor running. True when it was waiting.
bool cancel_work_sync(work_struct&);

} // namespace vestrel::kernel
