// Pointers into the memory of the calling process, and the copies that are the only way through them.
// A copy may sleep, and gives efault when it meets a byte that is not mapped; those before it are copied.
#pragma once

#include "base/bytes.h"
#include "platform/include/error.h"

namespace vestrel::kernel {

struct UserPointer {
    u64 address;

    constexpr UserPointer operator+(u64 distance) const { return {address + distance}; }
};

Result<> copy_to_user(UserPointer to, Bytes from);
Result<> copy_from_user(MutableBytes to, UserPointer from);
Result<> memset_user(UserPointer to, u8 value, size_t size);

template <PlainRecord T>
Result<> put_user(UserPointer to, const T& record)
{
    return copy_to_user(to, bytes_of(record));
}

template <PlainRecord T>
Result<T> get_user(UserPointer from)
{
    T record{};
    TRY(copy_from_user(mutable_bytes_of(record), from));
    return record;
}

} // namespace vestrel::kernel
