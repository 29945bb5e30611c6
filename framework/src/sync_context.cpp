/*
 * Records one thread and its synchronisation context, then uses them to bring work to that thread.
 * Install has to run there first, since Post and WaitForKinetThread throw while no context is
 * recorded. For an engine wait, GetVoidAwaiter starts a routine on the handler component; the
 * routine yields the instruction, then completes the awaiter, whose continuation travels back
 * through Post.
 */
#include "framework/sync_context.h"

#include "framework/testing.h"

namespace Terravel::GameServices {
namespace {

// Written once by Install, then only read.
struct Recorded {
    std::mutex installMutex;
    // -1 means nothing is recorded, and Install tests this value to decide whether it still has
    // work to do.
    std::atomic<int> threadId{-1};
    std::atomic<Kinet::SynchronizationContext*> context{nullptr};
};

Recorded& recorded() {
    static Recorded* r = new Recorded();
    return *r;
}

Kinet::SynchronizationContext* RequireContext(const char* operation) {
    auto* context = recorded().context.load(std::memory_order_acquire);
    if (context == nullptr) {
        // With nothing recorded every thread would look like the main one.
        throw std::logic_error(std::string("KinetSyncContext.") + operation +
                               " needs the main-thread context: Install has not run on a thread that has one.");
    }
    return context;
}

}  // namespace

void KinetSyncContext::Install() {
    auto& r = recorded();
    std::lock_guard lock(r.installMutex);
    if (r.threadId.load() != -1) return;
    // Stored before the id, so a thread that reads the new id with acquire order also sees the
    // context.
    r.context.store(Kinet::SynchronizationContext::Current(), std::memory_order_release);
    r.threadId.store(Kinet::CurrentThreadId(), std::memory_order_release);
}

bool KinetSyncContext::IsKinetThread() {
    int id = recorded().threadId.load(std::memory_order_acquire);
    return id != -1 && id == Kinet::CurrentThreadId();
}

Kinet::SynchronizationContext* KinetSyncContext::Context() { return recorded().context.load(std::memory_order_acquire); }

// Leaves the thread id alone, so IsKinetThread still answers for the thread Install recorded. A
// null context makes Post throw again.
void KinetSyncContext::SetContext(Kinet::SynchronizationContext* context) {
    recorded().context.store(context, std::memory_order_release);
}

void KinetSyncContext::Post(std::function<void()> action) {
    auto* context = RequireContext("Post");
    if (Kinet::SynchronizationContext::Current() != context) {
        // An empty action would do nothing there either.
        if (action) context->Post(std::move(action));
        return;
    }
    // Runs before Post returns, so an exception from the action reaches the caller directly.
    if (action) action();
}

KinetContextAwaiter KinetSyncContext::WaitForKinetThread() {
    return KinetContextAwaiter(RequireContext("WaitForKinetThread"));
}

void KinetSyncContext::CheckKinetContext() {
    auto* context = Context();
    // The null test matters: without it, a thread with no context would pass before Install, as
    // null equals null.
    if (context == nullptr || Kinet::SynchronizationContext::Current() != context) {
        throw std::runtime_error("Current Execute Not On Kinet Thread!");
    }
}

void KinetContextAwaiter::OnCompleted(std::function<void()> continuation) const {
    // Always posts, even from the right context; await_ready has already let that case continue
    // without suspending.
    context_->Post(std::move(continuation));
}

KinetHandlerContext::Token KinetHandlerContext::SubscribeStart(std::function<void()> handler) {
    std::lock_guard lock(startMutex_);
    // 0 can serve as the refusal because tokens start at 1.
    if (isStarted_) return 0;
    Token token = nextToken_++;
    startHandlers_.emplace_back(token, std::move(handler));
    return token;
}

// Returns false for an unknown token and also once Start has taken the handlers, which then still
// run.
bool KinetHandlerContext::UnsubscribeStart(Token token) {
    std::lock_guard lock(startMutex_);
    for (auto it = startHandlers_.begin(); it != startHandlers_.end(); ++it) {
        if (it->first == token) {
            startHandlers_.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t KinetHandlerContext::StartSubscriberCount() const {
    std::lock_guard lock(startMutex_);
    return startHandlers_.size();
}

bool KinetHandlerContext::IsStarted() const {
    std::lock_guard lock(startMutex_);
    return isStarted_;
}

// Changes the flag only; waiting handlers are not run.
void KinetHandlerContext::SetIsStarted(bool started) {
    std::lock_guard lock(startMutex_);
    isStarted_ = started;
}

void KinetHandlerContext::Start() {
    std::vector<std::pair<Token, std::function<void()>>> handlers;
    {
        // Setting the flag and taking the handlers in one step: a handler subscribed
        // later is refused rather than lost.
        std::lock_guard lock(startMutex_);
        isStarted_ = true;
        handlers.swap(startHandlers_);
    }
    // Run outside the lock, so a handler may call SubscribeStart or UnsubscribeStart without
    // deadlocking.
    for (auto& [token, handler] : handlers) {
        if (handler) handler();
    }
}

namespace detail {

void StartOnHandler(Kinet::Routine routine) {
    if (KinetSyncContext::IsKinetThread()) {
        KinetHandlerContext::Instance().StartRoutine(std::move(routine));
        return;
    }
    // Instance() may create the component, so it is called inside the action, on the recorded
    // context, and not on the calling thread.
    KinetSyncContext::Post([routine = std::move(routine)] { KinetHandlerContext::Instance().StartRoutine(routine); });
}

}  // namespace detail

std::shared_ptr<WaitUntilAWaiter> WaitUntilExtension::GetAwaiter(Kinet::WaitUntil instruction) {
    return GetVoidAwaiter(std::make_shared<Kinet::WaitUntil>(std::move(instruction)));
}

std::shared_ptr<WaitUntilAWaiter> WaitUntilExtension::GetVoidAwaiter(
    std::shared_ptr<Kinet::YieldInstruction> instruction) {
    auto awaiter = std::make_shared<WaitUntilAWaiter>();
    detail::StartOnHandler(FromCoroutine(awaiter, std::move(instruction)));
    return awaiter;
}

// Both pointers are taken by value so the coroutine frame keeps the objects alive across the
// yield, even if the caller drops its awaiter.
Kinet::Routine WaitUntilExtension::FromCoroutine(std::shared_ptr<WaitUntilAWaiter> awaiter,
                                                 std::shared_ptr<Kinet::YieldInstruction> instruction) {
    co_yield instruction;
    // A null failure means GetResult returns normally instead of rethrowing.
    awaiter->NotifyCompleted(nullptr);
}

namespace Testing {
void UninstallKinetSyncContext() {
    auto& r = recorded();
    std::lock_guard lock(r.installMutex);
    // Back to -1, so the next Install records afresh.
    r.threadId.store(-1);
    r.context.store(nullptr);
}
}  // namespace Testing

}  // namespace Terravel::GameServices
