// Read-copy-update. Readers take no lock and never wait; a writer takes an object out of their sight,
// waits for those who may have seen it, and only then frees it.
#pragma once

#include "base/types.h"

namespace vestrel::kernel {

/// A read-side section. Sections nest, and must not sleep.
class [[nodiscard]] RcuReadGuard : Pinned {
public:
    RcuReadGuard();
    ~RcuReadGuard();
};

/// Sleeps for a grace period: until every section that has begun has ended.
void synchronize_rcu();

/// Publishes an object with release ordering, so that a reader who finds it finds it whole.
template <class T>
class RcuPointer : Pinned {
public:
    T* get() const { return __atomic_load_n(&object_, __ATOMIC_ACQUIRE); }
    void publish(T* object) { __atomic_store_n(&object_, object, __ATOMIC_RELEASE); }

private:
    T* object_ = nullptr;
};

/// Writers exclude each other with a lock of their own; a walk holds that or is a read-side section.
template <class T, RcuPointer<T> T::* next>
class RcuList {
public:
    class Iterator {
    public:
        explicit Iterator(T* at) : at_(at) {}
        T& operator*() const { return *at_; }
        Iterator& operator++() { return *this = Iterator{(at_->*next).get()}; }
        bool operator==(const Iterator&) const = default;

    private:
        T* at_;
    };

    Iterator begin() const { return Iterator{first_.get()}; }
    Iterator end() const { return Iterator{nullptr}; }

    void push_back(T& element)
    {
        (element.*next).publish(nullptr);
        link_to(nullptr).publish(&element);
    }

    /// The element keeps its link, for a reader that is standing on it.
    void remove(T& element) { link_to(&element).publish((element.*next).get()); }

private:
    RcuPointer<T>& link_to(const T* element)
    {
        RcuPointer<T>* link = &first_;
        while (link->get() != element)
            link = &(link->get()->*next);
        return *link;
    }

    RcuPointer<T> first_;
};

} // namespace vestrel::kernel
