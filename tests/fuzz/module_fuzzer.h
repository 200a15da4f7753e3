// What the fuzzers of modules share: a way to load one, and the division of an input into pieces.
#pragma once

#include <dlfcn.h>

#include <algorithm>

#include "platform/host/modules.h"
#include "tests/fuzz/fuzzer.h"

namespace vestrel::fuzz {

/// The fuzzer holds on to a module's coverage counters, so the file stays mapped after its unloading.
inline void load_for_good(const std::string& name)
{
    const auto file = kernel::host::build_folder() / "modules/host" / (name + ".so");
    require(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL) && kernel::host::load_module(name),
            "the module loads");
}

/// Takes a record off the front of an input; what is missing of it is zero.
template <PlainRecord T>
T take(Bytes& input)
{
    T record{};
    const size_t size = std::min(sizeof(T), input.size());
    std::copy_n(input.begin(), size, mutable_bytes_of(record).begin());
    input = input.subspan(size);
    return record;
}

/// A piece is a 16-bit length and that many bytes.
inline std::vector<u8> take_piece(Bytes& input)
{
    const size_t length = take<u16>(input);
    const Bytes piece = input.first(std::min(length, input.size()));
    input = input.subspan(piece.size());
    return {piece.begin(), piece.end()};
}

inline void put(std::vector<u8>& input, Bytes bytes)
{
    input.insert(input.end(), bytes.begin(), bytes.end());
}

inline void put_piece(std::vector<u8>& input, Bytes piece)
{
    put(input, bytes_of(static_cast<u16>(piece.size())));
    put(input, piece);
}

} // namespace vestrel::fuzz
