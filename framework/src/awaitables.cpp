/*
 * Bridges engine yield instructions and routines to awaiters. GetVoidAwaiter and the routine
 * overload of GetAwaiter each create an awaiter, start a small wrapper routine on the handler and
 * return the awaiter at once. The wrapper yields the wrapped work and completes the awaiter when
 * it is resumed; both sides share ownership of the awaiter.
 */
#include "framework/awaitables.h"

namespace Async::Dispatcher {

using Terravel::GameServices::detail::StartOnHandler;

Kinet::Routine Instructions::FromCoroutine(std::shared_ptr<CoroutineAwaiter<>> awaiter,
                                           std::shared_ptr<Kinet::YieldInstruction> instruction) {
    co_yield instruction;
    awaiter->NotifyCompleted(nullptr);
}

Kinet::Routine Instructions::FromRequest(std::shared_ptr<CoroutineAwaiter<std::any>> awaiter,
                                         std::shared_ptr<Kinet::YieldInstruction> request,
                                         std::function<std::any()> loadedAsset) {
    co_yield request;
    // loadedAsset is called after the yield, so it reads the result when the wrapper resumes, not
    // when it was built.
    awaiter->NotifyCompleted(nullptr, loadedAsset());
}

Kinet::Routine Instructions::FromIEnumerator(std::shared_ptr<CoroutineAwaiter<std::any>> awaiter,
                                             Kinet::Routine routine) {
    co_yield routine;
    // Read after the yield: the awaiter gets what Current() holds at that point.
    awaiter->NotifyCompleted(nullptr, routine.Current());
}

std::shared_ptr<CoroutineAwaiter<>> CoroutineExtensions::GetAwaiter(Kinet::WaitUntil instruction) {
    return GetVoidAwaiter(std::make_shared<Kinet::WaitUntil>(std::move(instruction)));
}

std::shared_ptr<CoroutineAwaiter<>> CoroutineExtensions::GetVoidAwaiter(
    std::shared_ptr<Kinet::YieldInstruction> instruction) {
    auto awaiter = std::make_shared<CoroutineAwaiter<>>();
    StartOnHandler(Instructions::FromCoroutine(awaiter, std::move(instruction)));
    return awaiter;
}

std::shared_ptr<CoroutineAwaiter<std::any>> CoroutineExtensions::GetAwaiter(Kinet::Routine routine) {
    auto awaiter = std::make_shared<CoroutineAwaiter<std::any>>();
    StartOnHandler(Instructions::FromIEnumerator(awaiter, std::move(routine)));
    return awaiter;
}

}  // namespace Async::Dispatcher
