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

    // A handler object: one that owns several may subscribe each to its own event, all in
    // one allocation.
    struct Slot {
        virtual ~Slot() = default;
        // The raise's arguments, shared by every handler: a handler copies what it keeps.
        virtual void Call(const Args&... args) = 0;
    };

    // Takes any callable; a lambda is stored with its reference count in one allocation
    // (going through std::function first would cost a second one).
    template <typename F>
        requires(!std::is_convertible_v<F, std::shared_ptr<Slot>>)
    Token Subscribe(F&& handler) {
        return Subscribe(std::shared_ptr<Slot>(std::make_shared<SlotOf<std::decay_t<F>>>(std::forward<F>(handler))));
    }

    // A null handler is not subscribed (token 0).
    Token Subscribe(std::shared_ptr<Slot> slot) {
        if (!slot) return 0;
        std::lock_guard guard(lock_);
        Token token = nextToken_++;
        // Most events get one handler: it is held in place, and only later ones in the list.
        if (!first_.second && more_.empty()) {
            first_ = {token, std::move(slot)};
        } else {
            if (more_.capacity() == 0) more_.reserve(2);
            more_.emplace_back(token, std::move(slot));
        }
        return token;
    }

    // Returns false when the token was not subscribed.
    bool Unsubscribe(Token token) {
        std::lock_guard guard(lock_);
        if (first_.second && first_.first == token) {
            first_ = {};
            return true;
        }
        for (auto it = more_.begin(); it != more_.end(); ++it) {
            if (it->first == token) {
                more_.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear() {
        std::lock_guard guard(lock_);
        first_ = {};
        more_.clear();
    }

    std::size_t Count() const {
        std::lock_guard guard(lock_);
        return CountLocked();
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
            count = CountLocked();
            if (count == 0) return;
            if (count > kInline) {
                heapSnapshot.resize(count);
                snapshot = heapSnapshot.data();
            }
            std::size_t i = 0;
            if (first_.second) snapshot[i++] = first_.second;
            for (const auto& entry : more_) snapshot[i++] = entry.second;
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
    template <typename F>
    struct SlotOf final : Slot {
        template <typename G>
        explicit SlotOf(G&& g) : f(std::forward<G>(g)) {}
        void Call(const Args&... args) override { f(args...); }
        F f;
    };

    std::size_t CountLocked() const { return (first_.second ? 1 : 0) + more_.size(); }

    mutable detail::EventLock lock_;
    Token nextToken_ = 1;
    // The handlers in the order they were added: the first, if still subscribed, then the rest.
    std::pair<Token, std::shared_ptr<Slot>> first_;
    std::vector<std::pair<Token, std::shared_ptr<Slot>>> more_;
};

}  // namespace Kinet
