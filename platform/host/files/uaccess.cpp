// The user address space, and the copies into and out of it.
#include "platform/host/files/uaccess.h"

#include <algorithm>
#include <map>

#include "base/math.h"
#include "platform/host/faults.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

// Gives simulated user buffers addresses of their own and copies bytes to and from them, with an
// error where a range leaves its mapping. A UserBuffer enters its bytes in AddressSpace for as
// long as it lives. The copy and fill calls share access_user, which asks for the reachable part
// of a range and passes that part to a callback.
constexpr u64 page_size = 4 * KiB;
constexpr u64 lowest_mapping = 64 * KiB;

class AddressSpace : public host::Service {
public:
    u64 map(MutableBytes bytes)
    {
        u64 address = lowest_mapping;
        if (!mappings_.empty()) {
            const auto& [start, highest] = *mappings_.rbegin();
            // A buffer of 100 bytes at 65536 ends at 65636; that rounds up to 69632, and one more
            // page puts the next buffer at 73728. At least a whole page between them stays
            // unmapped.
            address = align_up(start + highest.size(), page_size) + page_size;
        }
        mappings_.emplace(address, bytes);
        return address;
    }

    void unmap(u64 address) { mappings_.erase(address); }

    /// As much of the range as can be reached before the first fault.
    MutableBytes reachable(UserPointer from, size_t size) const
    {
        // The mapping before the upper bound is the last one that starts at or below the address.
        const auto above = mappings_.upper_bound(from.address);
        if (above == mappings_.begin())
            return {};
        const auto& [start, bytes] = *std::prev(above);
        // An address past the end is clamped to the size, which gives an empty span.
        const MutableBytes rest = bytes.subspan(std::min<u64>(from.address - start, bytes.size()));
        return rest.first(std::min(size, rest.size()));
    }

private:
    std::map<u64, MutableBytes> mappings_;
};

template <class Access>
Result<> access_user(const char* call, UserPointer at, size_t size, Access access)
{
    // Comes before the size test, so an empty copy in the wrong context is checked too.
    host::might_sleep(call);
    if (size == 0)
        return {};
    TRY(host::fault_point(call, Error::efault));
    const MutableBytes bytes = host::service<AddressSpace>().reachable(at, size);
    // Runs before the error is given, so the bytes ahead of the fault have been transferred even
    // when the result is efault.
    access(bytes);
    return bytes.size() == size ? Error::none : Error::efault;
}

} // namespace

Result<> copy_to_user(UserPointer to, Bytes from)
{
    return access_user("copy_to_user", to, from.size(),
                       [&](MutableBytes user) { std::ranges::copy(from.first(user.size()), user.begin()); });
}

Result<> copy_from_user(MutableBytes to, UserPointer from)
{
    return access_user("copy_from_user", from, to.size(),
                       [&](MutableBytes user) { std::ranges::copy(user, to.begin()); });
}

Result<> memset_user(UserPointer to, u8 value, size_t size)
{
    return access_user("memset_user", to, size, [&](MutableBytes user) { std::ranges::fill(user, value); });
}

namespace host {

UserBuffer::UserBuffer(size_t size, u8 fill)
    : bytes_(size, fill), address_(service<AddressSpace>().map(bytes_))
{}

UserBuffer::UserBuffer(Bytes contents) : UserBuffer(contents.size())
{
    std::ranges::copy(contents, bytes_.begin());
}

UserBuffer::~UserBuffer()
{
    service<AddressSpace>().unmap(address_);
}

} // namespace host
} // namespace vestrel::kernel
