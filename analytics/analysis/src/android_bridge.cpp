/*
 * Reads the app version, device id and install times from the Java side and keeps a small stored
 * record of ids. The client id comes from that record when it has one; otherwise Java is asked and
 * the answer is stored. The record is opened on first use, changed in memory and saved in the
 * background, where a failed save is only logged. The version code used to recognise new users is
 * cached for the whole process.
 */
#include "analytics/analysis/android_bridge.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "analytics/analysis/campaign_storage.h"
#include "kinet/console.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/java_side.h"
#include "persistence/archive/archives.h"

namespace Kordane::Analysis {
namespace {

using Kinet::Java::JavaClass;

// -1 means not asked yet. CurrentVersionCode returns it as it is until IsNewUser has filled the
// cache.
std::atomic<std::int32_t> g_currentVersionCode{-1};

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

namespace Utils {

std::int32_t AndroidCallBridge::GetAndroidVersionCode() {
    return JavaClass(Kinet::Sdk::kAppVersionClass).CallStatic<std::int32_t>("getAppVersionCode");
}

std::optional<std::string> AndroidCallBridge::GetAndroidClientId() {
    auto id = JavaClass(Kinet::Sdk::kDeviceIdClass).CallStatic<std::string>("getDeviceId");
    // A blank id is reported as none, which also keeps GetClientId from storing it.
    if (blank(id)) return std::nullopt;
    return id;
}

std::int64_t AndroidCallBridge::GetFirstInstallTime() {
    return JavaClass(Kinet::Sdk::kAppPackageHelperClass).CallStatic<std::int64_t>("getFirstInstallTime");
}

std::int64_t AndroidCallBridge::GetLastUpdateTime() {
    return JavaClass(Kinet::Sdk::kAppPackageHelperClass).CallStatic<std::int64_t>("getLastUpdateTime");
}

std::pair<std::int64_t, std::int64_t> AndroidCallBridge::GetAndroidMetaTime(bool retrieveFirst) {
    // When the first install time is not wanted, 0 takes its place and one Java call is saved.
    const std::int64_t first = retrieveFirst ? GetFirstInstallTime() : 0;
    return {first, GetLastUpdateTime()};
}

// A user is new while the version first installed is still the running one: 12 against 12 is true,
// and after an update to 13 it is false.
bool AndroidCallBridge::IsNewUser(std::int32_t firstInstallVersionCode) {
    if (g_currentVersionCode.load() == -1) g_currentVersionCode.store(GetAndroidVersionCode());
    return firstInstallVersionCode == g_currentVersionCode.load();
}

std::int32_t AndroidCallBridge::CurrentVersionCode() { return g_currentVersionCode.load(); }
void AndroidCallBridge::ResetForTests() { g_currentVersionCode.store(-1); }

std::int32_t ApplicationExtension::GetAppVersionCode() { return AndroidCallBridge::GetAndroidVersionCode(); }

std::optional<std::string> ApplicationExtension::GetClientDirectly() {
    return AndroidCallBridge::GetAndroidClientId();
}

std::optional<std::string> ApplicationExtension::GetClientId() {
    std::string stored = Service::CampaignStorage::GetClientId();
    if (!stored.empty()) return stored;
    auto direct = GetClientDirectly();
    // Only a real id is stored. When there is none, the next call asks the Java side again.
    if (direct) Service::CampaignStorage::SetClientId(*direct);
    return direct;
}

}  // namespace Utils

namespace Service {

// The keys must stay the same as those in from_json, or saved values would read back as empty.
void to_json(nlohmann::json& j, const CampaignStore& s) {
    j = nlohmann::json{{"clientId", s.clientId},
                               {"facebook", s.facebook},
                               {"firebase", s.firebase},
                               {"adjust", s.adjust},
                               {"appsFlyer", s.appsFlyer}};
}

void from_json(const nlohmann::json& j, CampaignStore& s) {
    // A field that is absent or not a string becomes empty instead of throwing, so a partial
    // record still loads.
    const auto text = [&j](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    s.clientId = text("clientId");
    s.facebook = text("facebook");
    s.firebase = text("firebase");
    s.adjust = text("adjust");
    s.appsFlyer = text("appsFlyer");
}

namespace {
// The pointer is taken by value so that the coroutine itself keeps the archive alive until the
// save ends.
Kinet::FireAndForget saveInBackground(std::shared_ptr<Terravel::Archive::IJsonArchive<CampaignStore>> store) {
    try {
        co_await store->Save();
    } catch (const std::exception& e) {
        Kinet::Debug::LogError(std::string("CampaignStorage: save failed: ") + e.what());
    }
}

std::shared_ptr<Terravel::Archive::IJsonArchive<CampaignStore>>& slot() {
    static std::shared_ptr<Terravel::Archive::IJsonArchive<CampaignStore>> store;
    return store;
}
}  // namespace

std::shared_ptr<Terravel::Archive::IJsonArchive<CampaignStore>> CampaignStorage::Store() {
    auto& store = slot();
    if (!store) {
        store = Terravel::Archive::Archives::GetJsonArchive<CampaignStore>(kArchiveName);
        // A new archive gets an empty record at once, because the callers dereference MemoryValue
        // without checking it.
        if (!store->MemoryValue()) store->SetValue(CampaignStore{});
    }
    return store;
}

std::string CampaignStorage::GetClientId() { return Store()->MemoryValue()->clientId; }

void CampaignStorage::SetClientId(const std::string& clientId) {
    // An empty id stands for none stored, so it must not replace an existing one.
    if (clientId.empty()) return;
    auto store = Store();
    store->MemoryValue()->clientId = clientId;
    // The new id is already visible in memory; the caller does not wait for the write.
    saveInBackground(store);
}

// Drops only the held archive pointer, so the next Store call asks for the archive again.
void CampaignStorage::ResetForTests() { slot().reset(); }

}  // namespace Service
}  // namespace Kordane::Analysis
