#pragma once
// Multicast events with subscription tokens. A raise runs over a snapshot of the
// handlers in the order they were added; a handler that throws is logged and the
// others still run. Subscribing and unsubscribing are safe from any thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kinet/console.h"

namespace Kinet {

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    Token Subscribe(Handler handler) {
        std::lock_guard lock(mutex_);
        Token token = nextToken_++;
        handlers_.emplace_back(token, std::make_shared<Handler>(std::move(handler)));
        return token;
    }

    // Returns false when the token was not subscribed.
    bool Unsubscribe(Token token) {
        std::lock_guard lock(mutex_);
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first == token) {
                handlers_.erase(it);
                return true;
            }
        }
        return false;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        handlers_.clear();
    }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

    void Raise(Args... args) const {
        std::vector<std::shared_ptr<Handler>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot.reserve(handlers_.size());
            for (const auto& entry : handlers_) snapshot.push_back(entry.second);
        }
        for (const auto& handler : snapshot) {
            try {
                (*handler)(args...);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            } catch (...) {
                Debug::LogError("Unknown exception in an event handler");
            }
        }
    }

    void operator()(Args... args) const { Raise(args...); }

private:
    mutable std::mutex mutex_;
    Token nextToken_ = 1;
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> handlers_;
};

}  // namespace Kinet
