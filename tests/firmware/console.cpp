// Console output and input, stalls and timers.
#include "tests/firmware/console.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {

// The application reads the cursor and colours through Mode, which points into this object. It
// therefore has to stay where it is.
Console::Console()
    : EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{
          .OutputString = method<"ConOut.OutputString", &Console::output_string, CallKind::dependable>,
          .SetAttribute = method<"ConOut.SetAttribute", &Console::set_attribute, CallKind::dependable>,
          .EnableCursor = method<"ConOut.EnableCursor", &Console::enable_cursor, CallKind::dependable>,
          .Mode = &mode,
      }
{}

std::u16string Console::output() const
{
    std::u16string all;
    for (const Write& write : writes)
        all += write.text;
    return all;
}

std::string Console::text() const
{
    std::string text = narrow(output());
    // Erasing the "\r" leaves i at the "\n", and the search goes on from there. A "\r" without a
    // "\n" stays.
    for (size_t i = 0; (i = text.find("\r\n", i)) != text.npos;)
        text.erase(i, 1);
    return text;
}

EFI_STATUS Console::output_string(const char16_t* text)
{
    // The attribute is stored with the text, because a later SetAttribute must not change the
    // colour of what is already written.
    writes.push_back({text, mode.Attribute});
    // As on a real console, "\n" alone keeps the column. Long lines do not wrap.
    for (; *text; ++text) {
        if (*text == u'\r')
            mode.CursorColumn = 0;
        else if (*text == u'\n')
            ++mode.CursorRow;
        else
            ++mode.CursorColumn;
    }
    return EFI_SUCCESS;
}

EFI_STATUS Console::set_attribute(size_t attribute)
{
    mode.Attribute = static_cast<i32>(attribute);
    attributes_set.push_back(mode.Attribute);
    return EFI_SUCCESS;
}

EFI_STATUS Console::enable_cursor(BOOLEAN visible)
{
    mode.CursorVisible = visible;
    return EFI_SUCCESS;
}

// The object's own address serves as the key event, by which Clock::due_time tells the keyboard
// from a timer.
Keyboard::Keyboard()
    : EFI_SIMPLE_TEXT_INPUT_PROTOCOL{
          .ReadKeyStroke = method<"ConIn.ReadKeyStroke", &Keyboard::read_key_stroke>,
          .WaitForKey = reinterpret_cast<EFI_EVENT>(this),
      }
{}

EFI_STATUS Keyboard::read_key_stroke(EFI_INPUT_KEY* key)
{
    // A press that lies in the future does not exist yet for the application. It has to let the
    // clock reach it by stalling or waiting.
    if (!press_at_us || *press_at_us > Firmware::current().clock.now_us)
        return EFI_NOT_READY;
    press_at_us.reset();
    *key = {.UnicodeChar = u' '};
    return EFI_SUCCESS;
}

KeyboardLayout::KeyboardLayout(Blob layout)
    : EFI_HII_DATABASE_PROTOCOL{.GetKeyboardLayout =
                                    method<"Hii.GetKeyboardLayout", &KeyboardLayout::get_keyboard_layout>},
      layout_(std::move(layout))
{
    Firmware::current().handles.install<EFI_HII_DATABASE_PROTOCOL>(this);
}

EFI_STATUS KeyboardLayout::get_keyboard_layout(const EFI_GUID* which, u16* length,
                                               EFI_HII_KEYBOARD_LAYOUT* layout)
{
    // Only the current layout, asked for with a null GUID, can be had.
    if (which)
        return EFI_NOT_FOUND;
    // The caller's size is compared while the needed one takes its place. For a layout of 300
    // bytes, a first call with 0 gets EFI_BUFFER_TOO_SMALL and 300, and a second call with 300
    // gets the layout.
    if (std::exchange(*length, layout_.size()) < layout_.size())
        return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(layout_, reinterpret_cast<u8*>(layout));
    return EFI_SUCCESS;
}

EFI_STATUS Clock::stall(size_t microseconds)
{
    now_us += microseconds;
    stalls.push_back(microseconds);

    Firmware& firmware = Firmware::current();
    const auto& log = firmware.calls.log();
    // A halted application stalls in an endless loop, which would hang the test. Any other call
    // among the last eight shows that it is still doing something.
    if (log.size() >= stalls_of_a_halt &&
        std::count(log.end() - stalls_of_a_halt, log.end(), "Stall") == stalls_of_a_halt)
        firmware.leave(Ending::halted);
    return EFI_SUCCESS;
}

EFI_STATUS Clock::create_event(u32 type, EFI_TPL, void (*)(EFI_EVENT, void*), void*, EFI_EVENT* event)
{
    if (type != EVT_TIMER)
        return EFI_INVALID_PARAMETER;
    *event = reinterpret_cast<EFI_EVENT>(++last_timer_);
    // A new timer has no due time, so waiting for it alone would never end.
    timers_[*event] = std::nullopt;
    return EFI_SUCCESS;
}

EFI_STATUS Clock::set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, u64 time_100ns)
{
    if (!timers_.contains(event) || type == TimerPeriodic)
        return EFI_INVALID_PARAMETER;
    // The time is relative and in units of 100 ns: 10,000,000 of them become 1,000,000 us from
    // now.
    timers_[event] = type == TimerCancel ? std::nullopt : std::optional{now_us + time_100ns / 10};
    return EFI_SUCCESS;
}

std::optional<u64> Clock::due_time(EFI_EVENT event) const
{
    const Keyboard& keyboard = Firmware::current().keyboard;
    return event == keyboard.WaitForKey ? keyboard.press_at_us : timers_.at(event);
}

EFI_STATUS Clock::wait_for_event(size_t count, EFI_EVENT* events, size_t* index)
{
    std::optional<u64> earliest;
    for (size_t i = 0; i < count; ++i) {
        // Of events due at the same time, the one that comes first in the caller's array wins.
        if (const auto due = due_time(events[i]); due && (!earliest || *due < *earliest)) {
            earliest = due;
            *index = i;
        }
    }
    if (!earliest) {
        // A real machine would hang here. The code below reads the earliest time, so it relies on
        // leave() not returning.
        violation("WaitForEvent on events of which none will ever be signalled");
        Firmware::current().leave(Ending::halted);
    }
    // An event that was due in the past must not turn the clock back: at 500 us, one due at 300
    // leaves it at 500.
    now_us = std::max(now_us, *earliest);
    // A timer that has gone off is reset by the wait, and goes off again only when it is set again. A key
    // stays signalled until it is read.
    if (timers_.contains(events[*index]))
        timers_[events[*index]] = std::nullopt;
    return EFI_SUCCESS;
}

EFI_STATUS Clock::close_event(EFI_EVENT event)
{
    if (timers_.erase(event))
        return EFI_SUCCESS;
    // This covers closing a timer twice as well as closing the keyboard's event, which belongs to
    // the firmware.
    violation("CloseEvent of an event that is not open");
    return EFI_INVALID_PARAMETER;
}

EFI_STATUS Clock::get_time(EFI_TIME* now, void*)
{
    *now = time;
    return EFI_SUCCESS;
}

EFI_STATUS Clock::get_next_monotonic_count(u64* count)
{
    *count = monotonic_count++;
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
