// The ioctls of an event node. Each runs under the node's mutex, and yields 0 or the length of what it
// copied.
#pragma once

#include "drivers/input-events/commands.h"
#include "drivers/input-events/inputchr.h"

namespace vestrel::kernel::inputchr {

Result<size_t> inputchr_ioctl(file&, u32 command, u64 argument);
Result<size_t> inputchr_ioctl_compat(file&, u32 command, u64 argument);

enum class Caller { native, compat };

struct Request {
    file& opened;
    inputchr_client& client;
    input_dev& input;
    u32 command;
    u64 argument;
    Caller caller;

    UserPointer pointer() const { return {argument}; }
    size_t size() const { return command_size.from(command); }
    input_handle& handle() const { return client.owner->handle; }
};

/// Those that exchange bitmaps, whose words are as wide as the caller's.
Result<size_t> get_properties(const Request&);
Result<size_t> get_capabilities(const Request&);
Result<size_t> inputchr_handle_get_val(const Request&, u16 type, std::span<const u64> state, u32 maxbit);
Result<> get_mask(const Request&);
Result<> set_mask(const Request&);

} // namespace vestrel::kernel::inputchr
