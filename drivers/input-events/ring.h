// A client's ring of events. The producer never waits: on overflow the reader loses events and is told so.
#pragma once

#include <optional>
#include <span>

#include "drivers/input-events/inputchr.h"

namespace vestrel::kernel::inputchr {

/// A client with a ring that suits the packets of the node's input device.
Result<KvBox<inputchr_client>> inputchr_allocate_client(inputchr_device&);

/// With interrupts off. Queues what the client's masks let through.
void inputchr_pass_values(inputchr_client&, std::span<const input_value>, const InputTimestamps&);
/// The oldest event, provided that its packet is complete.
std::optional<input_event> inputchr_take_event(inputchr_client&);

/// For these three the caller holds buffer_lock. A SYN_DROPPED is read with the next complete packet.
void __inputchr_queue_syn_dropped(inputchr_client&);
void __inputchr_discard_all(inputchr_client&);
/// Packets that this leaves empty go too.
void __inputchr_discard_type(inputchr_client&, u16 type);

} // namespace vestrel::kernel::inputchr
