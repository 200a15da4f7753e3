// Times every door that its program holds and prints a table of their growth. A benchmark, not a test:
// it fails only when a door cannot run.
#include "bench/doors/growth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vestrel::bench {
namespace {

/// Other load only ever adds, so the quickest of a few runs is the door's own cost.
constexpr int runs = 3;

std::vector<Door>& doors()
{
    static std::vector<Door> all;
    return all;
}

double seconds(const Door& door, std::size_t n)
{
    double least = 1e300;
    for (int run = 0; run < runs; ++run) {
        auto timed = door.prepare(n);
        const auto start = std::chrono::steady_clock::now();
        timed();
        least =
            std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return least;
}

} // namespace

bool add_door(Door door)
{
    doors().push_back(std::move(door));
    return true;
}

} // namespace vestrel::bench

int main()
{
    using namespace vestrel::bench;
    std::printf("%-24s %-46s %12s %10s %12s %10s %7s\n", "door", "worst shape", "small", "seconds", "large",
                "seconds", "growth");
    for (const Door& door : doors()) {
        const double small = seconds(door, door.small);
        const double large = seconds(door, door.large);
        std::printf("%-24s %-46s %8zu %-3s %10.4f %8zu %-3s %10.4f %6.1fx (size %.0fx)\n", door.name.c_str(),
                    door.shape.c_str(), door.small, door.unit.c_str(), small, door.large, door.unit.c_str(),
                    large, large / std::max(small, 1e-9),
                    static_cast<double>(door.large) / static_cast<double>(door.small));
        std::fflush(stdout);
    }
}
