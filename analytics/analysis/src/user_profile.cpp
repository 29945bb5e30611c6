/*
 * Keeps a profile of the installation in a JSON archive: first open, versions and active days.
 * Initialize opens the archive, publishes it in a shared slot, creates a default profile if none
 * is stored, applies Update and saves only when something changed. Until the slot is filled,
 * GetProfile returns nothing, the static queries answer false or -1, and StartAnalysis sends no
 * properties. New-user status combines the profile with a lasting mark in PlayerPrefs and an
 * answer from Java.
 */
#include "analytics/analysis/user_profile.h"

#include <functional>

#include "analytics/analysis/analysis.h"
#include "analytics/analysis/android_bridge.h"
#include "analytics/core/time_util.h"
#include "framework/game_context.h"
#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "kinet/player_prefs.h"
#include "persistence/archive/archives.h"

namespace Kordane::Analysis::ICE {
namespace {

using Archive = Terravel::Archive::IJsonArchive<UserProfile>;
constexpr std::int64_t kDayMs = 86'400'000;

std::shared_ptr<Archive>& slot() {
    static std::shared_ptr<Archive> archive;
    return archive;
}

template <typename T>
void read(const nlohmann::json& j, const char* key, T& out) {
    // A missing or null key leaves the target untouched, so a profile written without some fields
    // still loads with their initial values.
    if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<T>();
}

template <typename T>
void readOptional(const nlohmann::json& j, const char* key, std::optional<T>& out) {
    auto it = j.find(key);
    // Here null is a value of its own and clears the target, matching how to_json writes an empty
    // optional.
    if (it == j.end() || it->is_null()) {
        out.reset();
    } else {
        out = it->get<T>();
    }
}

}  // namespace

UserProfile UserProfile::Default() {
    UserProfile p;
    p.firstOpenTime = Core::Utils::TimeUtil::TimeMilliseconds();
    p.firstInstallVersion = Kinet::Application::version();
    // Values of zero or less mean "not known yet" to Update, which fills them on its first run.
    // The "Unknown" version differs from a real one, so that same run moves it into
    // lastInstallVersionName.
    p.firstInstallVersionCode = -1;
    p.lastInstallVersionCode = -1;
    p.currentVersion = "Unknown";
    p.currentVersionCode = 0;
    p.activeDays = -1;
    p.lastActiveDays = -1;
    p.firstInstallTime = 0;
    p.lastInstallVersionName.reset();
    return p;
}

std::string UserProfile::ToString() const {
    return "activeDays: " + std::to_string(activeDays) + ", lastActiveDays: " + std::to_string(lastActiveDays) +
           ", firstOpenTime: " + std::to_string(firstOpenTime) + ", firstInstallVersion: " + firstInstallVersion +
           ", firstInstallVersionCode: " + std::to_string(firstInstallVersionCode) +
           ", firstInstallTime: " + std::to_string(firstInstallTime);
}

bool UserProfile::IsNewUser() const { return ProfileEditor::IsNewUser(*this); }

bool UserProfile::IsNewInstallUser() {
    auto profile = ProfileEditor::GetProfile();
    return profile && profile->IsNewUser();
}

std::int32_t UserProfile::GetFirstInstallVersionCode() {
    auto profile = ProfileEditor::GetProfile();
    return profile ? profile->firstInstallVersionCode : -1;
}

void to_json(nlohmann::json& j, const UserProfile& p) {
    // An empty optional is written as an explicit null, so the key stays in the file and reads
    // back as empty.
    auto optional = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    j = nlohmann::json{{"activeDays", p.activeDays},
                       {"lastActiveDays", p.lastActiveDays},
                       {"firstOpenTime", p.firstOpenTime},
                       {"firstInstallVersion", p.firstInstallVersion},
                       {"firstInstallVersionCode", p.firstInstallVersionCode},
                       {"lastInstallVersionCode", p.lastInstallVersionCode},
                       {"lastInstallVersionName", optional(p.lastInstallVersionName)},
                       {"firstInstallTime", p.firstInstallTime},
                       {"currentVersion", optional(p.currentVersion)},
                       {"currentVersionCode", p.currentVersionCode}};
}

void from_json(const nlohmann::json& j, UserProfile& p) {
    if (!j.is_object()) throw std::invalid_argument("a user profile is a JSON object");
    // Starting from a fresh profile keeps old contents of p from showing through where a key is
    // missing.
    p = UserProfile{};
    read(j, "activeDays", p.activeDays);
    read(j, "lastActiveDays", p.lastActiveDays);
    read(j, "firstOpenTime", p.firstOpenTime);
    read(j, "firstInstallVersion", p.firstInstallVersion);
    read(j, "firstInstallVersionCode", p.firstInstallVersionCode);
    read(j, "lastInstallVersionCode", p.lastInstallVersionCode);
    readOptional(j, "lastInstallVersionName", p.lastInstallVersionName);
    read(j, "firstInstallTime", p.firstInstallTime);
    readOptional(j, "currentVersion", p.currentVersion);
    read(j, "currentVersionCode", p.currentVersionCode);
}

std::int64_t DateTimes::DaysOf(std::int64_t unixMs) {
    // Rounds down, whereas C++ division rounds toward zero. For -1 ms the quotient is 0 with a
    // negative remainder, so the day becomes -1; exactly -86,400,000 ms has no remainder and stays
    // at -1.
    std::int64_t days = unixMs / kDayMs;
    if (unixMs % kDayMs < 0) --days;
    return days;
}

std::int64_t DateTimes::GetNowDays() { return DaysOf(Core::Utils::TimeUtil::TimeMilliseconds()); }

std::shared_ptr<Archive> ProfileEditor::Preference() { return slot(); }

// Brings the profile up to date from the values passed in and returns whether it assigned
// anything, which decides if Initialize saves. The "first" fields are filled only while unset, so
// later runs keep the original values.
bool ProfileEditor::Update(UserProfile& p, std::int64_t nowMs, std::int64_t todayDays,
                           const std::string& versionName, std::int32_t versionCode,
                           std::int64_t firstInstallTime) {
    bool changed = false;
    if (p.firstOpenTime <= 0) {
        p.firstOpenTime = nowMs;
        changed = true;
    }
    if (p.firstInstallVersion.empty()) {
        p.firstInstallVersion = versionName;
        changed = true;
    }
    if (p.firstInstallVersionCode <= 0) {
        p.firstInstallVersionCode = versionCode;
        changed = true;
    }
    if (p.firstInstallTime <= 0) {
        p.firstInstallTime = firstInstallTime;
        changed = true;
    }
    // Only a day after the last counted one counts: a clock set back (or moved to and fro)
    // neither adds a day nor moves the mark back.
    if (p.lastActiveDays <= 0) {
        p.activeDays = 1;
        p.lastActiveDays = todayDays;
        changed = true;
    } else if (todayDays > p.lastActiveDays) {
        // Days without a run are not made up for. With lastActiveDays 20000 and activeDays 3, a
        // run on day 20001 or on day 20005 gives 4, and a run on day 19999 changes nothing.
        p.activeDays += 1;
        p.lastActiveDays = todayDays;
        changed = true;
    }
    // Any difference counts, a downgrade too. Going from "1.2" to "1.3" leaves
    // lastInstallVersionName at "1.2" and currentVersion at "1.3".
    if (p.currentVersion != versionName) {
        p.lastInstallVersionName = p.currentVersion.value_or("Unknown");
        p.currentVersion = versionName;
        changed = true;
    }
    // Compared apart from the name, so a build that keeps its version name but has a new code is
    // still noticed.
    if (versionCode != p.currentVersionCode) {
        p.lastInstallVersionCode = p.currentVersionCode;
        p.currentVersionCode = versionCode;
        changed = true;
    }
    return changed;
}

Kinet::Task<void> ProfileEditor::Initialize() {
    Kinet::Task<std::shared_ptr<Archive>> open =
        Terravel::Archive::Archives::GetArchiveAsync<Archive, UserProfile>(kArchiveName);
    // Must be read before the await, because afterwards the task is complete either way.
    const bool openedAtOnce = open.IsCompleted();
    std::shared_ptr<Archive> archive = co_await open;
    // A load that lands only while the host shuts down (the process ends before any frame
    // ran it) starts no write that nothing would see through.
    if (!openedAtOnce && !Kinet::Host::InFrame()) throw Kinet::OperationCanceledException("The host shut down.");
    // Published before the save below is awaited, so StartAnalysis can read the values in memory
    // while the write is still running.
    slot() = archive;
    // A reference into the archive: the changes below edit the stored value in place, and Save
    // needs no argument.
    auto& working = archive->MemoryValue();
    bool changed = false;
    if (!working) {
        working = UserProfile::Default();
        changed = true;
    }
    const std::int32_t versionCode = Utils::AndroidCallBridge::GetAndroidVersionCode();
    // The Java side is asked for the install time only when the profile lacks it.
    const std::int64_t firstInstallTime =
        working->firstInstallTime > 0 ? working->firstInstallTime : GetFirstInstallTime();
    if (Update(*working, Core::Utils::TimeUtil::TimeMilliseconds(), DateTimes::GetNowDays(),
               Kinet::Application::version(), versionCode, firstInstallTime)) {
        changed = true;
    }
    if (changed) co_await archive->Save();
}

std::optional<UserProfile> ProfileEditor::GetProfile() {
    auto archive = slot();
    if (!archive) return std::nullopt;
    return archive->Value();
}

bool ProfileEditor::IsNewUser(const UserProfile& profile) {
    // Only the answer "not new" is remembered. A user still new is checked again on each call, and
    // the cheap local tests run before Java is asked.
    if (Kinet::PlayerPrefs::GetInt(kKeyUser, 0) == 1) return false;
    // A version mismatch answers without setting the mark, so this test decides afresh each time.
    if (profile.firstInstallVersion != Kinet::Application::version()) return false;
    if (!Utils::AndroidCallBridge::IsNewUser(profile.firstInstallVersionCode)) {
        Kinet::PlayerPrefs::SetInt(kKeyUser, 1);
        // The mark is for good: it must not wait for the next save to survive a crash.
        Kinet::PlayerPrefs::Save();
        return false;
    }
    return true;
}

std::int64_t ProfileEditor::GetFirstInstallTime() { return Utils::AndroidCallBridge::GetFirstInstallTime(); }
std::int64_t ProfileEditor::GetLastUpdateTime() { return Utils::AndroidCallBridge::GetLastUpdateTime(); }

void ProfileEditor::ResetForTests() { slot().reset(); }

// Counts full 24-hour spans since the first open, not calendar days: 36 hours give 1. A clock set
// before the first open gives 0 instead of a negative number.
std::int64_t IncidentalCoreEventClient::InstallDays(std::int64_t firstOpenTime, std::int64_t nowMs) {
    const std::int64_t elapsed = nowMs - firstOpenTime;
    return elapsed > 0 ? elapsed / kDayMs : 0;
}

void IncidentalCoreEventClient::StartAnalysis(ICondition& analysis) {
    auto archive = ProfileEditor::Preference();
    if (!archive || !archive->MemoryValue()) return;
    const UserProfile& p = *archive->MemoryValue();
    // A count of zero or less means that no day has been counted yet, so the property is left out.
    if (p.activeDays > 0) analysis.SetUserProperty("activedays", Kinet::Numbers::ToString(std::int64_t{p.activeDays}));
    analysis.SetUserProperty("lib_first_open_timestamp", Kinet::Numbers::ToString(p.firstOpenTime));
    analysis.SetUserProperty(
        "installDays",
        Kinet::Numbers::ToString(InstallDays(p.firstOpenTime, Core::Utils::TimeUtil::TimeMilliseconds())));
}

}  // namespace Kordane::Analysis::ICE
