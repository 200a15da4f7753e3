// The text console, its keyboard, and the virtual clock by which both are waited for.
#pragma once

#include <map>
#include <optional>

#include "efi/include/boot_services.h"
#include "efi/include/console.h"
#include "tests/firmware/common.h"

namespace vestrel::fake {

class Console : public EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Pinned {
public:
    struct Write {
        std::u16string text;
        i32 attribute;
    };

    Console();

    /// Everything printed so far.
    std::u16string output() const;
    /// The same as ASCII, with "\n" for each "\r\n".
    std::string text() const;

    /// One for each OutputString.
    std::vector<Write> writes;
    /// One for each SetAttribute.
    std::vector<i32> attributes_set;
    SIMPLE_TEXT_OUTPUT_MODE mode{.MaxMode = 1, .Attribute = EFI_LIGHTGRAY, .CursorVisible = true};

private:
    EFI_STATUS output_string(const char16_t* text);
    EFI_STATUS set_attribute(size_t attribute);
    EFI_STATUS enable_cursor(BOOLEAN visible);
};

class Keyboard : public EFI_SIMPLE_TEXT_INPUT_PROTOCOL, Pinned {
public:
    Keyboard();

    /// When somebody presses a key, by the virtual clock. Reading the key clears it.
    std::optional<u64> press_at_us;

private:
    EFI_STATUS read_key_stroke(EFI_INPUT_KEY* key);
};

/// An HII database that has one keyboard layout, whatever its bytes.
class KeyboardLayout : public EFI_HII_DATABASE_PROTOCOL, Pinned {
public:
    explicit KeyboardLayout(Blob layout);

private:
    EFI_STATUS get_keyboard_layout(const EFI_GUID* which, u16* length, EFI_HII_KEYBOARD_LAYOUT* layout);

    Blob layout_;
};

class Clock {
public:
    /// Stalls with no other call between them, after which the application counts as halted.
    static constexpr size_t stalls_of_a_halt = 8;

    size_t open_events() const { return timers_.size(); }

    /// The firmware's side of the services.
    EFI_STATUS stall(size_t microseconds);
    EFI_STATUS create_event(u32 type, EFI_TPL, void (*)(EFI_EVENT, void*), void*, EFI_EVENT* event);
    EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, u64 time_100ns);
    EFI_STATUS wait_for_event(size_t count, EFI_EVENT* events, size_t* index);
    EFI_STATUS close_event(EFI_EVENT event);
    EFI_STATUS get_time(EFI_TIME* now, void*);
    EFI_STATUS get_next_monotonic_count(u64* count);

    u64 now_us = 0;
    std::vector<u64> stalls;
    EFI_TIME time{.Year = 2030, .Month = 1, .Day = 2, .Hour = 3, .Minute = 4, .Second = 5};
    u64 monotonic_count = 0x1'0000'0000;

private:
    std::optional<u64> due_time(EFI_EVENT event) const;

    std::map<EFI_EVENT, std::optional<u64>> timers_;
    uintptr_t last_timer_ = 0;
};

} // namespace vestrel::fake
