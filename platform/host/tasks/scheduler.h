// Tasks and virtual time. Every task, and the one that runs hard interrupts, behaves as if it had a
// processor of its own, but only one runs at a time and control passes only at locks, waits and register
// accesses. Time stands still until all are blocked. The caller of it all is the task "main".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/include/lock.h"

namespace vestrel::kernel {

/// What the services need to know of a task.
struct task_struct {
    std::string name;
    bool signal_pending = false;
    bool in_hard_interrupt = false;
    /// Both nest, and either forbids sleeping.
    int atomic_depth = 0;
    int interrupts_off_depth = 0;
    std::vector<const lock_base*> held_locks = {};
    /// Of held_locks.
    int spin_locks_held = 0;
    u64 register_accesses = 0;
    bool finished = false;
};

} // namespace vestrel::kernel

namespace vestrel::kernel::host {

using namespace std::chrono_literals;
using Duration = std::chrono::nanoseconds;
using Task = std::shared_ptr<task_struct>;

Duration now();
task_struct& current_task();
/// The machine's own source of choices, so that a seed repeats a run.
std::mt19937& random_source();

enum class Priority { normal, interrupt };

/// Every task has to end before its machine does. `body` must not throw.
Task spawn(std::string name, std::function<void()> body, Priority = Priority::normal);
void join(const Task&);

/// Blocks until `ready()`, or for at most `timeout`, and returns whether it is ready. The condition is
/// looked at from other tasks, so it must be cheap and do nothing. A deadlock is a panic.
bool sleep_until(const std::function<bool()>& ready, std::optional<Duration> timeout = {});
void sleep_for(Duration);
/// The same without giving up the processor, as atomic context may.
bool spin_until(const std::function<bool()>& ready, std::optional<Duration> timeout = {});
/// Lets every other task run until it blocks. No time passes.
void settle();

/// A place where another task may run first.
void preemption_point();
bool in_atomic_context();
/// A violation in atomic context.
void might_sleep(const char* what);

/// Calls back once, outside any task, so the callback may change hardware state and raise interrupts
/// but neither lock nor wait. Starting it again, or destroying it, cancels the earlier call.
class Timer : Pinned {
public:
    explicit Timer(std::function<void()> callback) : callback_(std::move(callback)) {}
    ~Timer() { cancel(); }

    void start(Duration delay);
    void cancel();
    bool pending() const { return due_.has_value(); }

private:
    friend class Scheduler;

    std::function<void()> callback_;
    std::optional<Duration> due_;
};

} // namespace vestrel::kernel::host
