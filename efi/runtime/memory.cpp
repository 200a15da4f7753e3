// The mem* routines that the compiler, zlib and libfdt call. Whole kernels and initrds pass through the
// copy and the fill, so those move blocks through the vector registers; UEFI allows unaligned access.
#include "base/types.h"

namespace vestrel::efi {
namespace {

constexpr size_t block_size = 128;
constexpr size_t word_size = 8;

/// All is read before anything is written, so the two ranges may overlap.
template <size_t Size>
void move_chunk(u8* target, const u8* source)
{
    using Chunk [[gnu::vector_size(Size)]] = u8;
    Chunk chunk;
    __builtin_memcpy_inline(&chunk, source, Size);
    __builtin_memcpy_inline(target, &chunk, Size);
}

template <size_t Size, size_t... Smaller>
void move_upwards(u8* target, const u8* source, size_t size)
{
    for (; size >= Size; size -= Size, target += Size, source += Size)
        move_chunk<Size>(target, source);
    if constexpr (sizeof...(Smaller) > 0)
        move_upwards<Smaller...>(target, source, size);
}

template <size_t Size, size_t... Smaller>
void move_downwards(u8* target, const u8* source, size_t size)
{
    for (; size >= Size; size -= Size)
        move_chunk<Size>(target + size - Size, source + size - Size);
    if constexpr (sizeof...(Smaller) > 0)
        move_downwards<Smaller...>(target, source, size);
}

template <size_t Size, size_t... Smaller>
void fill(u8* target, u8 value, size_t size)
{
    for (; size >= Size; size -= Size, target += Size)
        __builtin_memset_inline(target, value, Size);
    if constexpr (sizeof...(Smaller) > 0)
        fill<Smaller...>(target, value, size);
}

} // namespace

extern "C" {

void* memmove(void* target, const void* source, size_t size)
{
    auto* to = static_cast<u8*>(target);
    const auto* from = static_cast<const u8*>(source);
    const bool target_begins_in_source = uintptr_t(target) - uintptr_t(source) < size;
    if (target_begins_in_source)
        move_downwards<block_size, word_size, 1>(to, from, size);
    else
        move_upwards<block_size, word_size, 1>(to, from, size);
    return target;
}

[[gnu::alias("memmove")]] void* memcpy(void* target, const void* source, size_t size);

void* memset(void* target, int value, size_t size)
{
    fill<block_size, word_size, 1>(static_cast<u8*>(target), static_cast<u8>(value), size);
    return target;
}

int memcmp(const void* first, const void* second, size_t size)
{
    const auto* a = static_cast<const u8*>(first);
    const auto* b = static_cast<const u8*>(second);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return a[i] - b[i];
    }
    return 0;
}

const void* memchr(const void* memory, int value, size_t size)
{
    const auto* bytes = static_cast<const u8*>(memory);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == static_cast<u8>(value))
            return bytes + i;
    }
    return nullptr;
}

} // extern "C"

} // namespace vestrel::efi
