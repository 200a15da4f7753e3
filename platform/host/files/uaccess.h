// The memory of the simulated user process: buffers at addresses of their own, with nothing between them.
#pragma once

#include <vector>

#include "platform/include/uaccess.h"

namespace vestrel::kernel::host {

/// Mapped for as long as it lives, below 4 GiB so that a 32-bit caller can name it. The byte after it
/// faults, so a buffer that is shorter than its caller claims makes a copy fail at just that byte.
class UserBuffer : Pinned {
public:
    explicit UserBuffer(size_t size, u8 fill = 0);
    explicit UserBuffer(Bytes contents);
    ~UserBuffer();

    UserPointer pointer() const { return {address_}; }
    MutableBytes bytes() { return bytes_; }
    const std::vector<u8>& contents() const { return bytes_; }

private:
    std::vector<u8> bytes_;
    u64 address_;
};

} // namespace vestrel::kernel::host
