/*
 * Connects the framework to the engine's frames and load hooks. Update handlers can be added or
 * removed from any thread: each change enters one ordered queue, is posted to the main thread and
 * is applied there to a frame component on the host object. Callers waiting for the first frame
 * share one task, which the started step completes. BindToHost ties start-up to the load hooks:
 * Boost installs the main-thread context and registers settings and packages, and StartApplication
 * begins the automatic initialisation.
 */
#include "framework/manifest.h"

#include <algorithm>

#include "framework/game_context.h"
#include "framework/logger_module.h"
#include "framework/static_registry.h"
#include "framework/sync_context.h"
#include "kinet/thread.h"

namespace Terravel::Initializer {

namespace GS = Terravel::GameServices;

// ---- FrameComponent ----

void FrameComponent::Subscribe(IContext::Token token, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    // Held by shared pointer so that the snapshot in Update keeps a handler alive even if it is
    // unsubscribed while it runs.
    handlers_.emplace_back(token, std::make_shared<std::function<void()>>(std::move(action)));
}

// Returns the number of handlers left, counted under the same lock as the removal. DetachOnMain
// uses a zero to decide that the component can go.
std::size_t FrameComponent::Unsubscribe(IContext::Token token) {
    std::lock_guard lock(mutex_);
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                   [&](const auto& h) { return h.first == token; }),
                    handlers_.end());
    return handlers_.size();
}

std::size_t FrameComponent::GetCurrentObserverCount() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

void FrameComponent::Update() {
    std::vector<std::shared_ptr<std::function<void()>>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const auto& h : handlers_) snapshot.push_back(h.second);
    }
    // Run outside the lock, so a handler may subscribe or unsubscribe here. One removed after the
    // copy was made still runs this time, and one added after it waits for the next update.
    for (const auto& handler : snapshot) (*handler)();
}

// ---- KinetContextImpl ----

IContext& IContext::KinetContext::Instance() {
    static auto* instance = new KinetContextImpl();
    return *instance;
}

IContext::Token KinetContextImpl::AddFirstFrameEvent(std::function<void()> action) {
    if (!action) return 0;
    // Checked and subscribed in one step, so the first frame cannot slip in between.
    Token token = GS::KinetHandlerContext::Instance().SubscribeStart(action);
    // A zero token means nothing was subscribed, so the action runs now on the caller's thread.
    // Passing the zero on makes a later RemoveFirstFrameEvent do nothing.
    if (token == 0) action();
    return token;
}

void KinetContextImpl::RemoveFirstFrameEvent(Token token) {
    if (token != 0 && GS::KinetHandlerContext::Exists())
        GS::KinetHandlerContext::Instance().UnsubscribeStart(token);
}

// The token is returned before the handler is necessarily attached. It can be removed at once all
// the same, since the removal queues up behind the add.
IContext::Token KinetContextImpl::AddUpdateEvent(std::function<void()> action) {
    if (!action) return 0;
    Token token;
    {
        std::lock_guard lock(mutex_);
        token = nextToken_++;
    }
    Enqueue({token, std::move(action)});
    return token;
}

void KinetContextImpl::RemoveUpdateEvent(Token token) {
    if (token == 0) return;
    // An empty action marks a removal in the queue, which is why AddUpdateEvent has to turn empty
    // functions away.
    Enqueue({token, nullptr});
}

void KinetContextImpl::Enqueue(Change change) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(change));
    }
    // One queue for every thread: a remove made on the main thread while an add from
    // another thread is still posted applies that add first, then itself. The context is
    // the process-long instance, never destroyed, so the post may hold it.
    GS::KinetSyncContext::Post([this] { ApplyOnMain(); });
}

// Each change posts one call, but a call drains the whole queue. If three changes are waiting, the
// first call applies all three and the other two find nothing and return.
void KinetContextImpl::ApplyOnMain() {
    for (;;) {
        Change change;
        {
            // The lock covers only the taking of one change. AttachOnMain and DetachOnMain lock
            // the same mutex, so it must be free again before they are called.
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            change = std::move(pending_.front());
            pending_.pop_front();
        }
        if (change.action) {
            AttachOnMain(change.token, std::move(change.action));
        } else {
            DetachOnMain(change.token);
        }
    }
}

void KinetContextImpl::AttachOnMain(Token token, std::function<void()> action) {
    Kinet::GameObject* host = GS::KinetHandlerContext::Instance().gameObject();
    // A component whose destruction is already requested is never reused: it goes at
    // the end of this frame and would take the new handler with it.
    FrameComponent* target = nullptr;
    for (FrameComponent* c : host->GetComponents<FrameComponent>()) {
        if (!c->IsDestroyRequested()) {
            target = c;
            break;
        }
    }
    if (target == nullptr) target = host->AddComponent<FrameComponent>();
    target->Subscribe(token, std::move(action));
    std::lock_guard lock(mutex_);
    // Records which component took the handler, because after a replacement two live tokens can
    // belong to different components.
    attached_[token] = Kinet::Ref<FrameComponent>(target);
}

// A token that is unknown or already removed is ignored. The entry leaves the map before the
// component is touched, and a component that is already gone needs no further work.
void KinetContextImpl::DetachOnMain(Token token) {
    Kinet::Ref<FrameComponent> ref;
    {
        std::lock_guard lock(mutex_);
        auto it = attached_.find(token);
        if (it == attached_.end()) return;
        ref = it->second;
        attached_.erase(it);
    }
    FrameComponent* component = ref.Get();
    if (component == nullptr) return;
    // The last handler takes the component with it. With handlers A and B, removing A leaves 1 and
    // keeps it, and removing B leaves 0 and requests its destruction; a later add then creates a
    // new one.
    if (component->Unsubscribe(token) == 0) Kinet::Object::Destroy(component);
}

// Finds the component that AttachOnMain would reuse, without creating one; the result is null when
// there is none.
FrameComponent* KinetContextImpl::CurrentFrameComponent() const {
    if (!GS::KinetHandlerContext::Exists()) return nullptr;
    for (FrameComponent* c :
         GS::KinetHandlerContext::Instance().gameObject()->GetComponents<FrameComponent>()) {
        if (!c->IsDestroyRequested()) return c;
    }
    return nullptr;
}

Kinet::RoutineHandle KinetContextImpl::StartCoroutine(Kinet::Routine routine) {
    return GS::KinetHandlerContext::Instance().StartRoutine(std::move(routine));
}

void KinetContextImpl::StopCoroutine(const Kinet::RoutineHandle& handle) {
    if (GS::KinetHandlerContext::Exists()) GS::KinetHandlerContext::Instance().StopRoutine(handle);
}

// ---- InitializerUtils ----

namespace {
// State shared by everyone waiting for the first frame, guarded by its mutex. The source in
// pending exists from the first wait until the frame arrives, and a token of 0 means no
// subscription is recorded.
struct FirstFrame {
    std::mutex mutex;
    bool started = false;
    std::optional<Kinet::TaskCompletionSource<bool>> pending;
    IContext::Token token = 0;
};

FirstFrame& firstFrame() {
    static auto* f = new FirstFrame();
    return *f;
}

void onFirstFrame() {
    std::optional<Kinet::TaskCompletionSource<bool>> source;
    {
        auto& f = firstFrame();
        std::lock_guard lock(f.mutex);
        if (f.token != 0) IContext::KinetContext::Instance().RemoveFirstFrameEvent(f.token);
        f.token = 0;
        f.started = true;
        // Moved out under the lock and completed after it, since code that resumes on completion
        // may call IsMonoStarted, which takes the same mutex.
        source.swap(f.pending);
    }
    if (source) source->TrySetResult(true);
}
}  // namespace

bool InitializerUtils::IsMonoStarted() {
    auto& f = firstFrame();
    std::lock_guard lock(f.mutex);
    return f.started;
}

// Gives a finished task once the first frame has passed, and otherwise the one shared task. Only
// the caller that creates the source goes on to subscribe.
Kinet::Task<bool> InitializerUtils::WaitForMonoFirstStarted() {
    Kinet::Task<bool> task;
    {
        auto& f = firstFrame();
        std::lock_guard lock(f.mutex);
        if (f.started) return Kinet::Task<bool>::FromResult(true);
        if (f.pending) return f.pending->GetTask();
        // Created before the lock is released, so a second caller arriving before the subscription
        // shares this source instead of subscribing again.
        f.pending.emplace();
        task = f.pending->GetTask();
    }
    // Outside the lock: after the first frame the started step runs inside this call.
    IContext::Token token = IContext::KinetContext::Instance().AddFirstFrameEvent(onFirstFrame);
    {
        auto& f = firstFrame();
        std::lock_guard lock(f.mutex);
        // The started step may already have run, inside the call above or on another thread.
        // Storing the token then would leave one behind that nothing clears.
        if (!f.started) f.token = token;
    }
    return task;
}

void InitializerUtils::ResetForTests() {
    std::optional<Kinet::TaskCompletionSource<bool>> pending;
    {
        auto& f = firstFrame();
        std::lock_guard lock(f.mutex);
        f.started = false;
        pending.swap(f.pending);
        f.token = 0;
    }
    // Waiters end with a cancellation instead of hanging on a source nobody completes.
    if (pending) pending->TrySetCanceled();
}

}  // namespace Terravel::Initializer

namespace Terravel::GameServices {

// Looks the method up by a name built from the hook, and does nothing if the type, the method or
// its callable is absent. Marked methods are left to the hooks added in BindToHost, as calling
// them here too would run them twice.
void AutoRegistryCompat::CallWithLoadType(Kinet::LoadHook hook) {
    if (!StaticTypes::HasClass(AutoRegistryType)) return;
    const std::string method = std::string("InitializedWhen") + Kinet::LoadHookName(hook);
    auto entry = StaticTypes::FindMethod(AutoRegistryType, method);
    // A method with the engine's mark is the engine's to call.
    if (!entry || entry->loadHookMark || !entry->invoke) return;
    entry->invoke();
}

void Manifest::RegisterSettings() {
    auto inject = StaticTypes::FindMethod(kInjectionsClass, "Inject");
    if (inject && inject->invoke) inject->invoke();
}

void Manifest::RegisterPackages() {
    // Added before the sorted list is read, so the logger module is created in this same pass
    // along with the other packages.
    PackageInjectors::Register(
        {"LoggerModule", 0,
         [] { return std::shared_ptr<IPackageAPI>(std::make_shared<IO::LoggerModule>()); }});
    for (const auto& entry : PackageInjectors::Sorted())
        GameContext::RegisterPackage(entry.create());
}

// The order matters: the main-thread context comes first so that later steps can post to it, and
// settings are registered before the packages that may read them.
void Manifest::Boost() {
    KinetSyncContext::Install();
    GameContext::Boost();
    RegisterSettings();
    RegisterPackages();
    AutoRegistryCompat::CallWithLoadType(Kinet::LoadHook::AfterAssembliesLoaded);
}

void Launcher::StartApplication() {
    GameContext::InitializeAutomatically();
    AutoRegistryCompat::CallWithLoadType(Kinet::LoadHook::BeforeSplashScreen);
}

void Manifest::BindToHost() {
    using Kinet::Host;
    using Kinet::LoadHook;
    auto marked = [](LoadHook hook) {
        return [hook] {
            // Looked up when the hook fires and not when it is bound, so methods registered in
            // between are included.
            for (const auto& method : StaticTypes::MarkedMethods(hook)) {
                if (method.invoke) method.invoke();
            }
        };
    };
    // The framework's own step is added ahead of the marked methods for the same hook, so that
    // they can find settings and packages registered. This relies on the host keeping the order of
    // adding.
    Host::AddLoadHook(LoadHook::AfterAssembliesLoaded, &Manifest::Boost);
    Host::AddLoadHook(LoadHook::AfterAssembliesLoaded, marked(LoadHook::AfterAssembliesLoaded));
    Host::AddLoadHook(LoadHook::BeforeSplashScreen, &Launcher::StartApplication);
    Host::AddLoadHook(LoadHook::BeforeSplashScreen, marked(LoadHook::BeforeSplashScreen));
    Host::AddLoadHook(LoadHook::BeforeSceneLoad, marked(LoadHook::BeforeSceneLoad));
    Host::AddLoadHook(LoadHook::AfterSceneLoad, marked(LoadHook::AfterSceneLoad));
}

}  // namespace Terravel::GameServices
