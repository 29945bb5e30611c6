#pragma once
// Multicast events with subscription tokens. A raise runs over a snapshot of the
// handlers in the order they were added; a handler that throws is logged and the
// others still run. Subscribing and unsubscribing are safe from any thread.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kinet/console.h"

namespace Kinet {

namespace detail {
// Events lock only to copy or edit a short handler list, almost always on the main
// thread: an atomic flag costs far less than a mutex there, and a rare contender yields.
class EventLock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};
}  // namespace detail

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    // Takes any callable; a lambda is stored with its reference count in one allocation
    // (going through std::function first would cost a second one).
    template <typename F>
    Token Subscribe(F&& handler) {
        auto slot = std::make_shared<SlotOf<std::decay_t<F>>>(std::forward<F>(handler));
        std::lock_guard guard(lock_);
        Token token = nextToken_++;
        if (handlers_.capacity() == 0) handlers_.reserve(2);
        handlers_.emplace_back(token, std::move(slot));
        return token;
    }

    // Returns false when the token was not subscribed.
    bool Unsubscribe(Token token) {
        std::lock_guard guard(lock_);
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first == token) {
                handlers_.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear() {
        std::lock_guard guard(lock_);
        handlers_.clear();
    }

    std::size_t Count() const {
        std::lock_guard guard(lock_);
        return handlers_.size();
    }

    void Raise(Args... args) const {
        // Most events have a handler or two: their snapshot lives on the stack.
        constexpr std::size_t kInline = 4;
        std::shared_ptr<Slot> inlineSnapshot[kInline];
        std::vector<std::shared_ptr<Slot>> heapSnapshot;
        std::shared_ptr<Slot>* snapshot = inlineSnapshot;
        std::size_t count = 0;
        {
            std::lock_guard guard(lock_);
            count = handlers_.size();
            if (count == 0) return;
            if (count > kInline) {
                heapSnapshot.reserve(count);
                for (const auto& entry : handlers_) heapSnapshot.push_back(entry.second);
                snapshot = heapSnapshot.data();
            } else {
                for (std::size_t i = 0; i < count; ++i) inlineSnapshot[i] = handlers_[i].second;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            try {
                snapshot[i]->Call(args...);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            } catch (...) {
                Debug::LogError("Unknown exception in an event handler");
            }
        }
    }

    void operator()(Args... args) const { Raise(args...); }

private:
    struct Slot {
        virtual ~Slot() = default;
        virtual void Call(Args... args) = 0;
    };
    template <typename F>
    struct SlotOf final : Slot {
        template <typename G>
        explicit SlotOf(G&& g) : f(std::forward<G>(g)) {}
        void Call(Args... args) override { f(std::forward<Args>(args)...); }
        F f;
    };

    mutable detail::EventLock lock_;
    Token nextToken_ = 1;
    std::vector<std::pair<Token, std::shared_ptr<Slot>>> handlers_;
};

}  // namespace Kinet
