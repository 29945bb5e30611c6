#pragma once
// Cooperative cancellation: a source cancels, tokens observe. Callbacks registered
// on a token run on the cancelling thread, once; a callback registered after
// cancellation runs at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Kinet {

// Thrown into an awaiting coroutine when what it waits for is cancelled.
class OperationCanceledException : public std::runtime_error {
public:
    OperationCanceledException() : std::runtime_error("The operation was canceled.") {}
    explicit OperationCanceledException(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {
class CancellationState {
public:
    bool IsCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    std::uint64_t Register(std::function<void()> callback) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                std::uint64_t id = nextId_++;
                callbacks_.emplace_back(id, std::move(callback));
                return id;
            }
        }
        callback();
        return 0;
    }
    void Unregister(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
            if (it->first == id) {
                callbacks_.erase(it);
                return;
            }
        }
    }
    void Cancel();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks_;
};
}  // namespace detail

class CancellationToken {
public:
    CancellationToken() = default;  // never cancelled
    static CancellationToken None() { return {}; }

    bool CanBeCanceled() const { return state_ != nullptr; }
    bool IsCancellationRequested() const { return state_ && state_->IsCancelled(); }
    void ThrowIfCancellationRequested() const {
        if (IsCancellationRequested()) throw OperationCanceledException();
    }
    // Returns an id for Unregister (0 when the callback ran at once or the token cannot cancel).
    std::uint64_t Register(std::function<void()> callback) const {
        return state_ ? state_->Register(std::move(callback)) : 0;
    }
    void Unregister(std::uint64_t id) const {
        if (state_ && id != 0) state_->Unregister(id);
    }

private:
    friend class CancellationTokenSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : state_(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> state_;
};

class CancellationTokenSource {
public:
    CancellationTokenSource() : state_(std::make_shared<detail::CancellationState>()) {}
    CancellationToken Token() const { return CancellationToken(state_); }
    bool IsCancellationRequested() const { return state_->IsCancelled(); }
    void Cancel() { state_->Cancel(); }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace Kinet
