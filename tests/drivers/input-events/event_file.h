// An event node as a program uses it, and a board with inputchr and devices that a test reports from.
#pragma once

#include <ostream>
#include <vector>

#include "platform/host/files/file.h"
#include "platform/host/files/uaccess.h"
#include "platform/host/input/device.h"
#include "tests/support/board_test.h"

namespace vestrel::kernel {

inline bool operator==(const input_value& a, const input_value& b)
{
    return a.type == b.type && a.code == b.code && a.value == b.value;
}

inline std::ostream& operator<<(std::ostream& out, const input_value& event)
{
    return out << '{' << event.type << ", " << event.code << ", " << event.value << '}';
}

} // namespace vestrel::kernel

namespace vestrel::test {

using Events = std::vector<input_value>;

inline constexpr input_value syn{0, 0, 0};
inline constexpr input_value dropped{0, 3, 0};
inline constexpr host::OpenMode blocking{};
inline constexpr host::OpenMode nonblocking{.nonblocking = true};
inline constexpr host::OpenMode nonblocking_compat{.nonblocking = true, .compat = true};

/// The ioctls that several tests use, by their published numbers.
inline constexpr u32 grab = 0x40044590;
inline constexpr u32 revoke = 0x40044591;

/// A count, or the negative error, as a system call returns them.
inline long status(const Result<size_t>& result)
{
    return result ? static_cast<long>(*result) : errno_of(result.error());
}

inline long status(Error error)
{
    return errno_of(error);
}

class EventFile {
public:
    explicit EventFile(host::OpenMode mode = nonblocking, const char* name = "event0")
        : EventFile(must(host::File::open(name, mode)), mode)
    {}

    EventFile(std::unique_ptr<host::File> file, host::OpenMode mode)
        : file_(std::move(file)), event_size_(mode.compat ? 16 : 24)
    {}

    host::File* operator->() const { return file_.get(); }

    /// One read. What it returned is in `last_status`, and the time of its last event in `last_time`.
    Events read(size_t most = 512)
    {
        host::UserBuffer buffer{most * event_size_};
        last_status = status(file_->read(buffer.pointer(), most * event_size_));
        Events events;
        for (long end = event_size_; end <= last_status; end += event_size_) {
            const Bytes record = buffer.bytes().subspan(end - event_size_, event_size_);
            const size_t word = event_size_ / 2 - 4;
            const auto time_field = [&](size_t at) {
                return word == 4 ? *read_at<i32>(record, at) : *read_at<i64>(record, at);
            };
            last_time = time_field(0) * 1s + time_field(word) * 1us;
            events.push_back(*read_at<input_value>(record, 2 * word));
        }
        return events;
    }

    long write(const Events& events)
    {
        host::UserBuffer buffer{events.size() * event_size_, 0x5a};
        for (size_t index = 0; index < events.size(); ++index)
            write_at(buffer.bytes(), (index + 1) * event_size_ - sizeof(input_value), events[index]);
        return status(file_->write(buffer.pointer(), buffer.bytes().size()));
    }

    long ioctl(u32 command, u64 argument) { return status(file_->ioctl(command, argument)); }

    /// With a pointer to a copy of the record, which then gets whatever was written to that.
    template <class Record>
    long exchange(u32 command, Record&& record)
    {
        host::UserBuffer buffer{bytes_of(record)};
        const long result = ioctl(command, buffer.pointer().address);
        std::ranges::copy(buffer.bytes(), mutable_bytes_of(record).begin());
        return result;
    }

    long last_status = 0;
    host::Duration last_time{};

private:
    std::unique_ptr<host::File> file_;
    size_t event_size_;
};

inline host::OwnedInputDevice add_device(const std::function<void(host::InputDevice&)>& describe)
{
    auto dev = must(host::input_allocate_device());
    describe(*dev);
    must(host::input_register_device(*dev));
    return dev;
}

inline void add_wheel(host::InputDevice& dev)
{
    dev.enable(EV_REL, REL_X);
}

constexpr input_value moved(i32 distance)
{
    return {EV_REL, REL_X, distance};
}

inline void report(host::InputDevice& dev, const Events& events)
{
    for (const input_value& event : events)
        dev.report(event);
}

/// None of the board's own devices is brought up.
struct EventBoard : TestBoard {
    explicit EventBoard(u32 seed = 0) : TestBoard("acpi-touchpad", seed)
    {
        must(host::load_module("inputchr"));
    }
};

} // namespace vestrel::test
