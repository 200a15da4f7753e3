// The protocol handler services.
#include "tests/firmware/handles.h"

#include <algorithm>

#include "tests/firmware/firmware.h"

namespace vestrel::fake {
namespace {

// Answers the protocol services out of one flat list of installations, where a handle exists only
// as long as some entry names it. Lookups run through `lookup`, which takes the first match, so
// the order of installation decides between equals. Both services for several protocols read their
// pairs into a list and check all of it before they change anything. What they install is marked,
// so that `remove_the_applications` can tell it from the rest.
std::vector<Handles::Installation> read_pairs(EFI_HANDLE handle, va_list pairs)
{
    std::vector<Handles::Installation> list;
    while (const auto* protocol = va_arg(pairs, const EFI_GUID*))
        list.push_back({handle, *protocol, va_arg(pairs, void*)});
    return list;
}

} // namespace

EFI_HANDLE Handles::install(EFI_GUID protocol, const void* interface, EFI_HANDLE handle)
{
    // Numbers count up from 1 and are not given out twice, so null stays free to mean no handle,
    // and a finished image can still be recognised by its old handle.
    if (!handle)
        handle = reinterpret_cast<EFI_HANDLE>(++last_handle_);
    installations_.push_back({handle, protocol, const_cast<void*>(interface)});
    return handle;
}

EFI_HANDLE Handles::add_device(const DevicePath& path)
{
    // The list does not move its elements, so the pointer installed here stays good while more
    // devices are added.
    return install(paths_.emplace_back(path).get());
}

void Handles::remove(EFI_GUID protocol)
{
    std::erase_if(installations_, [=](const Installation& entry) { return entry.protocol == protocol; });
}

void Handles::remove(EFI_HANDLE handle)
{
    std::erase_if(installations_, [=](const Installation& entry) { return entry.handle == handle; });
}

void Handles::remove_the_applications()
{
    std::erase_if(installations_, [](const Installation& entry) { return entry.by_application; });
}

// The pointer leads into the vector and is good only until the next installation or removal. A
// null handle matches every entry, so callers that mean one certain handle have to rule out null
// themselves.
const Handles::Installation* Handles::lookup(EFI_GUID protocol, EFI_HANDLE handle) const
{
    for (const Installation& entry : installations_) {
        if (entry.protocol == protocol && (!handle || entry.handle == handle))
            return &entry;
    }
    return nullptr;
}

bool Handles::has_device_at(const DevicePath& path) const
{
    return std::ranges::any_of(installations_, [&](const Installation& entry) {
        return entry.protocol == EFI_DEVICE_PATH::guid &&
               DevicePath{static_cast<EFI_DEVICE_PATH*>(entry.interface)} == path;
    });
}

EFI_STATUS Handles::handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface)
{
    if (!handle || !protocol || !interface)
        return EFI_INVALID_PARAMETER;
    // No entry names the handle, which is the only sign that it does not exist. A handle whose
    // last protocol was removed ends up here as well.
    if (std::ranges::count(installations_, handle, &Installation::handle) == 0) {
        if (Firmware::current().images.has_finished(handle))
            return EFI_INVALID_PARAMETER;
        violation("HandleProtocol on a handle that does not exist");
        return EFI_INVALID_PARAMETER;
    }
    const Installation* found = lookup(*protocol, handle);
    *interface = found ? found->interface : nullptr;
    return found ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS Handles::locate_protocol(const EFI_GUID* protocol, void*, void** interface)
{
    if (!protocol || !interface)
        return EFI_INVALID_PARAMETER;
    const Installation* found = lookup(*protocol, nullptr);
    *interface = found ? found->interface : nullptr;
    return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS Handles::locate_handle_buffer(EFI_LOCATE_SEARCH_TYPE how, const EFI_GUID* protocol, void*,
                                         size_t* count, EFI_HANDLE** handles)
{
    if (how != ByProtocol || !protocol || !count || !handles)
        return EFI_INVALID_PARAMETER;
    // Collected first, so that finding nothing leaves both outputs untouched. The array goes into
    // a pool block that the caller has to free, and that allocation moves `map_key` on.
    std::vector<EFI_HANDLE> found;
    for (const Installation& entry : installations_) {
        if (entry.protocol == *protocol)
            found.push_back(entry.handle);
    }
    if (found.empty())
        return EFI_NOT_FOUND;
    *count = found.size();
    *handles = static_cast<EFI_HANDLE*>(Firmware::current().memory.pool_copy_of(bytes_in(found)));
    return EFI_SUCCESS;
}

// Finds the handle whose own device path is the longest leading part of `*path`, then moves
// `*path` past that part. If devices with 12 and 54 bytes of nodes both match, the second wins and
// `*path` advances by 54 bytes.
EFI_STATUS Handles::locate_device_path(const EFI_GUID* protocol, const EFI_DEVICE_PATH** path,
                                       EFI_HANDLE* device)
{
    if (!protocol || !path || !*path || !device)
        return EFI_INVALID_PARAMETER;
    const DevicePath wanted{*path};
    std::optional<size_t> longest;
    for (const Installation& entry : installations_) {
        const auto* own_path = find<EFI_DEVICE_PATH>(entry.handle);
        if (entry.protocol != *protocol || !own_path)
            continue;
        const DevicePath candidate{own_path};
        const Bytes prefix = candidate.nodes();
        // An empty optional is less than any number, so the first match counts whatever its
        // length. The comparison is strict, so on a tie the earlier installation stays.
        if (std::ranges::mismatch(prefix, wanted.nodes()).in1 == prefix.end() && prefix.size() > longest) {
            longest = prefix.size();
            *device = entry.handle;
        }
    }
    if (!longest)
        return EFI_NOT_FOUND;
    *path = pointer_to<EFI_DEVICE_PATH>(address_of(*path) + *longest);
    return EFI_SUCCESS;
}

EFI_STATUS Handles::install_multiple(EFI_HANDLE* handle, va_list pairs)
{
    if (!handle)
        return EFI_INVALID_PARAMETER;
    const auto wanted = read_pairs(*handle, pairs);
    for (const Installation& entry : wanted) {
        // Nothing is installed when one of them is refused, a protocol named twice among them too.
        const bool named_twice = std::ranges::count(wanted, entry.protocol, &Installation::protocol) > 1;
        // When a new handle is wanted, `*handle` is null, and `lookup` would then find the
        // protocol on any handle at all; hence the test before it.
        if (named_twice || (*handle && lookup(entry.protocol, *handle)))
            return EFI_INVALID_PARAMETER;
        if (entry.protocol == EFI_DEVICE_PATH::guid &&
            has_device_at(DevicePath{static_cast<EFI_DEVICE_PATH*>(entry.interface)}))
            return EFI_ALREADY_STARTED;
    }
    // The first round turns a null `*handle` into a new handle, and the later ones add to that
    // same handle.
    for (const Installation& entry : wanted) {
        *handle = install(entry.protocol, entry.interface, *handle);
        installations_.back().by_application = true;
    }
    return EFI_SUCCESS;
}

EFI_STATUS Handles::uninstall_multiple(EFI_HANDLE handle, va_list pairs)
{
    const auto wanted = read_pairs(handle, pairs);
    for (const Installation& entry : wanted) {
        const Installation* found = lookup(entry.protocol, handle);
        const bool named_twice = std::ranges::count(wanted, entry.protocol, &Installation::protocol) > 1;
        if (!handle || !found || found->interface != entry.interface || named_twice)
            return EFI_INVALID_PARAMETER;
    }
    // Each erasure shifts the entries behind it, so the position is looked up anew. The loop above
    // has shown that every entry is present and named once, so `lookup` does not give null here.
    for (const Installation& entry : wanted)
        installations_.erase(installations_.begin() +
                             (lookup(entry.protocol, handle) - installations_.data()));
    return EFI_SUCCESS;
}

EFI_STATUS Handles::connect_controller(EFI_HANDLE controller, EFI_HANDLE*, const EFI_DEVICE_PATH*, BOOLEAN)
{
    connected.push_back(controller);
    return EFI_SUCCESS;
}

EFI_STATUS Handles::disconnect_controller(EFI_HANDLE controller, EFI_HANDLE, EFI_HANDLE)
{
    disconnected.push_back(controller);
    return EFI_SUCCESS;
}

} // namespace vestrel::fake
