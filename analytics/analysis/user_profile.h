#pragma once
// The per-install user profile: when the app was first opened and installed, under which
// version, on how many distinct UTC days it ran and which version ran before the latest
// update. Loaded, brought up to date and saved first thing in the analytics package's
// start-up; the start-up user properties come from it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kinet/task.h"

namespace Terravel::Archive {
template <typename T>
class IJsonArchive;
}

namespace Kordane::Analysis {
class ICondition;
}

namespace Kordane::Analysis::ICE {

struct UserProfile {
    std::int32_t activeDays = -1;
    std::int64_t lastActiveDays = -1;  // days since 1970-01-01 of the last counted day
    std::int64_t firstOpenTime = 0;    // Unix milliseconds
    std::string firstInstallVersion;
    std::int32_t firstInstallVersionCode = -1;
    std::int32_t lastInstallVersionCode = -1;
    std::optional<std::string> lastInstallVersionName;
    std::int64_t firstInstallTime = 0;  // Android package time, milliseconds
    std::optional<std::string> currentVersion;
    std::int32_t currentVersionCode = 0;

    // The profile a first start makes (the archive holds none).
    static UserProfile Default();

    std::string ToString() const;
    bool IsNewUser() const;
    bool operator==(const UserProfile&) const = default;

    // The new-user test on the analytics package's committed profile (false without one).
    static bool IsNewInstallUser();
    static std::int32_t GetFirstInstallVersionCode();
};

// Members that are missing read as their defaults; a member of the wrong kind is an error.
void to_json(nlohmann::json& j, const UserProfile& p);
void from_json(const nlohmann::json& j, UserProfile& p);

class DateTimes {
public:
    // Whole days from 1970-01-01 to the current UTC calendar date.
    static std::int64_t GetNowDays();
    // The same for a Unix millisecond instant (floor, so instants before 1970 count back).
    static std::int64_t DaysOf(std::int64_t unixMs);
};

class ProfileEditor {
public:
    static constexpr const char* kArchiveName = "analysis_user_profile";
    // The engine preference that marks the player as old (1).
    static constexpr const char* kKeyUser = "keyUser";

    // The profile archive; none before Initialize.
    static std::shared_ptr<Terravel::Archive::IJsonArchive<UserProfile>> Preference();

    // Opens the archive, brings the profile up to date and saves it when it changed. Main
    // thread; a failed load or save fails the task.
    static Kinet::Task<void> Initialize();

    // A copy of the committed profile; none before Initialize.
    static std::optional<UserProfile> GetProfile();

    // True while the first-start version is still installed and "keyUser" is not set; a
    // version-code change sets "keyUser" (and saves the preference store) for good.
    static bool IsNewUser(const UserProfile& profile);

    static std::int64_t GetFirstInstallTime();
    static std::int64_t GetLastUpdateTime();

    // The start-up steps on a working copy; true when something changed.
    static bool Update(UserProfile& profile, std::int64_t nowMs, std::int64_t todayDays,
                       const std::string& versionName, std::int32_t versionCode,
                       std::int64_t firstInstallTime);

    static void ResetForTests();
};

class IncidentalCoreEventClient {
public:
    // Sets "activedays", "lib_first_open_timestamp" and "installDays" through the package.
    static void StartAnalysis(ICondition& analysis);
    // Whole days from firstOpenTime to now (0 when now is earlier).
    static std::int64_t InstallDays(std::int64_t firstOpenTime, std::int64_t nowMs);
};

}  // namespace Kordane::Analysis::ICE
