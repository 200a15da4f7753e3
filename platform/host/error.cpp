// The names of errors, for messages meant for people.

#include <ostream>

#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

// A value without a row here still gets printed, but as its number, so a new error needs a row to
// appear by name.
constexpr std::pair<Error, const char*> names[] = {
    {Error::eperm, "-EPERM"},
    {Error::enoent, "-ENOENT"},
    {Error::eintr, "-EINTR"},
    {Error::eio, "-EIO"},
    {Error::enxio, "-ENXIO"},
    {Error::enoexec, "-ENOEXEC"},
    {Error::eagain, "-EAGAIN"},
    {Error::enomem, "-ENOMEM"},
    {Error::eacces, "-EACCES"},
    {Error::efault, "-EFAULT"},
    {Error::ebusy, "-EBUSY"},
    {Error::eexist, "-EEXIST"},
    {Error::enodev, "-ENODEV"},
    {Error::einval, "-EINVAL"},
    {Error::enotty, "-ENOTTY"},
    {Error::enospc, "-ENOSPC"},
    {Error::erange, "-ERANGE"},
    {Error::enosys, "-ENOSYS"},
    {Error::enodata, "-ENODATA"},
    {Error::eproto, "-EPROTO"},
    {Error::eoverflow, "-EOVERFLOW"},
    {Error::eopnotsupp, "-EOPNOTSUPP"},
    {Error::eaddrnotavail, "-EADDRNOTAVAIL"},
    {Error::econnaborted, "-ECONNABORTED"},
    {Error::enobufs, "-ENOBUFS"},
    {Error::etimedout, "-ETIMEDOUT"},
    {Error::erestartsys, "-ERESTARTSYS"},
    {Error::eprobe_defer, "-EPROBE_DEFER"},
    {Error::enotsupp, "-ENOTSUPP"},
};

} // namespace

// Searches the table from the top and returns the name of the first row that matches:
// Error::einval gives "-EINVAL". A linear search will do for so short a table.
std::string host::name_of(Error error)
{
    for (const auto& [known, name] : names) {
        if (known == error)
            return name;
    }
    // Reached by values without a row, Error::none among them.
    return std::to_string(errno_of(error));
}

// Goes through name_of, so an error reads the same in a stream as in a message put together from
// strings.
std::ostream& operator<<(std::ostream& out, Error error)
{
    return out << host::name_of(error);
}

} // namespace vestrel::kernel
