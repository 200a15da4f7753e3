// Character devices and the files that user space opens on them, with polling and SIGIO.
#pragma once

#include "platform/include/device.h"
#include "platform/include/module.h"
#include "platform/include/uaccess.h"
#include "platform/include/wait.h"

namespace vestrel::kernel {

inline constexpr u32 EPOLLIN = 0x001;
inline constexpr u32 EPOLLOUT = 0x004;
inline constexpr u32 EPOLLERR = 0x008;
inline constexpr u32 EPOLLHUP = 0x010;
inline constexpr u32 EPOLLRDNORM = 0x040;
inline constexpr u32 EPOLLWRNORM = 0x100;

struct cdev;
struct poll_table;

struct file : Pinned {
    cdev* opened_on = nullptr;
    bool nonblocking = false;
    /// It has no position, so it cannot be sought in.
    bool is_stream = false;
    u64 position = 0;
    void* private_data = nullptr;
};

/// Reads and writes yield a number of bytes, polls a mask of EPOLL bits.
struct file_operations {
    /// Cannot be unloaded while a file is open.
    const module_info* owner;
    Result<size_t> (*read)(file&, UserPointer buffer, size_t count);
    Result<size_t> (*write)(file&, UserPointer buffer, size_t count);
    u32 (*poll)(file&, poll_table&);
    Result<size_t> (*unlocked_ioctl)(file&, u32 command, u64 argument);
    /// For a 32-bit caller, the upper half of whose argument means nothing.
    Result<size_t> (*compat_ioctl)(file&, u32 command, u64 argument);
    Result<> (*open)(file&);
    void (*release)(file&);
    Result<bool> (*fasync)(int descriptor, file&, bool on);
    /// To a distance from the start of the file.
    Result<> (*llseek)(file&, u64 position);
};

inline void stream_open(file& opened)
{
    opened.is_stream = true;
}

/// Whether the calling task is a 32-bit one.
bool in_compat_syscall();

/// Has a wake-up of the queue make the caller poll again.
void poll_wait(poll_table&, wait_queue_head&);
/// Wakes the queue's sleepers, and those of its pollers who wait for one of these EPOLL bits.
void wake_up_interruptible_poll(wait_queue_head&, u32 key);

/// The first of the files that have asked for SIGIO about something.
struct fasync_struct;

/// What a SIGIO says has happened: POLL_IN or POLL_HUP.
enum class SigioBand { input = 1, hang_up = 6 };

/// Subscribes or unsubscribes a file, and yields whether that changed anything.
Result<bool> fasync_helper(int descriptor, file&, bool on, fasync_struct*& subscribers);
/// For any context.
void kill_fasync(fasync_struct* const& subscribers, SigioBand);

struct device_number {
    static constexpr unsigned minor_bits = 20;

    constexpr device_number() = default;
    constexpr device_number(u32 major_number, u32 minor_number)
        : value(major_number << minor_bits | minor_number)
    {}
    constexpr u32 minor_number() const { return value % bit(minor_bits); }

    u32 value = 0;
};

struct device_class {
    const char* name;
};

/// A device that user space finds by its class and name.
struct class_device : device {
    device_number devt;
    const device_class* dev_class = nullptr;
};

struct cdev : Pinned {
    const file_operations* ops = nullptr;
};

inline void cdev_init(cdev& node, const file_operations& ops)
{
    node.ops = &ops;
}

/// Adds the device and its node. Each open file holds a reference to the device, also after the deletion.
Result<> cdev_device_add(cdev&, class_device&);
void cdev_device_del(cdev&, class_device&);

} // namespace vestrel::kernel
