#pragma once
// Frame-loop awaits for Task coroutines. Each resumes on the main thread, in the frame
// loop step named below; awaited off the main thread, the wait is registered through a
// post and still resumes on the main thread. A cancelled token resumes the awaiter with
// OperationCanceledException at the next check.
//   co_await NextFrame();                 the routine step of the next frame
//   co_await Delay(500);                  the timer step of the first frame whose scaled time
//                                         has advanced 500 ms (Delay(500, true): unscaled)
//   co_await WaitUntil(pred);             at once when pred holds, else the routine step of the
//                                         first frame in which it holds (checked once per frame)
//   co_await WaitWhile(pred);             likewise, while pred holds
//   co_await EndOfFrame();                the end-of-frame step of this frame
//   co_await SwitchToMainThread();        at once on the main thread, else the next posts drain
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>

#include "kinet/cancellation.h"
#include "kinet/routine.h"

namespace Kinet {

namespace detail {

enum class FrameWaitKind { NextFrame, Predicate, EndOfFrame };

// One suspended awaiter, owned by the host until it resumes it.
struct FrameWait {
    FrameWaitKind kind = FrameWaitKind::NextFrame;
    std::function<bool()> ready;  // Predicate: resume when true
    CancellationToken token;
    std::coroutine_handle<> handle;
    std::exception_ptr* failure =
        nullptr;  // set before resuming on cancellation or a throwing predicate
};

void RegisterFrameWait(FrameWait wait);
// Resumes at the first timer step where the chosen clock has reached now + micros.
void RegisterDelay(std::int64_t micros, bool ignoreTimeScale, CancellationToken token,
                   std::coroutine_handle<> handle, std::exception_ptr* failure);

class FrameAwaiter {
public:
    FrameAwaiter(FrameWaitKind kind, std::function<bool()> ready, CancellationToken token)
        : kind_(kind), ready_(std::move(ready)), token_(std::move(token)) {}

    bool await_ready() {
        if (token_.IsCancellationRequested()) {
            failure_ = std::make_exception_ptr(OperationCanceledException());
            return true;
        }
        return kind_ == FrameWaitKind::Predicate && ready_();
    }
    void await_suspend(std::coroutine_handle<> handle) {
        RegisterFrameWait(
            FrameWait{kind_, std::move(ready_), std::move(token_), handle, &failure_});
    }
    void await_resume() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    FrameWaitKind kind_;
    std::function<bool()> ready_;
    CancellationToken token_;
    std::exception_ptr failure_;
};

class DelayAwaiter {
public:
    DelayAwaiter(std::int64_t micros, bool ignoreTimeScale, CancellationToken token)
        : micros_(micros), ignoreTimeScale_(ignoreTimeScale), token_(std::move(token)) {}

    bool await_ready() {
        if (token_.IsCancellationRequested()) {
            failure_ = std::make_exception_ptr(OperationCanceledException());
            return true;
        }
        return micros_ <= 0;
    }
    void await_suspend(std::coroutine_handle<> handle) {
        RegisterDelay(micros_, ignoreTimeScale_, std::move(token_), handle, &failure_);
    }
    void await_resume() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::int64_t micros_;
    bool ignoreTimeScale_;
    CancellationToken token_;
    std::exception_ptr failure_;
};

struct MainThreadAwaiter {
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

}  // namespace detail

[[nodiscard]] inline detail::FrameAwaiter NextFrame(CancellationToken token = {}) {
    return {detail::FrameWaitKind::NextFrame, nullptr, std::move(token)};
}
[[nodiscard]] inline detail::FrameAwaiter EndOfFrame(CancellationToken token = {}) {
    return {detail::FrameWaitKind::EndOfFrame, nullptr, std::move(token)};
}
// Whole milliseconds on the frame loop's clock; 0 or less continues at once.
[[nodiscard]] inline detail::DelayAwaiter Delay(int milliseconds, bool ignoreTimeScale = false,
                                                CancellationToken token = {}) {
    return {static_cast<std::int64_t>(milliseconds) * 1000, ignoreTimeScale, std::move(token)};
}
[[nodiscard]] inline detail::MainThreadAwaiter SwitchToMainThread() { return {}; }

inline detail::FrameAwaiter operator co_await(const WaitUntil& wait) {
    return {detail::FrameWaitKind::Predicate, wait.Predicate(), wait.Token()};
}
inline detail::FrameAwaiter operator co_await(const WaitWhile& wait) {
    auto predicate = wait.Predicate();
    return {detail::FrameWaitKind::Predicate, [predicate] { return !predicate(); }, wait.Token()};
}

}  // namespace Kinet
