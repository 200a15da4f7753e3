// The ioctls that exchange bitmaps: capabilities, the state of keys and switches, and a client's masks.
#include "drivers/input-events/ioctl.h"

#include <algorithm>

#include "drivers/input-events/ring.h"

namespace vestrel::kernel::inputchr {
namespace {

constexpr size_t word_size(Caller caller)
{
    return caller == Caller::compat ? sizeof(u32) : sizeof(u64);
}

/// The bytes in which a caller keeps so many bits. Little-endian words of either width lie alike in memory.
constexpr size_t bitmap_size(u32 bits, Caller caller)
{
    return div_round_up(size_t{bits}, 8 * word_size(caller)) * word_size(caller);
}

Result<size_t> bits_to_user(std::span<const u64> bitmap, u32 maxbit, size_t maxlen, UserPointer destination,
                            Caller caller)
{
    const size_t length = std::min(bitmap_size(maxbit, caller), maxlen);
    TRY(copy_to_user(destination, bytes_in(bitmap).first(length)));
    return length;
}

Result<size_t> reply_with_bits(const Request& request, std::span<const u64> bitmap, u32 maxbit)
{
    return bits_to_user(bitmap, maxbit, request.size(), request.pointer(), request.caller);
}

u32 code_count(u32 type)
{
    return type < counts.size() ? counts[type] : 0;
}

/// Takes the state and its events out in one step, so that no change is reported both ways.
void snapshot_and_discard(const Request& request, u16 type, std::span<const u64> state,
                          std::span<u64> snapshot)
{
    auto events_locked = spin_lock_irqsave(request.input.event_lock);
    const auto ring_locked = spin_lock_irqsave(request.client.buffer_lock);
    std::copy_n(state.begin(), snapshot.size(), snapshot.begin());
    events_locked.reset();
    __inputchr_discard_type(request.client, type);
}

} // namespace

Result<size_t> get_properties(const Request& request)
{
    return reply_with_bits(request, request.input.propbit, INPUT_PROP_MAX);
}

Result<size_t> get_capabilities(const Request& request)
{
    const input_dev& input = request.input;
    switch (command_event_type.from(request.command)) {
    case EV_SYN:
        return reply_with_bits(request, input.evbit, EV_MAX);
    case EV_KEY:
        return reply_with_bits(request, input.keybit, KEY_MAX);
    case EV_REL:
        return reply_with_bits(request, input.relbit, REL_MAX);
    case EV_ABS:
        return reply_with_bits(request, input.absbit, ABS_MAX);
    case EV_MSC:
        return reply_with_bits(request, input.mscbit, MSC_MAX);
    case EV_SW:
        return reply_with_bits(request, input.swbit, SW_MAX);
    case EV_LED:
        return reply_with_bits(request, input.ledbit, LED_MAX);
    case EV_SND:
        return reply_with_bits(request, input.sndbit, SND_MAX);
    case EV_FF:
        return reply_with_bits(request, input.ffbit, FF_MAX);
    default:
        return Error::einval;
    }
}

Result<size_t> inputchr_handle_get_val(const Request& request, u16 type, std::span<const u64> state,
                                       u32 maxbit)
{
    const auto snapshot = TRY(Array<u64>::allocate(bitmap_words(maxbit)));
    snapshot_and_discard(request, type, state, snapshot.span());

    const auto copied = reply_with_bits(request, snapshot.span(), maxbit);
    if (!copied) {
        // The caller now has neither the events nor the state that stood in for them.
        const auto ring_locked = spin_lock_irqsave(request.client.buffer_lock);
        __inputchr_queue_syn_dropped(request.client);
    }
    return copied;
}

Result<> get_mask(const Request& request)
{
    const auto wanted = TRY(get_user<input_mask>(request.pointer()));
    const UserPointer codes{wanted.codes_ptr};
    const u32 count = code_count(wanted.type);
    const size_t transferred = std::min<size_t>(wanted.codes_size, bitmap_size(count, Caller::native));

    if (count != 0) {
        if (const Array<u64>& mask = request.client.evmasks[wanted.type])
            TRY(bits_to_user(mask.span(), count - 1, transferred, codes, request.caller));
        else
            TRY(memset_user(codes, 0xff, transferred));
    }
    return memset_user(codes + transferred, 0, wanted.codes_size - transferred);
}

Result<> set_mask(const Request& request)
{
    const auto given = TRY(get_user<input_mask>(request.pointer()));
    const u32 count = code_count(given.type);
    if (count == 0)
        return {};

    auto mask = TRY(Array<u64>::allocate(bitmap_words(count)));
    if (given.codes_size % word_size(request.caller) != 0)
        return Error::einval;
    const size_t length = std::min<size_t>(bitmap_size(count - 1, request.caller), given.codes_size);
    TRY(copy_from_user({reinterpret_cast<u8*>(mask.data()), length}, UserPointer{given.codes_ptr}));

    // The old mask is freed with `mask`, once the lock has been dropped.
    const auto ring_locked = spin_lock_irqsave(request.client.buffer_lock);
    std::swap(request.client.evmasks[given.type], mask);
    return {};
}

} // namespace vestrel::kernel::inputchr
