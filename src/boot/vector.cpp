// What every `Vector` shares, compiled once: its growth, and the merge sort behind `sort_pointer_array`.
#include "src/boot/vector.h"

#include <cstring>

namespace vestrel::stub {

namespace vector_detail {

/// Half as much again each time, so that filling a vector copies each element a bounded number of
/// times, however many there are, and the room left over is at most half of what is used.
void* grow(void* storage, size_t size, size_t& capacity, size_t element_size)
{
    constexpr size_t first_capacity = 16;
    const size_t larger_capacity = capacity == 0 ? first_capacity : capacity + capacity / 2;
    const size_t larger_size = checked_multiply(larger_capacity, element_size).value_or(SIZE_MAX);
    void* larger = xrealloc(storage, size * element_size, larger_size);
    capacity = larger_capacity;
    return larger;
}

} // namespace vector_detail

namespace sort_detail {
namespace {

/// Runs this short are sorted by insertion before they are merged: there it is the quicker of the two,
/// and a list no longer than one run needs no scratch room.
constexpr size_t run_length = 16;

struct Records {
    u8* base;
    size_t size;

    u8* operator[](size_t index) const { return base + index * size; }
};

void swap_bytes(u8* left, u8* right, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        std::swap(left[i], right[i]);
}

/// Sorts `records[begin, end)`; a member moves past only those that compare greater, which keeps
/// equal members in their order.
void insertion_sort(Records records, size_t begin, size_t end, RecordOrder order)
{
    for (size_t i = begin + 1; i < end; ++i) {
        for (size_t place = i;
             place > begin && order.compare(records[place - 1], records[place], order.context) > 0; --place)
            swap_bytes(records[place - 1], records[place], records.size);
    }
}

/// Merges the two sorted runs `from[begin, middle)` and `from[middle, end)` into `to` at the same places.
/// On a tie the left run goes first, which keeps equal members in their order.
void merge(Records from, Records to, size_t begin, size_t middle, size_t end, RecordOrder order)
{
    size_t left = begin;
    size_t right = middle;
    for (size_t out = begin; out < end; ++out) {
        const bool take_left =
            right == end || (left < middle && order.compare(from[left], from[right], order.context) <= 0);
        std::memcpy(to[out], from[take_left ? left++ : right++], from.size);
    }
}

} // namespace

void sort_records(void* records, size_t count, size_t size, RecordOrder order)
{
    const Records members{.base = static_cast<u8*>(records), .size = size};
    for (size_t begin = 0; begin < count; begin += run_length)
        insertion_sort(members, begin, begin + std::min(run_length, count - begin), order);
    if (count <= run_length)
        return;

    const Pool<u8> scratch{static_cast<u8*>(xmalloc_multiply(count, size))};
    Records from = members;
    Records to{.base = scratch.get(), .size = size};
    for (size_t width = run_length; width < count; width *= 2) {
        for (size_t begin = 0; begin < count; begin += 2 * width) {
            const size_t middle = std::min(begin + width, count);
            merge(from, to, begin, middle, std::min(begin + 2 * width, count), order);
        }
        std::swap(from, to);
    }
    if (from.base != members.base)
        std::memcpy(members.base, from.base, count * size);
}

} // namespace sort_detail

} // namespace vestrel::stub
