#pragma once
// A generic pool of reusable objects, as the engine's: items are made by a creation
// function, handed out last-returned-first, and kept idle up to a maximum; an item returned
// beyond that goes to the destroy hook. Main-thread use (not locked).
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Kinet {

template <typename T>
class ObjectPool {
public:
    using Create = std::function<T()>;
    using Action = std::function<void(T&)>;

    // defaultCapacity only reserves room; maxSize (at least 1) bounds the idle items.
    // collectionCheck refuses an item returned while it is already idle (needs T == T).
    explicit ObjectPool(Create create, Action onGet = {}, Action onRelease = {}, Action onDestroy = {},
                        bool collectionCheck = true, std::size_t defaultCapacity = 10, std::size_t maxSize = 10000)
        : create_(std::move(create)),
          onGet_(std::move(onGet)),
          onRelease_(std::move(onRelease)),
          onDestroy_(std::move(onDestroy)),
          collectionCheck_(collectionCheck),
          maxSize_(maxSize) {
        if (!create_) throw std::invalid_argument("ObjectPool needs a creation function");
        if (maxSize_ == 0) throw std::invalid_argument("ObjectPool maximum size must be greater than 0");
        idle_.reserve(std::min(defaultCapacity, maxSize_));
    }

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Takes the most recently returned idle item, or makes a new one; then the get hook.
    T Get() {
        T item = [&] {
            if (idle_.empty()) {
                T made = create_();
                ++countAll_;
                return made;
            }
            T last = std::move(idle_.back());
            idle_.pop_back();
            return last;
        }();
        if (onGet_) onGet_(item);
        return item;
    }

    // The release hook, then keeps the item idle, or destroys it when maxSize items are idle.
    void Release(T item) {
        if constexpr (std::equality_comparable<T>) {
            if (collectionCheck_ && std::find(idle_.begin(), idle_.end(), item) != idle_.end()) {
                throw std::logic_error("Trying to release an object that has already been released to the pool.");
            }
        }
        if (onRelease_) onRelease_(item);
        if (idle_.size() < maxSize_) {
            idle_.push_back(std::move(item));
        } else {
            --countAll_;
            if (onDestroy_) onDestroy_(item);
        }
    }

    // Destroys every idle item. Items handed out stay counted as active.
    void Clear() {
        std::vector<T> idle;
        idle.swap(idle_);
        countAll_ -= idle.size();
        if (onDestroy_) {
            for (auto& item : idle) onDestroy_(item);
        }
    }
    void Dispose() { Clear(); }

    std::size_t CountAll() const { return countAll_; }
    std::size_t CountInactive() const { return idle_.size(); }
    std::size_t CountActive() const { return countAll_ - idle_.size(); }
    std::size_t MaxSize() const { return maxSize_; }

private:
    Create create_;
    Action onGet_, onRelease_, onDestroy_;
    bool collectionCheck_;
    std::size_t maxSize_;
    std::size_t countAll_ = 0;
    std::vector<T> idle_;
};

}  // namespace Kinet
