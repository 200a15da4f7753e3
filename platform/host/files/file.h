// The system calls of a simulated process on a character device.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/host/tasks/scheduler.h"
#include "platform/include/fs.h"

namespace vestrel::kernel::host {

struct OpenMode {
    bool nonblocking = false;
    /// Every call on the file comes from a 32-bit process.
    bool compat = false;
};

/// Closed when it goes. Any task may use it, and a signal to that task interrupts a call that waits.
class File : file {
public:
    /// By the name of the node, as in "event0"; enoent when there is none.
    static Result<std::unique_ptr<File>> open(std::string_view name, OpenMode = {});
    ~File();

    Result<size_t> read(UserPointer, size_t count);
    Result<size_t> write(UserPointer, size_t count);
    Result<size_t> ioctl(u32 command, u64 argument);
    /// Those of the wanted EPOLL bits that hold, with errors and hang-ups; 0 if none does in time.
    u32 poll(u32 wanted, Duration timeout = {});

    /// How often those who wait on this file have been woken.
    u64 wakeups();

    Result<> subscribe_to_sigio(bool on);
    size_t sigio_count(SigioBand band) const
    {
        return band == SigioBand::input ? input_signals_ : hang_up_signals_;
    }

    const class_device& node() const { return static_cast<const class_device&>(*device_); }
    bool seekable() const { return !is_stream; }

private:
    friend void kernel::kill_fasync(fasync_struct* const&, SigioBand);

    File(cdev&, class_device&, OpenMode);
    const file_operations& ops() const { return *opened_on->ops; }

    DeviceRef device_;
    bool compat_;
    bool opened_ = false;
    bool subscribed_ = false;
    size_t input_signals_ = 0;
    size_t hang_up_signals_ = 0;
};

} // namespace vestrel::kernel::host
