// How every kernel service and every module reports failure.
#pragma once

#include "base/result.h"
#include "base/types.h"

namespace vestrel::kernel {

enum class Error : int {
    none = 0,
    eperm = -1,
    enoent = -2,
    eintr = -4,
    eio = -5,
    enxio = -6,
    enoexec = -8,
    eagain = -11,
    enomem = -12,
    eacces = -13,
    efault = -14,
    ebusy = -16,
    eexist = -17,
    enodev = -19,
    einval = -22,
    enotty = -25,
    enospc = -28,
    erange = -34,
    enosys = -38,
    enodata = -61,
    eproto = -71,
    eoverflow = -75,
    eopnotsupp = -95,
    eaddrnotavail = -99,
    econnaborted = -103,
    enobufs = -105,
    etimedout = -110,
    erestartsys = -512,
    eprobe_defer = -517,
    enotsupp = -524,
};

template <class T = void>
using Result = BasicResult<T, Error>;

/// The negative number that messages print for an error.
constexpr int errno_of(Error error)
{
    return static_cast<int>(error);
}

} // namespace vestrel::kernel
