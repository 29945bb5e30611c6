/*
 * Provides the app's own Java classes as bridge methods backed by the simulation settings and a
 * little stored state. Package times come from a JSON file in the persistent data folder, loaded
 * on first need and rewritten when the version code changes. Topic changes are handed to the Java
 * thread, while the remote notification id is read and written directly; both sit behind one
 * mutex. DefineAppJavaSide registers the classes, and the functions before it give native code
 * access to the same state.
 */
#include "kinet/sdk/java_side.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/json.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"

namespace Kinet::Sdk {
namespace {

using Java::Args;
using Java::Bridge;
using Java::JavaProxy;
using Java::Value;

// A version code from the settings wins over the application's own. loadPackageTimes uses the same
// function, so changing the setting between runs looks like an app update.
std::int32_t versionCode() {
    const auto& java = SimConfig::Current().java;
    return java.version_code ? *java.version_code : Application::versionCode();
}

// Empty until the first request, then kept so the file is not read again until a reset.
struct PackageState {
    std::mutex mutex;
    std::optional<PackageTimes> times;
};

PackageState& packageState() {
    static PackageState s;
    return s;
}

// The messaging topics and the notification manager's remote id. Topics change on the
// Java thread; the id is asked for from the main thread.
struct NotificationState {
    std::mutex mutex;
    std::vector<std::string> topics;
    std::string lastRemoteId;
};

NotificationState& notificationState() {
    static NotificationState s;
    return s;
}

// Throws in the calling thread, before any work is queued, when the first argument is missing or
// not a string. An empty string passes here and is dropped later in changeTopic.
std::string topicArgument(const Args& args, const char* method) {
    const auto* topic = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
    if (topic == nullptr) throw Java::JavaException(std::string("java.lang.IllegalArgumentException: ") + method);
    return *topic;
}

void changeTopic(std::string topic, bool subscribe) {
    Bridge::RunOnJavaThread([topic = std::move(topic), subscribe] {
        if (topic.empty()) return;  // the messaging service refuses an empty topic name
        auto& s = notificationState();
        std::lock_guard lock(s.mutex);
        // The search makes both changes repeatable: subscribing twice keeps one entry, and
        // unsubscribing from an unknown topic does nothing.
        const auto it = std::find(s.topics.begin(), s.topics.end(), topic);
        if (subscribe && it == s.topics.end()) s.topics.push_back(topic);
        if (!subscribe && it != s.topics.end()) s.topics.erase(it);
    });
}

// Returns the times and brings the file up to date. For a file with version 10, first install 100
// and last update 200, running version 10 returns 100 and 200 and writes nothing. Running version
// 11 at time 900 returns 100 and 900 and saves them.
PackageTimes loadPackageTimes() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(Application::PersistentDataPath()) / "Sdk";
    const std::string path = (folder / "package.json").string();
    const std::int32_t code = versionCode();
    const std::int64_t now = Time::UtcNowMs();
    PackageTimes times{now, now};
    // Assume a write is needed. Only a file that was read completely and has the current version
    // clears this, so a missing, damaged or older file is written anew.
    bool changed = true;
    if (FileSystem::FileExists(path)) {
        try {
            const auto doc = Json::Parse(FileSystem::ReadAllText(path, 64 * 1024));
            times.firstInstallTime = doc.at("first_install_time").get<std::int64_t>();
            times.lastUpdateTime = doc.at("last_update_time").get<std::int64_t>();
            if (doc.at("version_code").get<std::int32_t>() == code) {
                changed = false;
            } else {
                times.lastUpdateTime = now;  // an update since the last run
            }
        } catch (const std::exception& e) {
            Debug::LogError("Sdk: " + path + " is damaged (" + std::string(e.what()) +
                            "); kept as package.json.corrupt, the package times start again.");
            try {
                // A failed move is ignored on purpose, since the write below replaces the damaged
                // file anyway.
                FileSystem::Move(path, path + ".corrupt", true);
            } catch (const std::exception&) {
            }
            // The parse may have failed after one of the times was already filled in, so both are
            // set back to now.
            times = PackageTimes{now, now};
        }
    }
    if (changed) {
        try {
            FileSystem::CreateDirectories(folder.string());
            const nlohmann::json doc = {{"version_code", code},
                                        {"first_install_time", times.firstInstallTime},
                                        {"last_update_time", times.lastUpdateTime}};
            FileSystem::WriteAllTextAtomic(path, doc.dump());
        } catch (const std::exception& e) {
            // A failed write does not stop the caller: the times are still returned and cached for
            // this run, but the next run will not find them.
            Debug::LogError("Sdk: cannot write " + path + ": " + e.what());
        }
    }
    return times;
}

// A network change reported from the Java thread at its time.
void scheduleChange(std::shared_ptr<JavaProxy> observer, const SimConfig::NetworkChange& change) {
    // at_ms counts from the start of the unscaled clock, not from registration. A change at 5000
    // ms with the clock at 2 s waits 3 s, and one whose time has passed is sent with no delay.
    const double delay = static_cast<double>(change.at_ms) / 1000.0 - Time::unscaledTimeAsDouble();
    Host::AddTimer(delay > 0 ? delay : 0.0, true, [observer, text = change.text] {
        JavaProxy::InvokeFromJava(observer, "OnNetworkChanged", {text});
    });
}

}  // namespace

PackageTimes StoredPackageTimes() {
    auto& s = packageState();
    // Held during the load too, so two threads asking at the same time cause one read of the file
    // and get the same times.
    std::lock_guard lock(s.mutex);
    if (!s.times) s.times = loadPackageTimes();
    return *s.times;
}

// Forgets the cached times but leaves the file, so the next request loads from disk. The two
// mutexes are taken one after the other and are never held together here.
void ResetJavaSideForTests() {
    {
        auto& s = packageState();
        std::lock_guard lock(s.mutex);
        s.times.reset();
    }
    auto& n = notificationState();
    std::lock_guard lock(n.mutex);
    n.topics.clear();
    n.lastRemoteId.clear();
}

void SetLaunchRemoteNotificationId(std::string id) {
    auto& s = notificationState();
    std::lock_guard lock(s.mutex);
    s.lastRemoteId = std::move(id);
}

std::vector<std::string> SubscribedTopics() {
    // Lets topic changes already handed to the Java thread finish, so the list includes them. It
    // has to come before the lock: those changes take the same mutex, and waiting while holding it
    // could deadlock.
    Bridge::WaitForJavaThread();
    auto& s = notificationState();
    std::lock_guard lock(s.mutex);
    return s.topics;
}

std::int32_t HostUtcOffsetHours() {
    // At the host clock's instant, so a run with --utc-start sees that date's offset.
    const std::time_t now = static_cast<std::time_t>(Time::UtcNowMs() / 1000);
    std::tm local{};
    // If the local time cannot be determined, the offset is reported as zero.
    if (localtime_r(&now, &local) == nullptr) return 0;
    // Integer division drops part hours towards zero: 19800 seconds (5:30 ahead) gives 5, and
    // -12600 seconds (3:30 behind) gives -3.
    return static_cast<std::int32_t>(local.tm_gmtoff / 3600);
}

void DefineAppJavaSide() {
    Bridge::Define(kNetworkMonitorClass).Static("Register", [](const Args& args) -> Value {
        const auto* observer = args.empty() ? nullptr : std::get_if<std::shared_ptr<JavaProxy>>(&args[0]);
        if (observer == nullptr || !*observer) {
            throw Java::JavaException("java.lang.NullPointerException: Register needs an observer");
        }
        const auto& java = SimConfig::Current().java;
        // The observer first hears the current network state, and only then are the later changes
        // scheduled. Each scheduled change keeps its own reference to the observer.
        JavaProxy::InvokeFromJava(*observer, "OnNetworkChanged", {java.network});
        for (const auto& change : java.network_changes) scheduleChange(*observer, change);
        return {};
    });
    Bridge::Define(kAppVersionClass).Static("getAppVersionCode", [](const Args&) -> Value {
        return versionCode();
    });
    Bridge::Define(kDeviceIdClass).Static("getDeviceId", [](const Args&) -> Value {
        return SimConfig::Current().java.device_id;
    });
    Bridge::Define(kAppPackageHelperClass)
        .Static("getFirstInstallTime",
                [](const Args&) -> Value {
                    const auto& java = SimConfig::Current().java;
                    // A time from the settings is returned without touching the package file; the
                    // stored times are loaded only when it is unset.
                    return java.first_install_time ? *java.first_install_time
                                                   : StoredPackageTimes().firstInstallTime;
                })
        .Static("getLastUpdateTime", [](const Args&) -> Value {
            const auto& java = SimConfig::Current().java;
            return java.last_update_time ? *java.last_update_time : StoredPackageTimes().lastUpdateTime;
        });
    DefineReferrerJavaSide();
    Bridge::Define(kMessagingTopicUtilClass)
        .Static("subscribeAsync",
                [](const Args& args) -> Value {
                    changeTopic(topicArgument(args, "subscribeAsync"), true);
                    return {};
                })
        .Static("unsubscribeAsync",
                [](const Args& args) -> Value {
                    changeTopic(topicArgument(args, "unsubscribeAsync"), false);
                    return {};
                })
        .Static("GetTimeZoneOffset", [](const Args&) -> Value { return HostUtcOffsetHours(); });
    Bridge::Define(kNotificationManagerClass)
        .Static("getLastRemoteNotificationId",
                [](const Args&) -> Value {
                    auto& s = notificationState();
                    std::lock_guard lock(s.mutex);
                    return s.lastRemoteId;
                })
        .Static("clearLastRemoteNotificationId",
                [](const Args&) -> Value {
                    auto& s = notificationState();
                    std::lock_guard lock(s.mutex);
                    s.lastRemoteId.clear();
                    return {};
                })
        .Static("cancelAllDisplayedNotifications", [](const Args&) -> Value { return {}; });
}

}  // namespace Kinet::Sdk
