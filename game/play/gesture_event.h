#pragma once
// A multicast event whose handlers are known by their target object and operation: removing
// with the same pair drops the handler added last under it, whatever function object carries
// it, so a subscriber can remove without keeping a token. Adding the same pair twice keeps both.
// A raise runs over a snapshot of the handlers in the order they were added. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kinet/console.h"

template <typename... Args>
class GestureEvent {
public:
    using Handler = std::function<void(Args...)>;

    void Add(const void* target, std::string_view operation, Handler handler) {
        _handlers.push_back({target, std::string(operation), std::make_shared<Handler>(std::move(handler))});
    }

    // Returns false when nothing was added under that pair.
    bool Remove(const void* target, std::string_view operation) {
        for (auto it = _handlers.rbegin(); it != _handlers.rend(); ++it) {
            if (it->target == target && it->operation == operation) {
                _handlers.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }

    std::size_t Count() const { return _handlers.size(); }
    std::size_t Count(const void* target, std::string_view operation) const {
        std::size_t n = 0;
        for (const auto& entry : _handlers) n += entry.target == target && entry.operation == operation;
        return n;
    }
    void Clear() { _handlers.clear(); }

    void Raise(Args... args) const {
        std::vector<std::shared_ptr<Handler>> snapshot;
        snapshot.reserve(_handlers.size());
        for (const auto& entry : _handlers) snapshot.push_back(entry.handler);
        for (const auto& handler : snapshot) {
            try {
                (*handler)(args...);
            } catch (const std::exception& e) {
                Kinet::Debug::LogException(e);
            }
        }
    }

private:
    struct Entry {
        const void* target;
        std::string operation;
        std::shared_ptr<Handler> handler;
    };
    std::vector<Entry> _handlers;
};
