/*
 * Runs tasks as fibers, one at a time, on a clock that moves only when none of them can go on. A
 * wait stores its condition and deadline in the task's record and calls reschedule(), which has
 * choose() pick the next task and then switches fibers. choose() fires due timers, collects the
 * tasks that can run and, if there are none, moves the clock to the next timer or deadline. The
 * waiting task later resumes inside the same reschedule() and clears its wait. Conditions and
 * timer callbacks run in the middle of a choice, so they must not wait themselves.
 */
#include "platform/host/tasks/scheduler.h"

#include <algorithm>

#include "platform/host/machine.h"
#include "platform/host/tasks/fiber.h"

namespace vestrel::kernel::host {
namespace {

/// With a display running, time never stands still, so a wait that nothing will end has to be timed.
constexpr Duration longest_wait_of_main = 10min;

struct TaskRecord : task_struct {
    TaskRecord() : task_struct{.name = "main"} {}
    TaskRecord(std::string task_name, void (*entry)())
        : task_struct{.name = std::move(task_name)}, fiber(entry)
    {}

    Fiber fiber;
    std::function<void()> body;
    Priority priority = Priority::normal;
    /// While it is blocked: what it waits for, and until when.
    const std::function<bool()>* awaited = nullptr;
    std::optional<Duration> deadline;
    Duration blocked_since{};
    // Set by settle(): the task counts as unable to run until no other task can.
    bool settling = false;
};

} // namespace

class Scheduler : public Service {
public:
    Duration time{};
    std::mt19937 random{Machine::current().seed()};
    std::vector<Timer*> timers;

    TaskRecord& current() { return *current_; }

    Task spawn(std::string name, std::function<void()> body, Priority priority)
    {
        // Finished tasks are dropped here, by another task, because none can free the fiber it is
        // running on. The main task never finishes, so it stays at the front of the list.
        std::erase_if(tasks_, [](const auto& task) { return task->finished; });
        auto task = std::make_shared<TaskRecord>(std::move(name), run_current_task);
        task->body = std::move(body);
        task->priority = priority;
        tasks_.push_back(task);
        return task;
    }

    bool block(const std::function<bool()>& ready, std::optional<Duration> timeout)
    {
        if (choosing_)
            panic("a timer or a wait condition tried to wait");
        TaskRecord& task = *current_;
        // This points at the caller's own function, which stays alive because the caller can't
        // return before the wait is over.
        task.awaited = &ready;
        task.blocked_since = time;
        task.deadline = timeout ? std::optional{time + *timeout} : std::nullopt;
        reschedule();
        task.awaited = nullptr;
        task.deadline.reset();
        // A deadline may have ended the wait, so the condition is asked once more to tell success
        // from a timeout.
        return ready();
    }

    void reschedule()
    {
        // A timer callback may reach a preemption point while a choice is under way. That choice
        // looks at the tasks only after the timers, so it sees what the callback changed.
        if (choosing_)
            return;
        choosing_ = true;
        TaskRecord& next = choose();
        choosing_ = false;

        // current_ has to change before the switch, because a new fiber finds its own record
        // through it.
        TaskRecord& leaving = *std::exchange(current_, &next);
        if (&leaving != &next)
            leaving.fiber.switch_to(next.fiber,
                                    leaving.finished ? Fiber::Leaving::for_good : Fiber::Leaving::for_now);
    }

    void check_released() override
    {
        for (const auto& task : tasks_) {
            if (!task->finished && task.get() != current_)
                violation("the task \"%s\" never ended", task->name.c_str());
        }
        check_holds_nothing(*current_);
    }

private:
    static void run_current_task()
    {
        auto& scheduler = service<Scheduler>();
        TaskRecord& task = scheduler.current();
        task.body();
        // Destroys whatever the body captured while the task still runs, before its locks are
        // checked.
        task.body = nullptr;
        check_holds_nothing(task);
        // Must precede reschedule(), which then neither picks this task again nor means to come
        // back to its fiber.
        task.finished = true;
        scheduler.reschedule();
    }

    static void check_holds_nothing(const TaskRecord& task)
    {
        if (!task.held_locks.empty() || task.atomic_depth)
            violation("the task \"%s\" ended with a lock held", task.name.c_str());
    }

    bool can_run(const TaskRecord& task) const
    {
        if (task.finished || task.settling)
            return false;
        return !task.awaited || (task.deadline && *task.deadline <= time) || (*task.awaited)();
    }

    TaskRecord& choose()
    {
        for (;; advance_time()) {
            // Timers go first, since a callback may make a task ready at this same moment.
            fire_due_timers();
            runnable_.clear();
            for (const auto& task : tasks_) {
                if (can_run(*task))
                    runnable_.push_back(task.get());
            }
            if (!runnable_.empty())
                return seeded_ ? *runnable_[random() % runnable_.size()] : natural_choice();
            // Nothing else can run, so a settling task goes on before the clock is moved.
            for (const auto& task : tasks_) {
                if (task->settling)
                    return *task;
            }
        }
    }

    /// Interrupts first; otherwise a task runs until it blocks, and then the oldest that can.
    TaskRecord& natural_choice() const
    {
        const auto urgent = std::ranges::find(runnable_, Priority::interrupt, &TaskRecord::priority);
        if (urgent != runnable_.end())
            return **urgent;
        // The list keeps the order of spawning, so its front is the oldest.
        return std::ranges::count(runnable_, current_) ? *current_ : *runnable_.front();
    }

    void fire_due_timers()
    {
        // Every listed timer has a due time: start() sets it before listing the timer, and
        // cancel() removes both.
        const auto is_due = [&](const Timer* timer) { return *timer->due_ <= time; };
        // The search starts afresh after each callback, which may itself start or cancel timers
        // and so invalidate the iterator.
        for (auto due = std::ranges::find_if(timers, is_due); due != timers.end();
             due = std::ranges::find_if(timers, is_due)) {
            Timer& timer = **due;
            // Cancelled before the call, so that the callback can start the same timer again.
            timer.cancel();
            timer.callback_();
        }
    }

    void advance_time()
    {
        // Stays at the maximum if there is no timer and no deadline, which the check below then
        // takes for a deadlock.
        Duration next = Duration::max();
        for (const Timer* timer : timers)
            next = std::min(next, *timer->due_);
        for (const auto& task : tasks_)
            next = std::min(next, task->deadline.value_or(next));

        const TaskRecord& main = *tasks_.front();
        // If main blocked at 2 min without a deadline, an event at 12 min is still awaited, but
        // one at 13 min is a panic.
        if (!main.deadline && next - main.blocked_since > longest_wait_of_main)
            report_deadlock();
        time = next;
    }

    [[noreturn]] void report_deadlock() const
    {
        std::string blocked;
        for (const auto& task : tasks_) {
            if (task->finished)
                continue;
            blocked += "\n  " + task->name;
            for (const lock_base* lock : task->held_locks)
                blocked += format(", holding %s", lock->name);
        }
        panic("deadlock; these tasks wait for ever:%s", blocked.c_str());
    }

    std::vector<std::shared_ptr<TaskRecord>> tasks_{std::make_shared<TaskRecord>()};
    TaskRecord* current_ = tasks_.front().get();
    std::vector<TaskRecord*> runnable_;
    // A seed of 0 selects the natural order instead of random choices.
    const bool seeded_ = Machine::current().seed() != 0;
    bool choosing_ = false;
};

Duration now()
{
    return service<Scheduler>().time;
}

task_struct& current_task()
{
    return service<Scheduler>().current();
}

std::mt19937& random_source()
{
    return service<Scheduler>().random;
}

Task spawn(std::string name, std::function<void()> body, Priority priority)
{
    return service<Scheduler>().spawn(std::move(name), std::move(body), priority);
}

void join(const Task& task)
{
    // The condition holds its own reference, so the record outlives its removal from the
    // scheduler's list.
    sleep_until([task] { return task->finished; });
}

bool sleep_until(const std::function<bool()>& ready, std::optional<Duration> timeout)
{
    might_sleep("a wait");
    return spin_until(ready, timeout);
}

void sleep_for(Duration length)
{
    sleep_until([] { return false; }, length);
}

bool spin_until(const std::function<bool()>& ready, std::optional<Duration> timeout)
{
    return service<Scheduler>().block(ready, timeout);
}

void settle()
{
    auto& scheduler = service<Scheduler>();
    TaskRecord& task = scheduler.current();
    task.settling = true;
    scheduler.reschedule();
    task.settling = false;
}

void preemption_point()
{
    service<Scheduler>().reschedule();
}

bool in_atomic_context()
{
    const task_struct& task = current_task();
    return task.in_hard_interrupt || task.atomic_depth || task.interrupts_off_depth;
}

void might_sleep(const char* what)
{
    if (in_atomic_context())
        violation("%s may sleep, but \"%s\" is in atomic context", what, current_task().name.c_str());
}

void Timer::start(Duration delay)
{
    // Keeps a timer from being listed twice.
    cancel();
    due_ = now() + delay;
    service<Scheduler>().timers.push_back(this);
}

void Timer::cancel()
{
    // due_ also tells whether the timer is listed, so cancelling an idle one does nothing.
    if (std::exchange(due_, std::nullopt))
        std::erase(service<Scheduler>().timers, this);
}

} // namespace vestrel::kernel::host
