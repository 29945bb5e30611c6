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
#include <tuple>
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

// What every event shares whatever its arguments: the handler list, its lock and the
// raise's loop live here once, not in each event type's code.
struct SlotBase {
    virtual ~SlotBase() = default;
};

class EventCore;

// The handlers one raise runs: most events have a handler or two, held on the stack and
// made only when there are any.
class EventSnapshot {
public:
    EventSnapshot() {}
    EventSnapshot(const EventSnapshot&) = delete;
    EventSnapshot& operator=(const EventSnapshot&) = delete;
    ~EventSnapshot() {
        if (count_ != 0) Release();
    }
    // Runs each handler in order through `invoke`; a handler that throws is logged and the
    // others still run.
    void Run(void (*invoke)(SlotBase& slot, const void* args), const void* args) const;

private:
    friend class EventCore;
    static constexpr std::size_t kInline = 4;
    void Release();

    union {
        std::shared_ptr<SlotBase> inline_[kInline];
    };
    std::shared_ptr<SlotBase>* slots_ = nullptr;  // inline_, or an array of its own for more
    std::size_t count_ = 0;
};

class EventCore {
public:
    using Token = std::uint64_t;
    EventCore() = default;
    EventCore(const EventCore&) = delete;
    EventCore& operator=(const EventCore&) = delete;

    // A null handler is not subscribed (token 0).
    Token Subscribe(std::shared_ptr<SlotBase> slot);
    bool Unsubscribe(Token token);
    void Clear();
    std::size_t Count() const;
    // Copies the handlers as they are now; false when there are none.
    bool Take(EventSnapshot& snapshot) const;

private:
    std::size_t CountLocked() const { return (first_.second ? 1 : 0) + more_.size(); }

    mutable EventLock lock_;
    Token nextToken_ = 1;
    // The handlers in the order they were added: the first, if still subscribed, then the rest.
    std::pair<Token, std::shared_ptr<SlotBase>> first_;
    std::vector<std::pair<Token, std::shared_ptr<SlotBase>>> more_;
};
}  // namespace detail

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Token = detail::EventCore::Token;

    // A handler object: one that owns several may subscribe each to its own event, all in
    // one allocation.
    struct Slot : detail::SlotBase {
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
    Token Subscribe(std::shared_ptr<Slot> slot) { return core_.Subscribe(std::move(slot)); }

    // Returns false when the token was not subscribed.
    bool Unsubscribe(Token token) { return core_.Unsubscribe(token); }

    void Clear() { core_.Clear(); }

    std::size_t Count() const { return core_.Count(); }

    // The handlers are those subscribed when the raise begins; they share the raise's
    // arguments, so a handler that changes what the caller passed changes nothing the
    // others see.
    void Raise(Args... args) const {
        detail::EventSnapshot snapshot;
        if (!core_.Take(snapshot)) return;
        const std::tuple<const Args&...> shared(args...);
        snapshot.Run(&Invoke, &shared);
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

    static void Invoke(detail::SlotBase& slot, const void* args) {
        std::apply([&slot](const Args&... a) { static_cast<Slot&>(slot).Call(a...); },
                   *static_cast<const std::tuple<const Args&...>*>(args));
    }

    detail::EventCore core_;
};

}  // namespace Kinet
