// The log of calls, and the failures planned for them.
#include "tests/firmware/calls.h"

#include "tests/firmware/firmware.h"

namespace vestrel::fake {

void Calls::fail(std::string name, EFI_STATUS status, size_t occurrence)
{
    planned_.push_back({std::move(name), status, occurrence});
}

void Calls::before(std::string name, std::function<void()> action)
{
    actions_.emplace_back(std::move(name), std::move(action));
}

EFI_STATUS Calls::enter(std::string_view name, CallKind kind)
{
    log_.emplace_back(name);
    // Runtime services remain callable after boot services have ended, so they skip this check.
    if (kind != CallKind::runtime)
        Firmware::current().check_boot_service(name);

    for (const auto& [wanted, action] : actions_) {
        if (wanted == name)
            action();
    }

    EFI_STATUS status = EFI_SUCCESS;
    // Every plan for this name counts the call, even if another one has already failed it. When
    // several apply, the last one added decides the status.
    for (auto& failure : planned_) {
        if (failure.name == name && (++failure.seen == failure.occurrence || failure.occurrence == 0))
            status = failure.status;
    }
    // fail_nth(1) hits the very next call that is not dependable. Zero means switched off, and a
    // hit replaces any status planned by name.
    if (kind != CallKind::dependable && countdown_ > 0 && --countdown_ == 0) {
        nth_failed_ = name;
        status = name.starts_with("Allocate") ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
    }
    return status;
}

std::vector<std::string> Calls::failures_never_reached() const
{
    std::vector<std::string> names;
    for (const auto& failure : planned_) {
        // A failure without an occurrence needs one call, and one planned for the third call is
        // still unreached after two.
        if (failure.seen < std::max<size_t>(failure.occurrence, 1))
            names.push_back(failure.name);
    }
    return names;
}

EFI_STATUS enter(std::string_view name, CallKind kind)
{
    return Firmware::current().calls.enter(name, kind);
}

} // namespace vestrel::fake
