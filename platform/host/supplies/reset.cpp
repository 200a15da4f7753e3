// Reset lines, exclusive or shared.

#include "platform/include/reset.h"

#include <deque>

#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/firmware/devicetree.h"
#include "platform/host/hardware.h"
#include "platform/host/machine.h"

namespace vestrel::kernel {
namespace {

enum class Sharing { exclusive, shared };

struct ResetLine {
    std::string name;
    std::function<void(bool asserted)> drive;
    int users = 0;
    // Has a meaning only while `users` is above 0; the next first user overwrites it.
    Sharing sharing = Sharing::exclusive;

    // The key under which deassertions of this line are counted, across all its controls.
    std::string deassertion() const { return "a deassertion of the reset " + name; }
};

} // namespace

struct reset_control {
    ResetLine* line;
    bool released = false;
};

namespace {

struct Resets : host::Service {
    std::map<const device_node*, ResetLine> lines;
    // A deque, since growing it leaves the controls in place for those who hold pointers to them.
    // Released ones stay, so that line_of can still tell.
    std::deque<reset_control> controls;
};

Result<reset_control*> get_control(device& dev, const char* name, Sharing sharing)
{
    TRY(host::fault_point("reset_control_get", Error::enomem, name ? name : ""));
    const auto specifier = host::specifier_named(dev.of_node, "resets", "#reset-cells", "reset-names", name);
    if (!specifier)
        return Error::enoent;
    auto& resets = host::service<Resets>();
    const auto found = resets.lines.find(specifier->provider);
    // The line is described, but its provider has not registered yet.
    if (found == resets.lines.end())
        return Error::eprobe_defer;

    ResetLine& line = found->second;
    // Sharing needs the consent of both sides: a second shared user joins a shared line, but an
    // exclusive request for it, or any request for an exclusive line, gets ebusy.
    if (line.users > 0 && (sharing == Sharing::exclusive || line.sharing == Sharing::exclusive))
        return Error::ebusy;
    line.sharing = sharing;
    ++line.users;
    reset_control& control = resets.controls.emplace_back(&line);
    // Frees the place on the line, so that another device may take it, even exclusively. The level
    // of the line is left alone.
    host::devres_add(dev, [&control] {
        --control.line->users;
        control.released = true;
    });
    return &control;
}

const ResetLine& line_of(const reset_control& control)
{
    if (control.released)
        host::violation("the reset %s is used after its managed handle was released",
                        control.line->name.c_str());
    return *control.line;
}

} // namespace

Result<reset_control*> devm_reset_control_get_exclusive(device& dev, const char* name)
{
    return get_control(dev, name, Sharing::exclusive);
}

Result<reset_control*> devm_reset_control_get_optional_exclusive(device& dev, const char* name)
{
    const auto control = get_control(dev, name, Sharing::exclusive);
    // A line that the board does not describe becomes a null control, which the deassert, assert
    // and reset routines accept and do nothing for.
    return control.error() == Error::enoent ? nullptr : control;
}

Result<reset_control*> devm_reset_control_get_shared(device& dev, const char* name)
{
    return get_control(dev, name, Sharing::shared);
}

Result<OutOfReset> reset_control_deassert(reset_control* control)
{
    if (!control)
        return nullptr;
    const ResetLine& line = line_of(*control);
    // Before the count and the line change, so a failed deassert leaves nothing to undo.
    TRY(host::fault_point("reset_control_deassert", Error::eio, line.name));
    // Each deassert counts, even a repeated one by the same user, and each drives the line low
    // again.
    host::taken(line.deassertion());
    line.drive(false);
    return OutOfReset{control};
}

void reset_control_assert(reset_control* control)
{
    if (!control)
        return;
    const ResetLine& line = line_of(*control);
    // The only user of a line may assert it at any time, however often it deasserted it; one of
    // several, only to undo its own deassert.
    if (line.sharing == Sharing::shared)
        host::given_back(line.deassertion());
    else
        while (host::count_taken(line.deassertion()) > 0)
            host::given_back(line.deassertion());
    // Of two deassertions on a shared line, the first assert leaves 1 and the line stays out of
    // reset; the second drives it. For an exclusive line the loop has brought the count to 0, so
    // it is driven at once.
    if (host::count_taken(line.deassertion()) == 0)
        line.drive(true);
}

Result<> reset_control_reset(reset_control* control)
{
    if (!control)
        return {};
    const ResetLine& line = line_of(*control);
    TRY(host::fault_point("reset_control_reset", Error::eio, line.name));
    // A pulse would also reset the devices of the other users.
    if (line.sharing == Sharing::shared)
        return Error::einval;
    // Ends with the line deasserted, but without counting a deassertion.
    line.drive(true);
    line.drive(false);
    return {};
}

void host::provide_reset(const device_node& node, std::function<void(bool)> drive)
{
    service<Resets>().lines[&node] = {node.name, std::move(drive)};
}

} // namespace vestrel::kernel
