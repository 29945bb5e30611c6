/*
 * Answers configuration queries by key and hands out the result of one fetch per service. Starting
 * the module builds both services, and an enabled one registers itself under its source; a query
 * first checks the module's status, then picks the service, with ForceUseLocalValue sending it to
 * Debug. DebugService fills its values and completes its fetch during initialization.
 * FirebaseService registers at once but waits for the first frame and the Firebase gate before it
 * sets defaults, fetches and activates, so its local texts answer until the SDK has defaults. Its
 * coroutines hold it weakly and lock it again after a wait.
 */
#include "analytics/remoteconfig/remote_config.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/remoteconfig/services.h"
#include "framework/manifest.h"
#include "kinet/format.h"
#include "kinet/numbers.h"
#include "kinet/sdk/remote_config.h"

namespace Kordane::RemoteConfig {

namespace Sdk = Kinet::Sdk::Firebase;

const char* ToString(RemoteSource source) {
    return source == RemoteSource::Debug ? "Debug" : source == RemoteSource::Firebase ? "Firebase" : "Unknown";
}

const char* ToString(ValueSource source) {
    switch (source) {
        case ValueSource::None: return "None";
        case ValueSource::Local: return "Local";
        case ValueSource::Remote: return "Remote";
    }
    // Reached only by a number outside the enum; it reads as None, whereas an unlisted
    // RemoteSource reads as Unknown.
    return "None";
}

double Model::ConfigValue::DoubleValue() const {
    // Numbers::ParseDouble reads the whole text, invariant culture: "1,5", "2x" and "" are no numbers.
    const auto parsed = Kinet::Numbers::ParseDouble(StringValue());
    // The empty value reads as "" and so throws here too: a missing key gives no number rather
    // than 0.
    if (!parsed) throw std::invalid_argument("Input string was not in a correct format.");
    return *parsed;
}

std::string LocalValueText(const Setting::ConfigValue& value) {
    switch (value.ValueType) {
        case Setting::ValueType::String: return value.LocalValueString;
        case Setting::ValueType::Long: return Kinet::Numbers::ToString(value.LocalValueLong);
        case Setting::ValueType::Double: return Kinet::Numbers::ToString(value.LocalValueDouble);
        case Setting::ValueType::Bool: return value.LocalValueBool ? "True" : "False";
    }
    throw std::invalid_argument("ValueType");
}

std::string InvariantDateTime(std::int64_t utcMs) {
    // Division truncates toward zero, so a negative remainder takes one second off to round down:
    // -500 ms gives 0 - 1 = -1, which prints as 12/31/1969 23:59:59 and not as the epoch itself.
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000 - (utcMs % 1000 < 0 ? 1 : 0));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[80];  // room for any int in every field
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::string InvariantTimeSpan(std::int64_t milliseconds) {
    const bool negative = milliseconds < 0;
    // The sign is kept apart and printed first, so the divisions below work on a magnitude.
    std::uint64_t ms = negative ? static_cast<std::uint64_t>(-milliseconds) : static_cast<std::uint64_t>(milliseconds);
    // For 108000500 ms, days is 1 and 21600500 ms remain, which print as "1.06:00:00" and then
    // ".5000000".
    const auto days = ms / 86400000;
    ms %= 86400000;
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%s", negative ? "-" : "");
    if (days > 0) n += std::snprintf(buffer + n, sizeof buffer - n, "%llu.", static_cast<unsigned long long>(days));
    n += std::snprintf(buffer + n, sizeof buffer - n, "%02llu:%02llu:%02llu",
                       static_cast<unsigned long long>(ms / 3600000), static_cast<unsigned long long>(ms / 60000 % 60),
                       static_cast<unsigned long long>(ms / 1000 % 60));
    // The fraction has seven digits: three for the milliseconds and four fixed zeros, so 50 ms
    // gives ".0500000". Whole seconds print no fraction.
    if (ms % 1000 != 0) {
        std::snprintf(buffer + n, sizeof buffer - n, ".%03llu0000", static_cast<unsigned long long>(ms % 1000));
    }
    return buffer;
}

namespace Module {

void RemoteConfigModule::OnInit() {
    {
        // The lock ends with this block because Register, which the services call while they
        // initialize, takes the same non-recursive mutex; holding it through Init would deadlock.
        std::lock_guard lock(servicesMutex_);
        RemoteConfigServiceDict.clear();
    }
    owned_.clear();
    auto debug = std::make_shared<Service::DebugService>(*this);
    auto firebase = std::make_shared<Service::FirebaseService>(*this);
    // Both services are owned here even when disabled; the dictionary holds just those that
    // registered.
    owned_ = {debug, firebase};
    debug->Init();
    firebase->Init();
    // Set last, so a query sees Initialized only after the enabled services have registered.
    SetStatus(GS::Status::Initialized);
}

// The line is logged before the insertion, so a second registration that emplace then ignores is
// logged as well.
void RemoteConfigModule::Register(RemoteSource source, std::shared_ptr<IRemoteConfigService> service) {
    if (auto logger = Logger(); logger && GS::Passes(GS::LogLevel::Info, logger->Mask())) {
        logger->Log(Kinet::Format("Register {0}", ToString(source)), GS::LogLevel::Info);
    }
    std::lock_guard lock(servicesMutex_);
    RemoteConfigServiceDict.emplace(source, std::move(service));
}

// Returns a shared copy, so the caller uses the service after the lock is released.
std::shared_ptr<IRemoteConfigService> RemoteConfigModule::ServiceOf(RemoteSource source) const {
    std::lock_guard lock(servicesMutex_);
    const auto it = RemoteConfigServiceDict.find(source);
    return it == RemoteConfigServiceDict.end() ? nullptr : it->second;
}

// ForceUseLocalValue is read on each query and replaces the asked source by Debug. With Debug not
// registered, even a Firebase query then throws, and the message names Debug, the source really
// looked up.
std::shared_ptr<IRemoteConfigService> RemoteConfigModule::Choose(RemoteSource source) const {
    const RemoteSource asked = PackageSettings()->ForceUseLocalValue ? RemoteSource::Debug : source;
    auto service = ServiceOf(asked);
    if (!service) throw SourceNotEnabledError(Kinet::Format("[{0}]{1} 没有启用", "RemoteSource", ToString(asked)));
    return service;
}

// Before initialization the answer is a completed Failure. Afterwards a source without a service
// throws from the call itself, not through the returned task.
Kinet::Task<FetchResult> RemoteConfigModule::GetFetchResultAsync(RemoteSource source) {
    if (CurrentStatus() != GS::Status::Initialized) {
        if (auto logger = Logger()) logger->Log("RemoteConfigModule 尚未初始化成功", GS::LogLevel::Error);
        return Kinet::Task<FetchResult>::FromResult(FetchResult::Failure);
    }
    return Choose(source)->OnGetFetchResultAsync(source);
}

std::shared_ptr<IConfigValue> RemoteConfigModule::GetValue(const std::string& key, RemoteSource source) {
    if (CurrentStatus() != GS::Status::Initialized) {
        if (auto logger = Logger()) logger->Log("RemoteConfigModule 尚未初始化成功", GS::LogLevel::Error);
        return std::make_shared<Model::ConfigValue>();
    }
    return Choose(source)->OnGetConfigValue(key);
}

}  // namespace Module

namespace Service {
namespace {

using Core::Utils::FirebaseUtil;

// Hands the SDK the default in its own type, where LocalValueText would flatten it to text. A new
// ValueType needs a case in both.
Sdk::DefaultValue typedValue(const Setting::ConfigValue& entry) {
    switch (entry.ValueType) {
        case Setting::ValueType::String: return entry.LocalValueString;
        case Setting::ValueType::Long: return entry.LocalValueLong;
        case Setting::ValueType::Double: return entry.LocalValueDouble;
        case Setting::ValueType::Bool: return entry.LocalValueBool;
    }
    throw std::invalid_argument("ValueType");
}

bool logs(const std::shared_ptr<GS::ILogger>& logger, GS::LogLevel level) {
    return logger && GS::Passes(level, logger->Mask());
}

// The defaults are awaited before the fetch begins, and an exception from setting them leaves here
// without starting one. The caller sees both steps as a single task.
Kinet::Task<void> fetchAfter(Kinet::Task<void> setDefaults, std::chrono::milliseconds expiry) {
    co_await setDefaults;
    auto fetch = Sdk::FirebaseRemoteConfig::FetchAsync(expiry);
    co_await fetch;
}

Kinet::FireAndForget fetchOnce(std::weak_ptr<FirebaseService> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    // The service counts as Initialized once the gate has opened, whatever the fetch brings; the
    // fetch result is reported separately.
    self->SetStatus(GS::Status::Initialized);
    const auto settings = self->Module().PackageSettings();
    std::map<std::string, Sdk::DefaultValue> defaults;
    // With a duplicate key the last entry wins, as it does in ConfigDict and locals_, so the three
    // agree.
    for (const auto& entry : settings->ConfigList) defaults.insert_or_assign(entry.Key, typedValue(entry));

    // Both conditions are needed for a zero expiry. Otherwise the setting counts in hours: 6.0 *
    // 3600 * 1000 = 21600000 ms, logged as 06:00:00.
    const bool zeroExpiry = Core::K::IsInnerDebug() && settings->Debug;
    const auto expiry = zeroExpiry ? std::chrono::milliseconds(0)
                                   : std::chrono::milliseconds(static_cast<std::int64_t>(
                                         settings->CacheExpiration * 3600.0 * 1000.0));
    self->Log(Kinet::Format("Fetching CacheExpiration {0}", InvariantTimeSpan(expiry.count())), GS::LogLevel::Debug);
    self->Log("Fetching data...", GS::LogLevel::Info);
    auto setDefaults = Sdk::FirebaseRemoteConfig::SetDefaultsAsync(defaults);
    auto fetch = fetchAfter(std::move(setDefaults), expiry);
    // The strong reference is dropped before the wait, so a pending fetch does not keep the
    // service alive.
    self.reset();
    bool failed = false, canceled = false;
    try {
        co_await fetch;
    } catch (const Kinet::OperationCanceledException&) {
        canceled = true;
    } catch (...) {
        failed = true;
    }
    self = weak.lock();
    if (!self) co_return;
    // The outcome of the await only picks this line; the status in Info decides the result below.
    self->Log(canceled ? "Fetch canceled." : failed ? "Fetch encountered an error." : "Fetch completed successfully!",
              GS::LogLevel::Info);
    const auto info = Sdk::FirebaseRemoteConfig::Info();
    switch (info.LastFetchStatus) {
        case Sdk::FetchStatus::Success: {
            auto activate = Sdk::FirebaseRemoteConfig::ActivateAsync();
            // Released again for the second wait, and locked anew after it.
            self.reset();
            try {
                co_await activate;
            } catch (...) {
                // Success whatever the activation reported.
            }
            self = weak.lock();
            if (!self) co_return;
            self->Log("Remote data loaded and ready (last fetch time " + InvariantDateTime(info.FetchTimeMs) + ").",
                      GS::LogLevel::Info);
            // Tested once up front, so the walk over the SDK's values is skipped when Debug lines
            // are off.
            if (logs(self->Module().Logger(), GS::LogLevel::Debug)) {
                for (const auto& [key, value] : Sdk::FirebaseRemoteConfig::AllValues()) {
                    // Read back through the service, so the logged source is the one a caller
                    // would get.
                    const auto mine = self->OnGetConfigValue(key);
                    self->Log(Kinet::Format("[{0}]{1}:{2}", ToString(mine->Source()), key, value.Data),
                              GS::LogLevel::Debug);
                }
            }
            // Completed only after the activation attempt, so whoever awaits the result queries
            // after it.
            self->CompleteFetch(FetchResult::Success);
            co_return;
        }
        case Sdk::FetchStatus::Failure:
            if (info.LastFetchFailureReason == Sdk::FetchFailureReason::Throttled) {
                self->Log("Fetch throttled until " + InvariantDateTime(info.ThrottledEndTimeMs), GS::LogLevel::Info);
            } else if (info.LastFetchFailureReason == Sdk::FetchFailureReason::Error) {
                self->Log("Fetch failed for unknown reason", GS::LogLevel::Info);
            }
            break;
        case Sdk::FetchStatus::Pending: self->Log("Latest Fetch call still pending.", GS::LogLevel::Info); break;
    }
    // A failed and a still pending fetch both end here, so waiting callers get an answer.
    self->CompleteFetch(FetchResult::Failure);
}

// The gate answers only after the engine's first frame, so it is asked then: a run that
// ends before any frame leaves no check behind. A gate that never answers leaves no
// coroutine waiting on it either: the continuation is a callback held by the gate's task.
Kinet::FireAndForget start(std::weak_ptr<FirebaseService> weak) {
    co_await Terravel::Initializer::InitializerUtils::WaitForMonoFirstStarted();
    // The service may have gone during the wait for the first frame; the gate is then not asked.
    if (weak.expired()) co_return;
    FirebaseUtil::Instance().Initialize().OnCompleted([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The gate's one shared task, completed by now (not captured: it holds this callback).
        const auto gate = FirebaseUtil::Instance().Initialize();
        // Completion without error is tested first, so Result is read only from a task that has
        // one.
        const bool success = gate.IsCompletedSuccessfully() && gate.Result() == GS::InitResult::Success;
        if (!success) {
            self->SetStatus(GS::Status::InitializeFailed);
            // Without this, callers awaiting the fetch would wait forever, as fetchOnce is not
            // run. Values still come from locals_.
            self->CompleteFetch(FetchResult::Failure);
            return;
        }
        fetchOnce(weak);
    });
}

}  // namespace

bool DebugService::Enable() const { return MainModule().PackageSettings()->Debug; }

// Runs to its end without waiting, so the values and the completed Success are in place when it
// returns. The text is logged before the value is moved into ConfigDict.
void DebugService::OnInitializing(Module::RemoteConfigModule& module) {
    module.Register(RemoteSource::Debug, shared_from_this());
    const bool debugLines = logs(module.Logger(), GS::LogLevel::Debug);
    for (const auto& entry : module.PackageSettings()->ConfigList) {
        auto value = std::make_shared<Model::ConfigValue>(LocalValueText(entry), ValueSource::Local);
        if (debugLines) {
            Log(Kinet::Format("[{0}]{1}:{2}", "Local", entry.Key, value->StringValue()), GS::LogLevel::Debug);
        }
        ConfigDict.insert_or_assign(entry.Key, std::move(value));
    }
    SetStatus(GS::Status::Initialized);
    fetchResult_.TrySetResult(FetchResult::Success);
}

Kinet::Task<FetchResult> DebugService::OnGetFetchResultAsync(RemoteSource) { return fetchResult_.GetTask(); }

std::shared_ptr<IConfigValue> DebugService::OnGetConfigValue(const std::string& key) {
    const auto it = ConfigDict.find(key);
    // The source, not the text, tells a missing key from a default that is an empty string.
    if (it == ConfigDict.end()) return std::make_shared<Model::ConfigValue>(std::string(), ValueSource::None);
    return it->second;
}

bool FirebaseService::Enable() const { return MainModule().PackageSettings()->FirebaseEnable; }

void FirebaseService::OnInitializing(Module::RemoteConfigModule& module) {
    module.Register(RemoteSource::Firebase, shared_from_this());
    // Filled before start, since queries can arrive long before the gate answers.
    for (const auto& entry : module.PackageSettings()->ConfigList) locals_.insert_or_assign(entry.Key, LocalValueText(entry));
    start(weak_from_this());
}

Kinet::Task<FetchResult> FirebaseService::OnGetFetchResultAsync(RemoteSource) { return fetchResult_.GetTask(); }

// An SDK value wins, as Remote or Local by its origin. A static value means the SDK knows nothing
// of the key: locals_ is then tried, but only while the SDK has no defaults, and after that the
// key is None.
std::shared_ptr<IConfigValue> FirebaseService::OnGetConfigValue(const std::string& key) {
    const auto value = Sdk::FirebaseRemoteConfig::GetValue(key);
    switch (value.Source) {
        case Sdk::ConfigValueSource::RemoteValue: return std::make_shared<Model::ConfigValue>(value.Data, ValueSource::Remote);
        case Sdk::ConfigValueSource::DefaultValue: return std::make_shared<Model::ConfigValue>(value.Data, ValueSource::Local);
        case Sdk::ConfigValueSource::StaticValue: break;
    }
    // Until the SDK has its defaults (the gate pending or failed), the local defaults answer.
    if (!Sdk::FirebaseRemoteConfig::HasDefaults()) {
        const auto it = locals_.find(key);
        if (it != locals_.end()) return std::make_shared<Model::ConfigValue>(it->second, ValueSource::Local);
    }
    return std::make_shared<Model::ConfigValue>(value.Data, ValueSource::None);
}

}  // namespace Service
}  // namespace Kordane::RemoteConfig
