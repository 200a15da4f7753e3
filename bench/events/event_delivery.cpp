// What it costs to deliver an input event to one client of an event node, as the clients grow in number.
// Fails if that is much more among sixteen than alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "platform/host/files/file.h"
#include "platform/host/files/uaccess.h"
#include "platform/host/input/device.h"
#include "platform/host/machine.h"
#include "platform/host/modules.h"

namespace vestrel {
namespace {

using namespace kernel;

constexpr int events_per_packet = 8;
/// As many as a ring holds, so that the measured road is not that of an overflow.
constexpr int packets_per_round = 7;
constexpr int events_per_round = events_per_packet * packets_per_round;
constexpr double greatest_ratio = 1.2;

/// Nanoseconds for each event and client, by the number of clients. Other load only ever adds, so the
/// quickest round counts.
std::map<size_t, double> least_cost;

template <class T>
T required(Result<T> result)
{
    if (!result)
        host::panic("the benchmark cannot set itself up: %d", errno_of(result.error()));
    return *std::move(result);
}

std::chrono::duration<double> time_round(host::InputDevice& dev)
{
    const auto start = std::chrono::steady_clock::now();
    for (int packet = 0; packet < packets_per_round; ++packet) {
        const auto locked = spin_lock_irqsave(dev.event_lock);
        for (int event = 1; event < events_per_packet; ++event)
            dev.report_locked({EV_REL, REL_X, event});
        dev.report_locked({EV_SYN, SYN_REPORT, 0});
    }
    return std::chrono::steady_clock::now() - start;
}

void deliver(benchmark::State& state)
{
    const host::Machine machine;
    required(host::load_module("inputchr"));
    const auto dev = required(host::input_allocate_device());
    dev->enable(EV_REL, REL_X);
    required(host::input_register_device(*dev));

    std::vector<std::unique_ptr<host::File>> clients(state.range(0));
    for (auto& client : clients)
        client = required(host::File::open("event0", {.nonblocking = true}));
    constexpr size_t round_size = events_per_round * sizeof(input_event);
    const host::UserBuffer buffer{round_size};

    double& least = least_cost.try_emplace(clients.size(), std::numeric_limits<double>::max()).first->second;
    for ([[maybe_unused]] const auto round : state) {
        const double seconds = time_round(*dev).count();
        state.SetIterationTime(seconds);
        least = std::min(least, seconds * 1e9 / events_per_round / static_cast<double>(clients.size()));
        for (const auto& client : clients) {
            if (required(client->read(buffer.pointer(), round_size)) != round_size)
                host::panic("a client has lost events");
        }
    }
    state.counters["ns/event/client"] = least;
}

} // namespace
} // namespace vestrel

int main()
{
    using namespace vestrel;
    benchmark::RegisterBenchmark("deliver/clients", deliver)
        ->Arg(1)
        ->Arg(4)
        ->Arg(16)
        ->UseManualTime()
        ->Iterations(2000);
    benchmark::RunSpecifiedBenchmarks();

    const double ratio = least_cost.at(16) / least_cost.at(1);
    std::printf("event delivery: %.2f x the cost per event and client of one client, at 16 clients\n", ratio);
    return ratio <= greatest_ratio ? 0 : 1;
}
