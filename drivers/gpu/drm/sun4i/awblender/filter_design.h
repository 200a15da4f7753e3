// Designs the scalers' polyphase filters while the module is compiled. No floating point survives that.
#pragma once

#include <algorithm>
#include <array>
#include <numeric>
#include <span>

#include "base/types.h"

namespace vestrel::kernel::sun4i::filter_design {

inline constexpr size_t set_count = 15;
inline constexpr size_t taps_per_word = 4;
inline constexpr int unity_gain = 64;

enum class Kernel { lanczos2, lanczos3, bicubic };

/// Words that are known to be right for the hardware, from the first phase of a set on. They hold over
/// the designed ones, and the other taps of their phases make up the gain.
struct KnownWords {
    size_t set = 0;
    std::span<const u32> left = {};
    std::span<const u32> right = {};
};

/// The scaling step that a set is designed for: the smallest that selects it.
consteval double step_of(size_t set)
{
    constexpr double steps[set_count] = {1, 1.125, 1.25, 1.375, 1.5, 1.625, 1.75, 1.875,
                                         2, 2.25,  2.5,  2.75,  3,   4,     5};
    return steps[set];
}

/// sin(pi x) / (pi x), for an x that is not negative.
consteval double sinc(double x)
{
    constexpr double pi = 3.14159265358979323846;
    if (x == 0)
        return 1;

    const int half_turns = static_cast<int>(x * 2 + 1) / 2;
    const double angle = pi * (x - half_turns);
    double sine = 0;
    double term = angle;
    for (int power = 1; power < 12; power += 2) {
        sine += term;
        term *= -angle * angle / ((power + 1) * (power + 2));
    }
    return (half_turns % 2 ? -sine : sine) / (pi * x);
}

/// The cut-off follows the step; the window grows with it only as far as the taps reach.
consteval double lanczos(double lobes, double distance, double step, double reach)
{
    const double window = std::min(lobes * step, reach);
    return distance < window ? sinc(distance / step) * sinc(distance / window) : 0;
}

/// Cubic convolution, whose negative lobes fade as the stretch pushes them beyond the taps' reach.
consteval double cubic(double distance, double step, double reach)
{
    const double stretch = std::min(step, reach);
    const double sharpness = -0.5 * (reach - stretch) / (reach - 1);
    const double x = distance / stretch;
    if (x < 1)
        return ((sharpness + 2) * x - (sharpness + 3)) * x * x + 1;
    return x < 2 ? sharpness * (x - 1) * (x - 2) * (x - 2) : 0;
}

/// The taps for an output pixel that lies `offset` of a pixel beyond the tap left of the middle.
template <size_t Taps>
consteval std::array<int, Taps> sample(Kernel kernel, double step, double offset)
{
    constexpr double reach = Taps / 2.0;

    std::array<double, Taps> weights{};
    double position = 1 - reach - offset;
    for (double& weight : weights) {
        const double distance = position < 0 ? -position : position;
        weight = kernel == Kernel::bicubic
                     ? cubic(distance, step, reach)
                     : lanczos(kernel == Kernel::lanczos2 ? 2 : 3, distance, step, reach);
        position += 1;
    }

    const double half_tap = std::accumulate(weights.begin(), weights.end(), 0.0) / (2 * unity_gain);
    std::array<int, Taps> taps{};
    for (size_t i = 0; i < Taps; ++i) {
        const int halves = static_cast<int>(weights[i] / half_tap);
        taps[i] = (halves + (halves < 0 ? -1 : 1)) / 2;
    }
    return taps;
}

/// Fills the first of `taps` from the phase's known word, if it has one, and returns those still open.
consteval std::span<int> take_known(std::span<int> taps, std::span<const u32> words, size_t phase)
{
    if (phase >= words.size())
        return taps;
    for (size_t i = 0; i < taps_per_word; ++i)
        taps[i] = static_cast<i8>(words[phase] >> (8 * i));
    return taps.subspan(taps_per_word);
}

consteval u32 pack(std::span<const int> taps)
{
    u32 word = 0;
    for (size_t i = 0; i < taps_per_word; ++i)
        word |= u32{static_cast<u8>(taps[i])} << (8 * i);
    return word;
}

/// One table for every four taps, each with all its sets one after the other.
template <size_t Taps, size_t Phases>
consteval auto design(Kernel kernel, KnownWords known = {})
{
    std::array<std::array<u32, set_count * Phases>, Taps / taps_per_word> tables{};
    for (size_t set = 0; set < set_count; ++set) {
        for (size_t phase = 0; phase < Phases; ++phase) {
            auto taps = sample<Taps>(kernel, step_of(set), static_cast<double>(phase) / Phases);

            std::span<int> open = taps;
            if (set == known.set)
                open = take_known(take_known(open, known.left, phase), known.right, phase);
            // The largest tap is the one that suffers least from what rounding has left over.
            if (!open.empty())
                *std::ranges::max_element(open) += unity_gain - std::accumulate(taps.begin(), taps.end(), 0);

            for (size_t word = 0; word < tables.size(); ++word)
                tables[word][set * Phases + phase] = pack(std::span{taps}.subspan(word * taps_per_word));
        }
    }
    return tables;
}

} // namespace vestrel::kernel::sun4i::filter_design
