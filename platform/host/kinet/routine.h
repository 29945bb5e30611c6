#pragma once
// Engine routines: lazy generator coroutines hosted on a component and advanced by
// the frame loop. A routine `co_yield`s what it waits for:
//   co_yield nullptr;                       next frame
//   co_yield WaitForSeconds(1.5f);          scaled seconds
//   co_yield WaitForSecondsRealtime(1.5f);  real seconds, ignoring the time scale
//   co_yield WaitUntil([&] { return ready; });   (also WaitWhile, any CustomYieldInstruction)
//   co_yield WaitForEndOfFrame();           the end-of-frame step of this frame
//   co_yield OtherRoutine();                runs the nested routine to its end
//   co_yield handle;                        a RoutineHandle: waits for that running routine
//   co_yield asyncOperation;                a std::shared_ptr<AsyncOperation>: waits until done
//   co_yield 42;                            any other value: next frame; it becomes Current()
// A routine's result is its last yielded value (Current() once it has ended).
#include <any>
#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "kinet/cancellation.h"

namespace Kinet {

class YieldInstruction {
public:
    virtual ~YieldInstruction() = default;
};

// A wait the routine runner checks once per frame until KeepWaiting() is false.
class CustomYieldInstruction : public YieldInstruction {
public:
    virtual bool KeepWaiting() = 0;
};

class WaitForSeconds final : public YieldInstruction {
public:
    explicit WaitForSeconds(float seconds) : seconds(seconds) {}
    float seconds;
};

class WaitForSecondsRealtime final : public YieldInstruction {
public:
    explicit WaitForSecondsRealtime(float seconds) : seconds(seconds) {}
    float seconds;
};

class WaitForEndOfFrame final : public YieldInstruction {};

// Waits until the predicate holds. Yielded in a routine, or awaited in a task
// (`co_await WaitUntil(pred)`, see async.h): checked at once, then once per frame.
class WaitUntil : public CustomYieldInstruction {
public:
    explicit WaitUntil(std::function<bool()> predicate, CancellationToken token = {})
        : predicate_(std::move(predicate)), token_(std::move(token)) {}
    bool KeepWaiting() override { return !predicate_(); }
    const std::function<bool()>& Predicate() const { return predicate_; }
    const CancellationToken& Token() const { return token_; }

private:
    std::function<bool()> predicate_;
    CancellationToken token_;
};

// Waits while the predicate holds.
class WaitWhile : public CustomYieldInstruction {
public:
    explicit WaitWhile(std::function<bool()> predicate, CancellationToken token = {})
        : predicate_(std::move(predicate)), token_(std::move(token)) {}
    bool KeepWaiting() override { return predicate_(); }
    const std::function<bool()>& Predicate() const { return predicate_; }
    const CancellationToken& Token() const { return token_; }

private:
    std::function<bool()> predicate_;
    CancellationToken token_;
};

class Routine;
class RoutineHandle;

namespace detail {
class RoutineRun;
struct RoutineFrame;

// What a routine's last step yielded.
struct RoutineYield {
    enum class Kind { NextFrame, Value, Instruction, Nested, Handle };
    Kind kind = Kind::NextFrame;
    std::shared_ptr<YieldInstruction> instruction;
    std::shared_ptr<RoutineFrame> nested;
    std::shared_ptr<RoutineRun> handle;
};

template <typename V>
concept PlainYieldValue =
    !std::is_same_v<std::decay_t<V>, std::nullptr_t> &&
    !std::is_base_of_v<YieldInstruction, std::decay_t<V>> &&
    !std::is_same_v<std::decay_t<V>, Routine> && !std::is_same_v<std::decay_t<V>, RoutineHandle>;

template <typename P>
struct IsInstructionPtr : std::false_type {};
template <typename I>
struct IsInstructionPtr<std::shared_ptr<I>> : std::is_base_of<YieldInstruction, I> {};
}  // namespace detail

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;

    bool IsValid() const { return frame_ != nullptr; }
    // True once the body has run to its end (or failed).
    bool IsDone() const;
    // The last yielded value (empty for `nullptr`; an instruction is held as
    // std::shared_ptr<YieldInstruction>).
    const std::any& Current() const;
    // Runs the body to its next yield; false once it has ended. A failure of the body is rethrown.
    bool MoveNext();
    const detail::RoutineYield& CurrentYield() const;

    const std::shared_ptr<detail::RoutineFrame>& Frame() const { return frame_; }
    explicit Routine(std::shared_ptr<detail::RoutineFrame> frame) : frame_(std::move(frame)) {}

private:
    std::shared_ptr<detail::RoutineFrame> frame_;
};

// A started routine; empty when the start was refused.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<detail::RoutineRun> run) : run_(std::move(run)) {}
    bool IsValid() const { return run_ != nullptr; }
    // Started and neither finished nor stopped.
    bool IsRunning() const;
    bool operator==(const RoutineHandle& other) const { return run_ == other.run_; }
    const std::shared_ptr<detail::RoutineRun>& Run() const { return run_; }

private:
    std::shared_ptr<detail::RoutineRun> run_;
};

struct Routine::promise_type {
    detail::RoutineYield yielded;
    std::any current;
    std::exception_ptr failure;
    bool done = false;

    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
        done = true;
        return {};
    }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { failure = std::current_exception(); }

    std::suspend_always yield_value(std::nullptr_t) {
        yielded = {};
        current.reset();
        return {};
    }
    template <typename I>
    requires std::is_base_of_v<YieldInstruction, std::decay_t<I>> std::suspend_always yield_value(
        I&& instruction) {
        return YieldInstructionPtr(std::make_shared<std::decay_t<I>>(std::forward<I>(instruction)));
    }
    template <typename I>
    requires detail::IsInstructionPtr<std::decay_t<I>>::value std::suspend_always yield_value(
        I&& instruction) {
        return YieldInstructionPtr(std::shared_ptr<YieldInstruction>(std::forward<I>(instruction)));
    }
    std::suspend_always yield_value(Routine nested);
    std::suspend_always yield_value(RoutineHandle running);
    template <typename V>
    requires(detail::PlainYieldValue<V> &&
             !detail::IsInstructionPtr<std::decay_t<V>>::value) std::suspend_always
        yield_value(V&& value) {
        yielded = {};
        yielded.kind = detail::RoutineYield::Kind::Value;
        current = std::any(std::decay_t<V>(std::forward<V>(value)));
        return {};
    }

private:
    std::suspend_always YieldInstructionPtr(std::shared_ptr<YieldInstruction> instruction);
};

namespace detail {
// Owns a routine's coroutine frame; the frame is freed with the last Routine that refers to it.
struct RoutineFrame {
    explicit RoutineFrame(Routine::Handle h) : handle(h) {}
    RoutineFrame(const RoutineFrame&) = delete;
    RoutineFrame& operator=(const RoutineFrame&) = delete;
    ~RoutineFrame() {
        if (handle) handle.destroy();
    }
    Routine::Handle handle;
    bool running = false;  // inside MoveNext (guards against re-entry)
};
}  // namespace detail

}  // namespace Kinet
