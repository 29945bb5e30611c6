#pragma once
// Helpers shared by the decision engine's sources.
#include <exception>
#include <string>
#include <string_view>

#include "kinet/event.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Engine {

void CheckMainThread();
void LogFailure(std::string_view where, std::exception_ptr failure);

// A handler that throws is logged; the caller's bookkeeping goes on.
template <typename... A, typename... V>
void SafeRaise(std::string_view what, const Kinet::Event<A...>& event, V&&... values) {
    try {
        event.Raise(std::forward<V>(values)...);
    } catch (...) {
        LogFailure(what, std::current_exception());
    }
}

}  // namespace Vendrix::Core::Engine
