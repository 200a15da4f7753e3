// A list that links its elements through a member of theirs, so that joining one cannot fail.
#pragma once

#include "base/types.h"

namespace vestrel::kernel {

/// The object of which `part` is the given member. (A base class is reached with static_cast.)
template <class Whole, class Part>
Whole& container_of(Part& part, Part Whole::* member)
{
    // A pointer to a data member is its offset, in the Itanium C++ ABI that both machines follow.
    const auto offset = __builtin_bit_cast(std::ptrdiff_t, member);
    return *reinterpret_cast<Whole*>(reinterpret_cast<char*>(&part) - offset);
}

struct ListNode : Pinned {
    ListNode* next = nullptr;
    ListNode* previous = nullptr;

    /// Leaves whichever list this is on.
    void unlink()
    {
        next->previous = previous;
        previous->next = next;
        next = previous = nullptr;
    }
};

template <class T, ListNode T::* node>
class List {
public:
    /// Looks one element ahead, so a walk may unlink and free the element that it stands on.
    class Iterator {
    public:
        explicit Iterator(ListNode* at) : at_(at), next_(at->next) {}
        T& operator*() const { return container_of(*at_, node); }
        Iterator& operator++() { return *this = Iterator{next_}; }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        ListNode* at_;
        ListNode* next_;
    };

    List() { head_.next = head_.previous = &head_; }

    bool empty() const { return head_.next == &head_; }
    T& front() const { return container_of(*head_.next, node); }
    T& back() const { return container_of(*head_.previous, node); }
    Iterator begin() const { return Iterator{head_.next}; }
    Iterator end() const { return Iterator{&head_}; }

    size_t size() const
    {
        size_t count = 0;
        for (const ListNode* at = head_.next; at != &head_; at = at->next)
            ++count;
        return count;
    }

    void push_back(T& element)
    {
        ListNode& added = element.*node;
        added.next = &head_;
        added.previous = head_.previous;
        head_.previous->next = &added;
        head_.previous = &added;
    }

private:
    mutable ListNode head_;
};

} // namespace vestrel::kernel
