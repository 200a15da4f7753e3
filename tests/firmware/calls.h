// Every call into the fake firmware passes through here, where it is logged and can be made to fail.
// A boot or runtime service goes by its name ("AllocatePool"), a protocol's by "File.Read" and the like.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/firmware/common.h"

namespace vestrel::fake {

enum class CallKind {
    fallible,
    /// Fails only when asked to by name: it gives something back, or its status is of no use.
    dependable,
    /// Fallible, and still there after boot services have ended.
    runtime,
};

class Calls {
public:
    /// Makes every call of that name fail from now on, or only the `occurrence`-th, counted from 1.
    /// It is a violation if that never happens, so that a misspelt name cannot pass.
    void fail(std::string name, EFI_STATUS status = EFI_DEVICE_ERROR, size_t occurrence = 0);
    /// Makes the n-th fallible call from now fail, whichever that is.
    void fail_nth(size_t n) { countdown_ = n; }
    /// The call that fail_nth hit; empty while it has not.
    const std::string& nth_failed() const { return nth_failed_; }

    /// Runs `action` at the start of every call of that name.
    void before(std::string name, std::function<void()> action);

    const std::vector<std::string>& log() const { return log_; }
    size_t count(std::string_view name) const { return std::ranges::count(log_, name); }

    /// What a service does first. Anything but success is the failure that it has to return.
    EFI_STATUS enter(std::string_view name, CallKind kind = CallKind::fallible);

    std::vector<std::string> failures_never_reached() const;

private:
    struct PlannedFailure {
        std::string name;
        EFI_STATUS status;
        size_t occurrence;
        size_t seen = 0;
    };

    std::vector<std::string> log_;
    std::vector<PlannedFailure> planned_;
    std::vector<std::pair<std::string, std::function<void()>>> actions_;
    size_t countdown_ = 0;
    std::string nth_failed_;
};

/// Calls::enter, on the firmware that is running.
EFI_STATUS enter(std::string_view name, CallKind kind = CallKind::fallible);

template <size_t Size>
struct CallName {
    consteval CallName(const char (&name)[Size]) { std::copy_n(name, Size, text); }
    char text[Size];
};

template <class Class, class Member>
Class* class_of(Member Class::*);

/// The entry of a protocol for a device that derives from it: `.Read = method<"File.Read", &File::read>`.
template <CallName Name, auto Method, CallKind Kind = CallKind::fallible>
constexpr auto method = [](auto* self, auto... arguments) -> EFI_STATUS {
    TRY(enter(Name.text, Kind));
    using Device = std::remove_pointer_t<decltype(class_of(Method))>;
    return (const_cast<Device*>(static_cast<const Device*>(self))->*Method)(arguments...);
};

} // namespace vestrel::fake
