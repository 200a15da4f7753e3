// Interrupt lines. A line with handlers has a task that plays the processor taking them, and each
// threaded handler has one more.

#include "platform/include/interrupt.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/scope_guard.h"
#include "platform/host/devices/driver_core.h"
#include "platform/host/faults.h"
#include "platform/host/hardware.h"
#include "platform/host/io/hold_points.h"
#include "platform/host/machine.h"
#include "platform/host/tasks/scheduler.h"

namespace vestrel::kernel {
namespace {

using host::violation;

constexpr u32 edge_triggers = 0x3;
constexpr u32 all_triggers = edge_triggers | IRQF_TRIGGER_HIGH | IRQF_TRIGGER_LOW;
/// More deliveries than this, with no time passing and no source letting go, mean that nobody acknowledges
/// the source.
constexpr int storm_threshold = 10'000;

struct Action {
    IrqRequest request;
    host::Task thread = {};
    bool thread_woken = false;
    bool thread_running = false;
    bool freed = false;

    bool thread_busy() const { return thread_woken || thread_running; }
};

class Line : Pinned {
public:
    explicit Line(int irq) : irq_(irq) {}

    u32 trigger = 0;
    int asserting_sources = 0;
    bool edge_seen = false;
    /// Raised under hold_interrupts_raised_by(), and not delivered since.
    bool held = false;
    /// Raised at a step under raise_at_step(), and not delivered since.
    bool awaited = false;

    bool enabled() const { return !actions_.empty() && disable_depth_ == 0; }
    /// Until the delivery that takes an awaited raise returns, unless the line falls quiet first.
    bool awaiting_delivery() const { return (awaited && deliverable()) || serving_awaited_; }
    /// Round a delivery that a test holds.
    static void begin_held();
    static void end_held();

    void deassert()
    {
        if (--asserting_sources == 0 && !edge_seen)
            held = false;
        deliveries_ = 0;
    }

    Result<> add(IrqRequest request)
    {
        if (!actions_.empty()) {
            const u32 sharing = actions_.front()->request.flags;
            if (!(request.flags & sharing & IRQF_SHARED))
                return Error::ebusy;
            if (request.flags & IRQF_COND_ONESHOT)
                request.flags |= sharing & IRQF_ONESHOT;
            // A line is masked until the threads are done either for all its users or for none.
            if ((request.flags ^ sharing) & IRQF_ONESHOT)
                return Error::ebusy;
            // One line has one trigger: a user that asks for another would miss its interrupts.
            const u32 wanted = request.flags & all_triggers;
            if (wanted && trigger && wanted != trigger)
                return Error::ebusy;
        }
        if (request.flags & all_triggers)
            trigger = request.flags & all_triggers;

        const auto action = actions_.emplace_back(std::make_shared<Action>(request));
        if (request.thread)
            action->thread = host::spawn(host::format("irq/%d-%s", irq_, request.name),
                                         [this, action] { run_thread(*action); });
        if (actions_.size() == 1) {
            disable_depth_ = request.flags & IRQF_NO_AUTOEN ? 1 : 0;
            edge_seen = false;
            processor_ =
                host::spawn(host::format("irq/%d", irq_), [this] { run(); }, host::Priority::interrupt);
        }
        return {};
    }

    bool remove(void* cookie)
    {
        const auto found =
            std::ranges::find(actions_, cookie, [](const auto& action) { return action->request.cookie; });
        if (found == actions_.end())
            return false;
        const auto action = std::move(*found);
        actions_.erase(found);

        host::sleep_until([&] { return !handling_ && !action->thread_busy(); });
        action->freed = true;
        if (action->thread)
            host::join(action->thread);
        if (actions_.empty())
            host::join(processor_);
        return true;
    }

    void disable()
    {
        ++disable_depth_;
        host::sleep_until([&] { return !handling_ && !any_thread_busy(); });
    }

    void enable()
    {
        if (disable_depth_ == 0)
            violation("unbalanced enable of interrupt %d", irq_);
        else
            --disable_depth_;
    }

private:
    bool any_thread_busy() const { return std::ranges::any_of(actions_, &Action::thread_busy); }

    bool level_asserted() const { return asserting_sources > 0 && !(trigger & edge_triggers); }

    bool deliverable() const
    {
        if (!enabled() || !(level_asserted() || edge_seen))
            return false;
        const auto one_shot = [](const auto& action) { return action->request.flags & IRQF_ONESHOT; };
        return !(std::ranges::any_of(actions_, one_shot) && any_thread_busy());
    }

    void run()
    {
        host::current_task().in_hard_interrupt = true;
        while (host::spin_until([&] { return actions_.empty() || deliverable(); }) && !actions_.empty()) {
            edge_seen = false;
            handling_ = true;
            if (std::exchange(held, false))
                begin_held();
            serving_awaited_ = std::exchange(awaited, false);
            for (const auto& action : auto{actions_})
                call_handler(*action);
            end_held();
            handling_ = false;
            serving_awaited_ = false;
            watch_for_storm();
        }
    }

    void call_handler(Action& action) const
    {
        const IrqRequest& request = action.request;
        if (request.handler && request.handler(irq_, request.cookie) != IRQ_WAKE_THREAD)
            return;
        if (request.thread)
            action.thread_woken = true;
        else
            violation("%s wakes a thread that it does not have", request.name);
    }

    void watch_for_storm()
    {
        deliveries_ = std::exchange(last_delivery_, host::now()) == host::now() ? deliveries_ + 1 : 1;
        if (deliveries_ > storm_threshold && level_asserted()) {
            violation("interrupt %d is never acknowledged", irq_);
            ++disable_depth_;
        }
    }

    void run_thread(Action& action) const
    {
        while (host::sleep_until([&] { return action.freed || action.thread_woken; }) && !action.freed) {
            action.thread_woken = false;
            action.thread_running = true;
            action.request.thread(irq_, action.request.cookie);
            action.thread_running = false;
        }
    }

    int irq_;
    std::vector<std::shared_ptr<Action>> actions_;
    host::Task processor_;
    int disable_depth_ = 0;
    bool handling_ = false;
    bool serving_awaited_ = false;
    host::Duration last_delivery_{};
    int deliveries_ = 0;
};

struct Lines : host::Service {
    ~Lines() override { host::delivery_to_hold = false; }

    std::map<int, Line> by_number;
    /// Each line and cookie of a managed handler, whose place is its key among the managed resources.
    std::set<std::pair<int, void*>> managed;
    /// See hold_interrupts_raised_by(); marks lines only while `raising`.
    std::function<void()> hold;
    int steps_before_hold = 0;
    bool raising = false;
    /// The steps so far (see hold_points.h) of each delivery under way that is yet to be held, by its
    /// processor's task: lines delivered at once may run their handlers by turns.
    std::map<const task_struct*, int> to_hold;
    /// The most that any such delivery made before its handlers returned unheld.
    std::optional<int> unheld_steps;

    /// See raise_at_step(): the walked task, its steps so far, and what it raised at the chosen one.
    struct Walk {
        const task_struct* task = nullptr;
        host::WalkedSteps made;
        int raise_at = 0;
        std::function<void()> raise;
        std::function<bool()> until;
        bool raising = false;
        std::vector<Line*> awaited;
        /// Every line raised in the walk, which stays awaited until its delivery returns.
        std::vector<Line*> raised;
        /// Raised, and `until` not yet waited for.
        bool awaiting_until = false;
    } walk;

    void forget(decltype(to_hold)::iterator delivery)
    {
        to_hold.erase(delivery);
        host::delivery_to_hold = !to_hold.empty();
    }
};

Line& line(int irq)
{
    return host::service<Lines>().by_number.try_emplace(irq, irq).first->second;
}

void raised(Line& raised)
{
    Lines& lines = host::service<Lines>();
    if (lines.raising)
        raised.held = true;
    if (lines.walk.raising && !std::exchange(raised.awaited, true)) {
        lines.walk.awaited.push_back(&raised);
        lines.walk.raised.push_back(&raised);
    }
}

/// Holds the current task's delivery if it is to be held and has made its steps, unless it holds a
/// lock: whoever the hold waits for may need that lock, and a hold inside it tells nothing that the hold
/// after it does not.
void hold_if_due(Lines& lines)
{
    const task_struct& task = host::current_task();
    const auto delivery = lines.to_hold.find(&task);
    if (delivery == lines.to_hold.end() || delivery->second < lines.steps_before_hold ||
        !task.held_locks.empty())
        return;
    lines.forget(delivery);
    // A copy, so that the hook may stop holding without destroying itself.
    if (const auto hold = lines.hold)
        hold();
}

void Line::begin_held()
{
    Lines& lines = host::service<Lines>();
    lines.to_hold[&host::current_task()] = 0;
    host::delivery_to_hold = true;
    hold_if_due(lines);
}

void Line::end_held()
{
    if (!host::delivery_to_hold)
        return;
    Lines& lines = host::service<Lines>();
    if (const auto delivery = lines.to_hold.find(&host::current_task()); delivery != lines.to_hold.end()) {
        lines.unheld_steps = std::max(lines.unheld_steps.value_or(0), delivery->second);
        lines.forget(delivery);
    }
}

std::string handler_on(int irq)
{
    return host::format("a handler of interrupt %d", irq);
}

} // namespace

Result<> request_threaded_irq(int irq, const IrqRequest& request)
{
    host::might_sleep("request_threaded_irq");
    TRY(host::fault_point("request_threaded_irq", Error::enomem, request.name));
    // With no hard handler to quiet it, a level that stayed unmasked would starve the thread. The users
    // of a shared line are told apart, and freed, by their cookies.
    if (irq <= 0 || (!request.handler && !(request.thread && request.flags & IRQF_ONESHOT)) ||
        (request.flags & IRQF_SHARED && !request.cookie))
        return Error::einval;

    TRY(line(irq).add(request));
    host::taken(handler_on(irq));
    host::preemption_point();
    return {};
}

void free_irq(int irq, void* cookie)
{
    if (line(irq).remove(cookie))
        host::given_back(handler_on(irq));
    else
        violation("interrupt %d is freed by somebody who has not requested it", irq);
}

Result<> devm_request_threaded_irq(device& dev, int irq, const IrqRequest& request)
{
    TRY(request_threaded_irq(irq, request));
    const void* key = &*host::service<Lines>().managed.emplace(irq, request.cookie).first;
    host::devres_add(dev, [irq, cookie = request.cookie] { free_irq(irq, cookie); }, key);
    return {};
}

// A handler is named by its line and its cookie, so that a driver that frees another's handler on a
// shared line is told so.
void devm_free_irq(device& dev, int irq, void* cookie)
{
    const auto& managed = host::service<Lines>().managed;
    const auto key = managed.find({irq, cookie});
    if (key == managed.end() || !host::devres_release(dev, &*key))
        violation("%s frees interrupt %d, which it does not manage", dev_name(dev), irq);
}

void disable_irq(int irq)
{
    line(irq).disable();
}

void enable_irq(int irq)
{
    line(irq).enable();
    host::preemption_point();
}

u32 irq_get_trigger_type(int irq)
{
    return line(irq).trigger;
}

void host::assert_interrupt(int irq)
{
    Line& asserted = line(irq);
    if (asserted.asserting_sources++ == 0) {
        raised(asserted);
        if (asserted.trigger & edge_triggers)
            pulse_interrupt(irq);
    }
}

void host::deassert_interrupt(int irq)
{
    line(irq).deassert();
}

void host::pulse_interrupt(int irq)
{
    line(irq).edge_seen = true;
    raised(line(irq));
}

void host::set_interrupt_trigger(int irq, u32 trigger)
{
    line(irq).trigger = trigger;
}

bool host::interrupt_enabled(int irq)
{
    return line(irq).enabled();
}

void host::hold_interrupts_raised_by(const std::function<void()>& raise, std::function<void()> hold,
                                     int steps)
{
    Lines& lines = service<Lines>();
    lines.hold = std::move(hold);
    lines.steps_before_hold = steps;
    lines.raising = true;
    const ScopeGuard done{[&] { lines.raising = false; }};
    raise();
}

void host::hold_at_step()
{
    Lines& lines = service<Lines>();
    const auto delivery = lines.to_hold.find(&current_task());
    if (delivery == lines.to_hold.end())
        return;
    ++delivery->second;
    hold_if_due(lines);
}

void host::hold_after_last_lock()
{
    hold_if_due(service<Lines>());
}

std::optional<int> host::stop_holding_interrupts()
{
    Lines& lines = service<Lines>();
    lines.hold = {};
    lines.to_hold.clear();
    delivery_to_hold = false;
    for (auto& [irq, each] : lines.by_number)
        each.held = false;
    return std::exchange(lines.unheld_steps, std::nullopt);
}

void host::raise_at_step(std::function<void()> raise, int step, std::function<bool()> until)
{
    Lines& lines = service<Lines>();
    lines.walk = {
        .task = &current_task(), .raise_at = step, .raise = std::move(raise), .until = std::move(until)};
    walking_steps = true;
}

host::WalkedSteps host::steps_of_walk()
{
    return service<Lines>().walk.made;
}

host::WalkedSteps host::stop_raising_at_step()
{
    Lines& lines = service<Lines>();
    walking_steps = false;
    for (Line* line : lines.walk.raised)
        line->awaited = false;
    return std::exchange(lines.walk, {}).made;
}

void host::raise_at_this_step(Step step)
{
    Lines::Walk& walk = service<Lines>().walk;
    const task_struct& task = current_task();
    if (walk.task != &task || walk.raising)
        return;
    if (!task.interrupts_off_depth && !task.in_hard_interrupt &&
        std::ranges::any_of(walk.raised, &Line::awaiting_delivery))
        ++walk.made.past_an_unhandled_raise;
    if (step == Step::access)
        ++walk.made.accesses;
    if (++walk.made.steps != walk.raise_at)
        return;
    walk.raising = true;
    walk.raise();
    walk.raising = false;
    walk.awaiting_until = static_cast<bool>(walk.until);
    take_raised_interrupts();
}

void host::take_raised_interrupts()
{
    Lines::Walk& walk = service<Lines>().walk;
    const task_struct& task = current_task();
    if (walk.task != &task || (walk.awaited.empty() && !walk.awaiting_until) || task.interrupts_off_depth ||
        task.in_hard_interrupt)
        return;
    const std::vector<Line*> awaited = std::exchange(walk.awaited, {});
    spin_until([&] { return std::ranges::none_of(awaited, &Line::awaiting_delivery); });
    if (std::exchange(walk.awaiting_until, false))
        spin_until(walk.until);
}

} // namespace vestrel::kernel
