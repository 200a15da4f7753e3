// The table of ioctls, and those of them that exchange numbers, records and strings.
#include "drivers/input-events/ioctl.h"

#include <algorithm>
#include <string_view>

#include "drivers/input-events/ring.h"

namespace vestrel::kernel::inputchr {
namespace {

constexpr i32 interface_version = 0x010001;

Result<> get_version(const Request& request)
{
    return put_user(request.pointer(), interface_version);
}

Result<> get_id(const Request& request)
{
    return put_user(request.pointer(), request.input.id);
}

Result<size_t> str_to_user(const char* string, size_t maxlen, UserPointer destination)
{
    if (!string)
        return Error::enoent;
    const size_t length = std::min(std::string_view{string}.size() + 1, maxlen);
    TRY(copy_to_user(destination, bytes_in(std::string_view{string, length})));
    return length;
}

template <const char* input_dev::* string>
Result<size_t> get_string(const Request& request)
{
    return str_to_user(request.input.*string, request.size(), request.pointer());
}

template <u16 type, auto state, u32 maxbit>
Result<size_t> get_state(const Request& request)
{
    return inputchr_handle_get_val(request, type, request.input.*state, maxbit);
}

Result<> get_repeat(const Request& request)
{
    if (!test_bit(request.input.evbit, EV_REP))
        return Error::enosys;
    return put_user(request.pointer(), request.input.rep);
}

Result<> set_repeat(const Request& request)
{
    if (!test_bit(request.input.evbit, EV_REP))
        return Error::enosys;
    const auto [delay, period] = TRY(get_user<std::array<i32, 2>>(request.pointer()));
    input_inject_event(request.handle(), {EV_REP, REP_DELAY, delay});
    input_inject_event(request.handle(), {EV_REP, REP_PERIOD, period});
    return {};
}

/// The older key-map commands take two ints: the scancode, then the keycode.
Result<input_keymap_entry> entry_for_scancode(UserPointer pair)
{
    input_keymap_entry entry{.len = sizeof(u32)};
    write_at(entry.scancode, 0, TRY(get_user<u32>(pair)));
    return entry;
}

Result<> get_keycode(const Request& request)
{
    auto entry = TRY(entry_for_scancode(request.pointer()));
    TRY(input_get_keycode(request.input, entry));
    return put_user(request.pointer() + sizeof(u32), entry.keycode);
}

Result<> set_keycode(const Request& request)
{
    auto entry = TRY(entry_for_scancode(request.pointer()));
    entry.keycode = TRY(get_user<u32>(request.pointer() + sizeof(u32)));
    return input_set_keycode(request.input, entry);
}

Result<> get_keymap_entry(const Request& request)
{
    auto entry = TRY(get_user<input_keymap_entry>(request.pointer()));
    TRY(input_get_keycode(request.input, entry));
    return put_user(request.pointer(), entry);
}

Result<> set_keymap_entry(const Request& request)
{
    const auto entry = TRY(get_user<input_keymap_entry>(request.pointer()));
    if (entry.len > entry.scancode.size())
        return Error::einval;
    return input_set_keycode(request.input, entry);
}

Result<> upload_effect(const Request& request)
{
    auto effect = input_ff_effect_from_user(request.pointer(), request.size());
    if (!effect)
        return Error::efault;
    TRY(input_ff_upload(request.input, *effect, request.opened));
    return put_user(request.pointer() + offsetof(ff_effect, id), effect->id);
}

Result<> erase_effect(const Request& request)
{
    return input_ff_erase(request.input, static_cast<i32>(request.argument), request.opened);
}

Result<> get_max_effects(const Request& request)
{
    return put_user(request.pointer(),
                    test_bit(request.input.evbit, EV_FF) ? request.input.ff_max_effects : 0);
}

Result<> grab_or_ungrab(const Request& request)
{
    if (request.argument == 0)
        return inputchr_ungrab(request.client);

    inputchr_device& node = *request.client.owner;
    if (node.grab.get())
        return Error::ebusy;
    TRY(input_grab_device(node.handle));
    node.grab.publish(&request.client);
    return {};
}

Result<> revoke(const Request& request)
{
    if (request.argument != 0)
        return Error::einval;
    write_once(request.client.revoked, true);
    std::ignore = inputchr_ungrab(request.client);
    input_flush_device(request.handle(), &request.opened);
    wake_up_interruptible_poll(request.client.wait, poll_hung_up);
    return {};
}

enum class ClockId : i32 { realtime = 0, monotonic = 1, boottime = 7 };

Result<InputClock> clock_with(ClockId id)
{
    switch (id) {
    case ClockId::realtime:
        return InputClock::realtime;
    case ClockId::monotonic:
        return InputClock::monotonic;
    case ClockId::boottime:
        return InputClock::boottime;
    }
    return Error::einval;
}

Result<> set_clock(const Request& request)
{
    const InputClock clock = TRY(clock_with(TRY(get_user<ClockId>(request.pointer()))));
    if (clock == request.client.clk_type)
        return {};
    write_once(request.client.clk_type, clock);

    // What is queued carries the times of the other clock.
    const auto ring_locked = spin_lock_irqsave(request.client.buffer_lock);
    __inputchr_discard_all(request.client);
    return {};
}

/// The buffer holds the code of an axis, and then room for that axis of each slot.
Result<> get_slot_values(const Request& request)
{
    const u32 code = TRY(get_user<u32>(request.pointer()));
    const std::span<const input_mt_slot> slots = request.input.mt_slots;
    if (slots.empty() || !input_is_mt_axis(code))
        return Error::einval;

    const size_t words = std::min(1 + slots.size(), request.size() / sizeof(i32));
    for (size_t word = 1; word < words; ++word)
        TRY(put_user(request.pointer() + word * sizeof(i32), slots[word - 1][code]));
    return {};
}

Result<> get_axis(const Request& request)
{
    if (request.input.absinfo.empty())
        return Error::einval;
    const input_absinfo info = request.input.absinfo[command_axis.from(request.command)];
    return copy_to_user(request.pointer(), bytes_of(info).first(std::min(request.size(), sizeof(info))));
}

Result<> set_axis(const Request& request)
{
    if (request.input.absinfo.empty())
        return Error::einval;

    input_absinfo info{};
    TRY(copy_from_user(mutable_bytes_of(info).first(std::min(request.size(), sizeof(info))),
                       request.pointer()));
    if (request.size() < sizeof(info))
        info.resolution = 0;

    // The number of slots is fixed when the device is made.
    const u32 axis = command_axis.from(request.command);
    if (axis == ABS_MT_SLOT)
        return Error::einval;

    const auto events_locked = spin_lock_irqsave(request.input.event_lock);
    request.input.absinfo[axis] = info;
    return {};
}

template <Result<> (*run)(const Request&)>
Result<size_t> yields_zero(const Request& request)
{
    TRY(run(request));
    return 0;
}

struct Command {
    u32 number;
    /// The bits of the number that are the caller's to choose.
    u32 free_bits;
    Result<size_t> (*run)(const Request&);
};

constexpr u32 exact = 0;
constexpr u32 any_size = command_size.mask();

constexpr Command commands[] = {
    {EVIOCGVERSION, exact, yields_zero<get_version>},
    {EVIOCGID, exact, yields_zero<get_id>},
    {EVIOCGREP, exact, yields_zero<get_repeat>},
    {EVIOCSREP, exact, yields_zero<set_repeat>},
    {EVIOCGKEYCODE, exact, yields_zero<get_keycode>},
    {EVIOCGKEYCODE_V2, exact, yields_zero<get_keymap_entry>},
    {EVIOCSKEYCODE, exact, yields_zero<set_keycode>},
    {EVIOCSKEYCODE_V2, exact, yields_zero<set_keymap_entry>},
    {EVIOCRMFF, exact, yields_zero<erase_effect>},
    {EVIOCGEFFECTS, exact, yields_zero<get_max_effects>},
    {EVIOCGRAB, exact, yields_zero<grab_or_ungrab>},
    {EVIOCREVOKE, exact, yields_zero<revoke>},
    {EVIOCGMASK, exact, yields_zero<get_mask>},
    {EVIOCSMASK, exact, yields_zero<set_mask>},
    {EVIOCSCLOCKID, exact, yields_zero<set_clock>},

    {EVIOCGNAME, any_size, get_string<&input_dev::name>},
    {EVIOCGPHYS, any_size, get_string<&input_dev::phys>},
    {EVIOCGUNIQ, any_size, get_string<&input_dev::uniq>},
    {EVIOCGPROP, any_size, get_properties},
    {EVIOCGMTSLOTS, any_size, yields_zero<get_slot_values>},
    {EVIOCGKEY, any_size, get_state<EV_KEY, &input_dev::key, KEY_MAX>},
    {EVIOCGLED, any_size, get_state<EV_LED, &input_dev::led, LED_MAX>},
    {EVIOCGSND, any_size, get_state<EV_SND, &input_dev::snd, SND_MAX>},
    {EVIOCGSW, any_size, get_state<EV_SW, &input_dev::sw, SW_MAX>},
    {EVIOCSFF, any_size, yields_zero<upload_effect>},

    {EVIOCGBIT, any_size | command_event_type.mask(), get_capabilities},
    {EVIOCGABS, any_size | command_axis.mask(), yields_zero<get_axis>},
    {EVIOCSABS, any_size | command_axis.mask(), yields_zero<set_axis>},
};

Result<size_t> inputchr_do_ioctl(file& opened, u32 command, u64 argument, Caller caller)
{
    inputchr_client& client = client_of(opened);
    for (const Command& known : commands) {
        if ((command & ~known.free_bits) == known.number)
            return known.run({opened, client, *client.owner->handle.dev, command, argument, caller});
    }
    return Error::einval;
}

} // namespace

Result<size_t> inputchr_ioctl(file& opened, u32 command, u64 argument)
{
    const auto locked = TRY(inputchr_lock_for(client_of(opened)));
    return inputchr_do_ioctl(opened, command, argument, Caller::native);
}

Result<size_t> inputchr_ioctl_compat(file& opened, u32 command, u64 argument)
{
    const auto locked = TRY(inputchr_lock_for(client_of(opened)));
    return inputchr_do_ioctl(opened, command, low_32_bits(argument), Caller::compat);
}

} // namespace vestrel::kernel::inputchr
