// Undoes a step when its scope is left, unless the whole sequence succeeded and dismissed it.
#pragma once

#include <utility>

#include "base/types.h"

namespace vestrel {

template <class Undo>
class [[nodiscard]] ScopeGuard : Pinned {
public:
    constexpr explicit ScopeGuard(Undo undo) : undo_(std::move(undo)) {}
    constexpr ~ScopeGuard()
    {
        if (armed_)
            undo_();
    }

    constexpr void dismiss() { armed_ = false; }

private:
    Undo undo_;
    bool armed_ = true;
};

} // namespace vestrel
