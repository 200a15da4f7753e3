// How the cost of each door that takes outside bytes grows with its input. A door is timed on its worst
// known shape at two sizes; a door whose cost grows with the square of its input shows it at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vestrel::bench {

/// One door on its worst shape. `prepare(n)` builds an input of size n, outside the timing, and returns
/// the run to time; the run owns its input. Each timing prepares afresh, so a run may use its input up.
struct Door {
    std::string name;
    std::string shape;
    std::string unit;
    std::size_t small = 0;
    std::size_t large = 0;
    std::function<std::function<void()>(std::size_t n)> prepare;
};

/// Adds a door to the table that the program prints. Call it from a static initialiser:
///     const bool added = add_door({...});
bool add_door(Door door);

} // namespace vestrel::bench
