// Variables that are shared without a lock, and the barriers that order accesses to them.
#pragma once

#include "base/math.h"

namespace vestrel::kernel {

/// One whole access that the compiler may neither repeat nor leave out. It orders nothing.
template <class T>
T read_once(const T& variable)
{
    T value;
    __atomic_load(&variable, &value, __ATOMIC_RELAXED);
    return value;
}

template <class T>
void write_once(T& variable, std::type_identity_t<T> value)
{
    __atomic_store(&variable, &value, __ATOMIC_RELAXED);
}

inline void smp_mb()
{
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

inline void smp_rmb()
{
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
}

inline void smp_wmb()
{
    __atomic_thread_fence(__ATOMIC_RELEASE);
}

/// A word of bits, by number, each of which can be changed without disturbing the others.
class AtomicBits {
public:
    bool test(unsigned index) const { return __atomic_load_n(&word_, __ATOMIC_ACQUIRE) & bit(index); }
    void set(unsigned index) { test_and_set(index); }
    void clear(unsigned index) { test_and_clear(index); }

    bool test_and_set(unsigned index)
    {
        return __atomic_fetch_or(&word_, bit(index), __ATOMIC_SEQ_CST) & bit(index);
    }

    bool test_and_clear(unsigned index)
    {
        return __atomic_fetch_and(&word_, ~bit(index), __ATOMIC_SEQ_CST) & bit(index);
    }

private:
    u32 word_ = 0;
};

} // namespace vestrel::kernel
