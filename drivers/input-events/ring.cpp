// Filtering, queueing and taking the events of one client.
#include "drivers/input-events/ring.h"

#include <algorithm>
#include <bit>

namespace vestrel::kernel::inputchr {
namespace {

constexpr u32 min_ring_events = 64;
constexpr u32 packets_per_ring = 8;
constexpr u64 max_ring_events = u64{1} << 31;

constexpr input_value syn_dropped{EV_SYN, SYN_DROPPED, 0};

struct EventTime {
    i64 seconds;
    i64 microseconds;
};

EventTime time_for(const inputchr_client& client, const InputTimestamps& timestamps)
{
    const i64 microseconds = timestamps[read_once(client.clk_type)] / 1000;
    return {microseconds / 1'000'000, microseconds % 1'000'000};
}

input_event event_at(EventTime time, input_value value)
{
    return {time.seconds, time.microseconds, value.type, value.code, value.value};
}

bool ends_packet(const auto& event)
{
    return event.type == EV_SYN && event.code == SYN_REPORT;
}

bool is_masked(const Array<u64>& mask, u16 index)
{
    return mask && !test_bit(mask.span(), index);
}

bool is_filtered(const inputchr_client& client, input_value value)
{
    if (value.type == EV_SYN || value.type > EV_MAX)
        return false;
    return is_masked(client.evmasks[EV_SYN], value.type) ||
           (value.code < counts[value.type] && is_masked(client.evmasks[value.type], value.code));
}

/// Returns whether that made the ring overflow.
bool store(inputchr_client& client, const input_event& event)
{
    client.ring()[client.head] = event;
    client.head = client.wrap(client.head + 1);
    return client.head == client.tail;
}

void keep_only_newest(inputchr_client& client, u32 events)
{
    client.tail = client.wrap(client.head - events);
    client.packet_head = client.tail;
}

void append(inputchr_client& client, EventTime time, input_value value)
{
    if (store(client, event_at(time, value))) {
        keep_only_newest(client, 2);
        client.ring()[client.tail] = event_at(time, syn_dropped);
    }
    if (ends_packet(value)) {
        client.packet_head = client.head;
        kill_fasync(client.fasync, SigioBand::input);
    }
}

} // namespace

Result<KvBox<inputchr_client>> inputchr_allocate_client(inputchr_device& node)
{
    static_assert(sizeof(inputchr_client) % alignof(input_event) == 0);
    const u64 wanted = u64{packets_per_ring} * node.handle.dev->hint_events_per_packet;
    const u64 bufsize = std::bit_ceil(std::max<u64>(wanted, min_ring_events));
    // More events than 32-bit indices reach: refused, where the size would otherwise wrap to a small ring.
    if (bufsize > max_ring_events)
        return Error::enomem;

    // A large hint asks for more than physically contiguous memory may have.
    void* memory = kvzalloc(sizeof(inputchr_client) + bufsize * sizeof(input_event));
    if (!memory)
        return Error::enomem;
    return KvBox<inputchr_client>{new (memory)
                                      inputchr_client{.owner = &node, .bufsize = static_cast<u32>(bufsize)}};
}

void inputchr_pass_values(inputchr_client& client, std::span<const input_value> values,
                          const InputTimestamps& timestamps)
{
    if (read_once(client.revoked))
        return;
    const EventTime time = time_for(client, timestamps);
    bool packet_completed = false;

    auto ring_locked = spin_lock(client.buffer_lock);
    for (const input_value& value : values) {
        if (is_filtered(client, value))
            continue;
        if (ends_packet(value)) {
            if (client.packet_head == client.head)
                continue;
            packet_completed = true;
        }
        append(client, time, value);
    }
    ring_locked.reset();

    if (packet_completed)
        wake_up_interruptible_poll(client.wait, poll_readable | poll_writable);
}

std::optional<input_event> inputchr_take_event(inputchr_client& client)
{
    const auto ring_locked = spin_lock_irqsave(client.buffer_lock);
    if (!client.has_packet())
        return std::nullopt;
    return client.ring()[std::exchange(client.tail, client.wrap(client.tail + 1))];
}

void __inputchr_queue_syn_dropped(inputchr_client& client)
{
    const EventTime time = time_for(client, input_get_timestamp(*client.owner->handle.dev));
    if (store(client, event_at(time, syn_dropped)))
        keep_only_newest(client, 1);
}

void __inputchr_discard_all(inputchr_client& client)
{
    if (client.head == client.tail)
        return;
    client.head = client.tail;
    client.packet_head = client.tail;
    __inputchr_queue_syn_dropped(client);
}

void __inputchr_discard_type(inputchr_client& client, u16 type)
{
    u32 kept = client.tail;
    client.packet_head = client.tail;
    // The reader may already have the beginning of the first packet, so the end of that one stays.
    bool packet_has_events = true;

    for (u32 index = client.tail; index != client.head; index = client.wrap(index + 1)) {
        const input_event event = client.ring()[index];
        if (event.type == type || (ends_packet(event) && !packet_has_events))
            continue;
        client.ring()[kept] = event;
        kept = client.wrap(kept + 1);
        packet_has_events = !ends_packet(event);
        if (ends_packet(event))
            client.packet_head = kept;
    }
    client.head = kept;
}

} // namespace vestrel::kernel::inputchr
