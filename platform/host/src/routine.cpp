/*
 * Runs C++ coroutines as cooperative routines owned by components. A yield records its value in
 * the promise and suspends; Engine::StepRoutine resumes the top routine of a run's stack through
 * MoveNext, reads that record and turns it into a wait kept on the run. Engine::RunRoutines polls
 * those waits, in an ordinary pass and an end-of-frame pass, and steps the runs that are ready.
 * Stopping a run sets its finished flag, which handles and waiting runs see at once, while its
 * place in the engine's list is given up at the end of a pass.
 */
#include "kinet/routine.h"

#include <stdexcept>

#include "engine.h"
#include "kinet/console.h"

namespace Kinet {

Routine Routine::promise_type::get_return_object() {
    return Routine(std::make_shared<detail::RoutineFrame>(Handle::from_promise(*this)));
}

std::suspend_always Routine::promise_type::yield_value(Routine nested) {
    yielded = {};
    yielded.kind = detail::RoutineYield::Kind::Nested;
    // The frame must be taken before nested is moved into current on the next line.
    yielded.nested = nested.Frame();
    current = std::any(std::move(nested));
    return {};
}

std::suspend_always Routine::promise_type::yield_value(RoutineHandle running) {
    yielded = {};
    yielded.kind = detail::RoutineYield::Kind::Handle;
    yielded.handle = running.Run();
    current = std::any(std::move(running));
    return {};
}

std::suspend_always Routine::promise_type::YieldInstructionPtr(
    std::shared_ptr<YieldInstruction> instruction) {
    yielded = {};
    yielded.kind = detail::RoutineYield::Kind::Instruction;
    yielded.instruction = instruction;
    current = std::any(std::move(instruction));
    return {};
}

bool Routine::IsDone() const { return !frame_ || frame_->handle.promise().done; }

// The reference points into the promise, so the routine's next yield changes what it refers to. An
// empty routine yields a shared empty value.
const std::any& Routine::Current() const {
    static const std::any empty;
    return frame_ ? frame_->handle.promise().current : empty;
}

const detail::RoutineYield& Routine::CurrentYield() const {
    static const detail::RoutineYield none;
    return frame_ ? frame_->handle.promise().yielded : none;
}

bool Routine::MoveNext() {
    if (!frame_) return false;
    auto& promise = frame_->handle.promise();
    // Resuming a coroutine that has run to its end is undefined behaviour, so a finished routine
    // is answered here.
    if (promise.done) return false;
    if (frame_->running) throw std::logic_error("A routine cannot advance itself.");
    frame_->running = true;
    frame_->handle.resume();
    frame_->running = false;
    if (promise.failure) {
        // Cleared before the rethrow, so a later call does not throw the same exception again.
        auto failure = promise.failure;
        promise.failure = nullptr;
        std::rethrow_exception(failure);
    }
    return !promise.done;
}

bool RoutineHandle::IsRunning() const { return run_ && !run_->finished; }

// ---------------------------------------------------------------- runner

RoutineHandle Component::StartRoutine(Routine routine) {
    if (!routine.IsValid()) return {};
    if (IsDestroyed() || gameObject_ == nullptr || !gameObject_->ActiveInHierarchy()) {
        Debug::LogError("Routine couldn't be started because the game object '" + Name() +
                        "' is inactive!");
        return {};
    }
    auto run = std::make_shared<detail::RoutineRun>();
    run->owner = this;
    run->stack.push_back(std::move(routine));
    auto& engine = detail::Engine::Get();
    // Listed before its first step, so that a stop call made from inside that step finds the run.
    engine.routines.push_back(run);
    // The body runs up to its first real wait before StartRoutine returns, so the returned handle
    // may already be finished.
    engine.StepRoutine(run);
    return RoutineHandle(run);
}

void Component::StopRoutine(const RoutineHandle& handle) {
    // Only the component that started the run can stop it. The run stays in the list, since
    // RunRoutines may be walking it by index right now.
    if (handle.Run() && handle.Run()->owner == this) handle.Run()->finished = true;
}

// Matches on the frame of the outermost routine, so copies sharing that frame count as the same
// one. A routine that is merely nested inside a run is not found this way.
void Component::StopRoutine(const Routine& routine) {
    for (auto& run : detail::Engine::Get().routines) {
        if (run->owner == this && !run->stack.empty() &&
            run->stack.front().Frame() == routine.Frame())
            run->finished = true;
    }
}

void Component::StopAllRoutines() { detail::Engine::Get().StopRoutines(this); }

namespace detail {

void Engine::StopRoutines(Component* owner) {
    for (auto& run : routines) {
        if (run->owner == owner) run->finished = true;
    }
}

void Engine::StepRoutine(const std::shared_ptr<RoutineRun>& run) {
    using Kind = RoutineYield::Kind;
    using Wait = RoutineRun::Wait;
    // While a step is under way the wait is None, which RunRoutines never treats as ready.
    run->wait = Wait::None;
    run->instruction.reset();
    run->awaited.reset();
    // Bounded so that a routine whose waits are always already over cannot hang the frame.
    for (int guard = 0; guard < 100000; ++guard) {
        if (run->finished) return;
        Routine& top = run->stack.back();
        bool more = false;
        try {
            more = top.MoveNext();
        } catch (...) {
            // An exception ends the whole run: with a nested routine on top, its parent is dropped
            // too and gets no chance to catch it.
            LogFailure(std::current_exception());
            run->finished = true;
            return;
        }
        if (run->finished) return;  // stopped from inside its own step
        if (!more) {
            run->stack.pop_back();
            if (run->stack.empty()) {
                run->finished = true;
                return;
            }
            continue;  // the parent goes on at once
        }
        const RoutineYield& yielded = top.CurrentYield();
        // Ties a next-frame wait to this frame: a yield in frame 10 is ready from frame 11,
        // however many passes frame 10 still makes.
        run->waitFrame = clock.frameCount;
        switch (yielded.kind) {
            case Kind::NextFrame:
            case Kind::Value:
                run->wait = Wait::NextFrame;
                return;
            case Kind::Nested:
                // Growing the stack can move its elements and leave top dangling, so the loop
                // fetches it again. The yielded record lives in the coroutine's promise and is not
                // moved.
                run->stack.emplace_back(yielded.nested);
                continue;
            case Kind::Handle:
                if (!yielded.handle || yielded.handle->finished) continue;
                run->awaited = yielded.handle;
                run->wait = Wait::Handle;
                return;
            case Kind::Instruction:
                break;
        }
        auto& instruction = yielded.instruction;
        if (auto* seconds = dynamic_cast<WaitForSeconds*>(instruction.get())) {
            // Times are in microseconds: at clock.scaled 2000000, a wait of 0.5 seconds gives
            // until 2500000. A wait of 0 still suspends until RunRoutines next looks at it.
            run->until = clock.scaled +
                         static_cast<std::int64_t>(static_cast<double>(seconds->seconds) * 1e6);
            run->wait = Wait::ScaledUntil;
        } else if (auto* realtime = dynamic_cast<WaitForSecondsRealtime*>(instruction.get())) {
            run->until = clock.RealNow() +
                         static_cast<std::int64_t>(static_cast<double>(realtime->seconds) * 1e6);
            run->wait = Wait::RealtimeUntil;
        } else if (dynamic_cast<WaitForEndOfFrame*>(instruction.get())) {
            run->wait = Wait::EndOfFrame;
        } else if (auto* operation = dynamic_cast<AsyncOperation*>(instruction.get())) {
            if (operation->IsDone()) continue;
            run->wait = Wait::Operation;
        } else if (auto* custom = dynamic_cast<CustomYieldInstruction*>(instruction.get())) {
            bool keepWaiting = false;
            try {
                keepWaiting = custom->KeepWaiting();
            } catch (...) {
                LogFailure(std::current_exception());
                run->finished = true;
                return;
            }
            if (!keepWaiting) continue;
            run->wait = Wait::Custom;
        } else {
            // An instruction of another type waits one frame. So does a null one, because
            // dynamic_cast on a null pointer gives null in each test above.
            run->wait = Wait::NextFrame;
        }
        // Keeps the instruction alive while RunRoutines polls it. The wait kind chosen above also
        // records its type, which is what makes the static_casts there valid.
        run->instruction = instruction;
        return;
    }
    Debug::LogError("A routine yielded too many finished waits in one frame and was stopped");
    run->finished = true;
}

void Engine::RunRoutines(bool endOfFrame) {
    using Wait = RoutineRun::Wait;
    // Routines started during this pass lie beyond count and are left for the next one;
    // StartRoutine has already given them their first step.
    std::size_t count = routines.size();
    for (std::size_t i = 0; i < count && i < routines.size(); ++i) {
        // Held by the list until the erase below; a reference is taken only to step it, as
        // a step may start routines and move the list.
        RoutineRun* run = routines[i].get();
        if (run->finished) continue;
        if (run->owner->IsDestroyed()) {
            run->finished = true;
            continue;
        }
        bool ready = false;
        if (endOfFrame) {
            ready = run->wait == Wait::EndOfFrame;
        } else {
            switch (run->wait) {
                case Wait::None:
                case Wait::EndOfFrame:
                    break;
                case Wait::NextFrame:
                    ready = run->waitFrame < clock.frameCount;
                    break;
                case Wait::ScaledUntil:
                    ready = clock.scaled >= run->until;
                    break;
                case Wait::RealtimeUntil:
                    ready = clock.RealNow() >= run->until;
                    break;
                case Wait::Handle:
                    // A stopped run counts as finished as well, so waiting on it does not hang.
                    ready = run->awaited->finished;
                    break;
                case Wait::Operation:
                    ready = static_cast<AsyncOperation*>(run->instruction.get())->IsDone();
                    break;
                case Wait::Custom:
                    try {
                        ready = !static_cast<CustomYieldInstruction*>(run->instruction.get())
                                     ->KeepWaiting();
                    } catch (...) {
                        LogFailure(std::current_exception());
                        run->finished = true;
                    }
                    break;
            }
        }
        if (ready) {
            const std::shared_ptr<RoutineRun> keep = routines[i];
            StepRoutine(keep);
        }
    }
    std::erase_if(routines, [](const std::shared_ptr<RoutineRun>& run) { return run->finished; });
}

}  // namespace detail
}  // namespace Kinet
