/*
 * Chooses the native client factory for the running platform and caches it, together with the
 * command bridge it builds. On top of that it serves device and app facts: the first getter call
 * builds a record through the factory's device mirror, and later calls read that record. The user
 * pseudo id is kept apart from the record, because it comes from stored preferences or an
 * asynchronous source and may arrive later. Two mutexes split this state, and the app one can be
 * held while the factory one is taken, so they must not be nested the other way round.
 */
#include <mutex>

#include "kinet/application.h"
#include "kinet/type_registry.h"
#include "mediation/clients/command_bridge.h"
#include "mediation/clients/editor_ads.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/prefs.h"
#include "mediation/core/trigger_data.h"
#include "mediation/core/utils.h"

namespace Vendrix::Plugins {
namespace {

std::mutex& FactoryMutex() {
    // Allocated and never deleted, as are the other slots here, so they stay usable while static
    // objects are being destroyed at exit.
    static auto* m = new std::mutex();
    return *m;
}
std::shared_ptr<INativeClientFactory>& FactorySlot() {
    static auto* slot = new std::shared_ptr<INativeClientFactory>();
    return *slot;
}
std::shared_ptr<CommandBridge>& CommandsSlot() {
    static auto* slot = new std::shared_ptr<CommandBridge>();
    return *slot;
}

// Without a device mirror the optionals stay empty and the numbers stay 0; appVersionName is
// filled either way.
struct AppRecord {
    std::shared_ptr<IDeviceMirror> mirror;
    std::optional<std::string> deviceVersionName;
    std::int32_t deviceVersionCode = 0;
    std::optional<std::string> deviceBrand;
    std::optional<std::string> deviceModel;
    std::int32_t appVersionCode = 0;
    std::optional<std::string> deviceId;
    std::optional<std::string> adId;
    std::int64_t appFirstInstallTime = 0;
    std::int64_t appLastUpdateTime = 0;
    std::string appVersionName;
};

// Guards the record, the pseudo id and its source.
std::mutex& AppMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::unique_ptr<AppRecord>& AppSlot() {
    static auto* slot = new std::unique_ptr<AppRecord>();
    return *slot;
}
std::string& PseudoId() {
    static auto* id = new std::string();
    return *id;
}
AppInfo::PseudoIdSource& PseudoSource() {
    static auto* source = new AppInfo::PseudoIdSource();
    return *source;
}

// Returns a reference that is used after the lock is released. That works because a published
// record is not modified, only dropped by ResetForTests().
const AppRecord& Record() {
    bool created = false;
    const AppRecord* record = nullptr;
    {
        std::lock_guard lock(AppMutex());
        auto& slot = AppSlot();
        if (!slot) {
            auto r = std::make_unique<AppRecord>();
            r->mirror = NativeClients::Factory()->BuildDeviceMirror();
            r->appVersionName = Kinet::Application::version();
            if (r->mirror) {
                r->deviceVersionName = r->mirror->GetDeviceVName();
                r->deviceVersionCode = r->mirror->GetDeviceVCode();
                r->appVersionCode = r->mirror->GetAppVCode();
                r->deviceBrand = r->mirror->GetDeviceBrand();
                r->deviceModel = r->mirror->GetDeviceModel();
                r->deviceId = r->mirror->GetDeviceID();
                r->adId = r->mirror->GetAdID();
                r->appFirstInstallTime = r->mirror->GetAppFirstInstallTime();
                r->appLastUpdateTime = r->mirror->GetAppLastUpdateTime();
            }
            // Published only once filled in, so an exception from the mirror leaves the slot empty
            // and the next getter tries again.
            slot = std::move(r);
            created = true;
        }
        record = slot.get();
    }
    // Has to wait until the lock is released, because GetUserPseudoId() takes the same
    // non-recursive mutex.
    if (created) AppInfo::GetUserPseudoId();
    return *record;
}

}  // namespace

void NativeClients::RegisterFactories() {
    static std::once_flag once;
    // Factory() calls this with FactoryMutex held, so nothing run directly in this block may call
    // back into Factory() or Commands().
    std::call_once(once, [] {
        Kinet::TypeRegistry::Register<Android::NativeClientFactory, INativeClientFactory>({}, Android::NativeClientFactory::TypeName);
        Kinet::TypeRegistry::Register<Editor::NativeClientFactory, INativeClientFactory>({}, EditorTypeName);
        // The background trigger rule reads the plugin's resume time through the store.
        ::Vendrix::Core::Utils::BackgroundTriggerChecker::SetLastResumeSecondsReader(
            [] { return PluginManagerHelper::GetAppResumedTime(); });
    });
}

// The three editor platforms share one factory name. For IPhonePlayer the name resolves in
// Factory() only if IOSTypeName was registered apart from RegisterFactories().
std::string NativeClients::TypeNameFor(Kinet::RuntimePlatform platform) {
    switch (platform) {
        case Kinet::RuntimePlatform::OSXEditor:
        case Kinet::RuntimePlatform::WindowsEditor:
        case Kinet::RuntimePlatform::LinuxEditor: return EditorTypeName;
        case Kinet::RuntimePlatform::IPhonePlayer: return IOSTypeName;
        case Kinet::RuntimePlatform::Android: return Android::NativeClientFactory::TypeName;
        default: throw std::invalid_argument(std::string("Do not support ") + Kinet::RuntimePlatformName(platform));
    }
}

std::shared_ptr<INativeClientFactory> NativeClients::Factory() {
    std::lock_guard lock(FactoryMutex());
    auto& slot = FactorySlot();
    // A factory placed by SetFactory() is returned here, so this call then neither registers types
    // nor looks at the platform.
    if (slot) return slot;
    RegisterFactories();
    const std::string name = TypeNameFor(Kinet::Application::platform());
    const auto* info = Kinet::TypeRegistry::Find(name);
    // Throwing leaves the slot empty, so a later call repeats the lookup.
    if (!info) throw std::runtime_error("No native client factory registered as " + name);
    slot = info->Create<INativeClientFactory>();
    return slot;
}

void NativeClients::SetFactory(std::shared_ptr<INativeClientFactory> factory) {
    std::lock_guard lock(FactoryMutex());
    FactorySlot() = std::move(factory);
    // The cached bridge was built by the previous factory, so it is dropped and Commands() builds
    // a new one on demand. Setting a null factory makes the next Factory() call choose by platform
    // again. An existing app record is not rebuilt.
    CommandsSlot().reset();
}

std::shared_ptr<CommandBridge> NativeClients::Commands() {
    // Fetched before locking, since Factory() takes the same mutex.
    auto factory = Factory();
    std::lock_guard lock(FactoryMutex());
    auto& slot = CommandsSlot();
    if (!slot) slot = factory->BuildCommandBridge();
    return slot;
}

// Like the getters below, returns a copy from the cached record, so a device value that changes
// after the first call is not picked up.
std::optional<std::string> AppInfo::GetDeviceVersionName() { return Record().deviceVersionName; }
std::int32_t AppInfo::GetDeviceVersionCode() { return Record().deviceVersionCode; }
std::int32_t AppInfo::GetAppVersionCode() { return Record().appVersionCode; }
std::optional<std::string> AppInfo::GetDeviceBrand() { return Record().deviceBrand; }
std::optional<std::string> AppInfo::GetDeviceModel() { return Record().deviceModel; }
std::optional<std::string> AppInfo::GetDeviceId() { return Record().deviceId; }
std::optional<std::string> AppInfo::GetAdID() { return Record().adId; }
std::int64_t AppInfo::GetAppFirstInstallTime() { return Record().appFirstInstallTime; }
std::int64_t AppInfo::GetAppLastUpdateTime() { return Record().appLastUpdateTime; }
std::string AppInfo::GetAppVersionName() { return Record().appVersionName; }

// Can return an empty string: a blank id only starts the lookup, and this call does not wait for a
// fetch to finish.
std::string AppInfo::GetUserPseudoId() {
    std::string id;
    {
        std::lock_guard lock(AppMutex());
        id = PseudoId();
    }
    if (::Vendrix::Core::Utils::Extensions::IsNullOrWhiteSpace(id)) InitUserPseudoId();
    // Locked and read afresh, because InitUserPseudoId() may have filled the id since the first
    // copy.
    std::lock_guard lock(AppMutex());
    return PseudoId();
}

void AppInfo::SetPseudoIdSource(PseudoIdSource source) {
    std::lock_guard lock(AppMutex());
    PseudoSource() = std::move(source);
}

// A stored id wins and the source is not called; only a blank one leads to a fetch. Must be called
// without AppMutex held.
void AppInfo::InitUserPseudoId() {
    const std::string stored = ::Vendrix::Core::Storage::AdPrefs::UserPseudoId();
    if (!::Vendrix::Core::Utils::Extensions::IsNullOrWhiteSpace(stored)) {
        std::lock_guard lock(AppMutex());
        PseudoId() = stored;
        return;
    }
    PseudoIdSource source;
    {
        // Copied out so the source runs unlocked and may itself use AppInfo.
        std::lock_guard lock(AppMutex());
        source = PseudoSource();
    }
    if (!source) return;
    Kinet::Task<std::optional<std::string>> task;
    try {
        task = source();
    } catch (const std::exception& e) {
        ::Vendrix::Core::Utils::L::W(std::string("AppInfo: user pseudo id: ") + e.what());
        return;
    }
    // The callback holds its own copy of the task, as it may run after this function has returned.
    task.OnCompleted([task] {
        // A failed fetch leaves "" and the next read tries again.
        if (!task.IsCompletedSuccessfully()) return;
        const auto id = task.Result();
        if (::Vendrix::Core::Utils::Extensions::IsNullOrWhiteSpace(id)) return;
        {
            // Covers only the in-memory id; saving to preferences happens after the lock is
            // released.
            std::lock_guard lock(AppMutex());
            PseudoId() = *id;
        }
        ::Vendrix::Core::Storage::AdPrefs::UserPseudoId(*id);
    });
}

// Destroys the record that getters read without a lock, so no getter may be running at the same
// time. The id saved in preferences is kept, and the next lookup restores it.
void AppInfo::ResetForTests() {
    std::lock_guard lock(AppMutex());
    AppSlot().reset();
    PseudoId().clear();
    PseudoSource() = nullptr;
}

}  // namespace Vendrix::Plugins
