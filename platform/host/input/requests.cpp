// What the input core does on behalf of user space: records in the caller's layout, key maps and effects.
#include "platform/host/input/device.h"

#include <algorithm>

#include "platform/host/faults.h"

namespace vestrel::kernel {
namespace {

using host::host_side;
using host::InputDevice;
using host::KeyMapping;

// Serves requests that arrive with user-space records: it converts events between the native and
// compat layouts, looks up and changes key mappings, and manages the ownership of effect ids. Key
// map requests run under the event lock, because a remapping may have to release a held key
// through the normal event path. Effect requests use the device mutex, and an effect belongs to
// the open file that uploaded it.
constexpr i16 new_effect = -1;

// The pointer goes into the keymap, so the caller must hold the event lock while using it.
Result<KeyMapping*> find_mapping(InputDevice& dev, const input_keymap_entry& entry)
{
    if (entry.flags & INPUT_KEYMAP_BY_INDEX) {
        if (entry.index >= dev.keymap.size())
            return Error::einval;
        return &dev.keymap[entry.index];
    }

    u32 scancode = 0;
    // One to four bytes are accepted. Shorter scancodes are filled up with zeros, so the single
    // byte 0x1e finds 0x0000001e.
    if (entry.len == 0 || entry.len > sizeof(scancode))
        return Error::einval;
    std::copy_n(entry.scancode.begin(), entry.len, mutable_bytes_of(scancode).begin());
    const auto found = std::ranges::find(dev.keymap, scancode, &KeyMapping::scancode);
    if (found == dev.keymap.end())
        return Error::einval;
    return &*found;
}

Result<> check_owner(const InputDevice& dev, i32 effect_id, const file& opened)
{
    // The range is tested before the id is used as an index. A free id gives einval, and one that
    // belongs to another file gives eacces.
    if (effect_id < 0 || effect_id >= dev.ff_max_effects || !dev.effect_owners[effect_id])
        return Error::einval;
    return dev.effect_owners[effect_id] == &opened ? Error::none : Error::eacces;
}

} // namespace

size_t input_event_size()
{
    return in_compat_syscall() ? sizeof(compat_input_event) : sizeof(input_event);
}

Result<> input_event_to_user(UserPointer to, const input_event& event)
{
    if (!in_compat_syscall())
        return put_user(to, event);
    // The compat record has narrower time fields, so seconds and microseconds are cut to 32 bits.
    return put_user(to,
                    compat_input_event{static_cast<i32>(event.seconds), static_cast<i32>(event.microseconds),
                                       event.type, event.code, event.value});
}

Result<input_event> input_event_from_user(UserPointer from)
{
    if (!in_compat_syscall())
        return get_user<input_event>(from);
    const auto event = TRY(get_user<compat_input_event>(from));
    return input_event{event.seconds, event.microseconds, event.type, event.code, event.value};
}

Result<> input_get_keycode(input_dev& input, input_keymap_entry& entry)
{
    InputDevice& dev = host_side(input);
    const auto locked = spin_lock_irqsave(dev.event_lock);
    const KeyMapping* mapping = TRY(find_mapping(dev, entry));
    entry.len = sizeof(mapping->scancode);
    // The whole entry is filled in, whichever way it was looked up, so a caller going by index
    // learns the scancode and the other way round.
    entry.index = static_cast<u16>(mapping - dev.keymap.data());
    entry.keycode = mapping->keycode;
    write_at(entry.scancode, 0, mapping->scancode);
    return {};
}

Result<> input_set_keycode(input_dev& input, const input_keymap_entry& entry)
{
    if (entry.keycode > KEY_MAX)
        return Error::einval;
    InputDevice& dev = host_side(input);
    const auto locked = spin_lock_irqsave(dev.event_lock);
    // The mapping is replaced before the old keycode is counted, so the count covers the remaining
    // users of it. Setting the same keycode again counts itself and leaves early.
    const u16 old_keycode = std::exchange(TRY(find_mapping(dev, entry))->keycode, entry.keycode);
    dev.enable(EV_KEY, entry.keycode);
    if (std::ranges::count(dev.keymap, old_keycode, &KeyMapping::keycode))
        return {};

    // No scancode could release the old key any more.
    if (test_bit(dev.key, old_keycode)) {
        // The release must come before the key's capability bit is cleared, since events for codes
        // that are not enabled are dropped.
        dev.report_locked({EV_KEY, old_keycode, 0});
        dev.report_locked({EV_SYN, SYN_REPORT, 0});
    }
    assign_bit(dev.keybit, old_keycode, false);
    return {};
}

Result<ff_effect> input_ff_effect_from_user(UserPointer from, size_t size)
{
    // A compat caller's record is four bytes shorter. Those last bytes keep the zeros of the
    // initialiser.
    if (size != sizeof(ff_effect) - (in_compat_syscall() ? sizeof(u32) : 0))
        return Error::einval;
    ff_effect effect{};
    TRY(copy_from_user(mutable_bytes_of(effect).first(size), from));
    return effect;
}

Result<> input_ff_upload(input_dev& input, ff_effect& effect, const file& opened)
{
    TRY(host::fault_point("input_ff_upload", Error::eio, dev_name(input)));
    InputDevice& dev = host_side(input);
    if (!test_bit(dev.evbit, EV_FF))
        return Error::enosys;
    if (!test_bit(dev.ffbit, effect.type))
        return Error::einval;

    const auto locked = mutex_lock(dev.mutex);
    // For an existing effect this just confirms the owner, and the id stays as it is.
    if (effect.id != new_effect)
        return check_owner(dev, effect.id, opened);
    // Takes the lowest free id: with 0 and 2 in use, the new effect becomes 1. The id is written
    // back into the caller's effect.
    const auto vacant = std::ranges::find(dev.effect_owners, nullptr);
    if (vacant == dev.effect_owners.end())
        return Error::enospc;
    *vacant = &opened;
    effect.id = static_cast<i16>(vacant - dev.effect_owners.begin());
    return {};
}

Result<> input_ff_erase(input_dev& input, i32 effect_id, const file& opened)
{
    InputDevice& dev = host_side(input);
    if (!test_bit(dev.evbit, EV_FF))
        return Error::enosys;
    const auto locked = mutex_lock(dev.mutex);
    TRY(check_owner(dev, effect_id, opened));
    // A null owner is what marks the id as free for the next upload.
    dev.effect_owners[effect_id] = nullptr;
    return {};
}

void input_flush_device(input_handle& handle, const file* opened)
{
    InputDevice& dev = host_side(*handle.dev);
    const auto locked = mutex_lock(dev.mutex);
    // The reference to the pointer matters, as a copy would leave the vector unchanged. Without a
    // file, all effects are freed.
    for (const file*& owner : dev.effect_owners) {
        if (!opened || owner == opened)
            owner = nullptr;
    }
}

} // namespace vestrel::kernel
