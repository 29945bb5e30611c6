/*
 * Checks the stored user profile: active days, install days, version history and whether the
 * player counts as new. The first tests call ProfileEditor, IncidentalCoreEventClient and
 * UserProfile on plain values. The ProfileStarts tests start the whole package several times on
 * one data folder and compare the saved file with the user properties sent to firebase. There a
 * start is StartAs, which sets version and time, followed by Started, which runs the module.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "road_fixture.h"

namespace {

using namespace Kordane::Analysis;
using ICE::IncidentalCoreEventClient;
using ICE::ProfileEditor;
using ICE::UserProfile;
using RoadTesting::Road;

// 24 * 60 * 60 * 1000 ms. Dividing kT0 by it gives exactly 20454, so kT0 is the first millisecond
// of day kD0.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kT0 = 1767225600000;  // 2026-01-01, day 20454
constexpr std::int64_t kD0 = 20454;

// The state before the first Update. "Unknown" is what that update then moves into
// lastInstallVersionName.
UserProfile fresh() {
    UserProfile p;
    p.firstOpenTime = kT0;
    p.firstInstallVersion = "A";
    p.currentVersion = "Unknown";
    return p;
}

// One start: its day, whether the profile changed, and its active days afterwards.
struct Start {
    std::int64_t day;
    bool changed;
    std::int32_t activeDays;
    // A day number counted from 1970, in spite of the name, and not a count of days.
    std::int64_t lastActiveDays;
};

void applyStarts(const char* what, const std::vector<Start>& starts) {
    UserProfile p = fresh();
    // One profile is carried through all the starts, so each row depends on those before it. The
    // time passed to Update is derived from the day, which keeps the two in step: day kD0 + 3
    // gives kT0 + 3 * kDay.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto& s = starts[i];
        const bool changed = ProfileEditor::Update(p, kT0 + (s.day - kD0) * kDay, s.day, "A", 10, kT0 - 5);
        EXPECT_EQ(changed, s.changed) << what << " start " << i;
        EXPECT_EQ(p.activeDays, s.activeDays) << what << " start " << i;
        EXPECT_EQ(p.lastActiveDays, s.lastActiveDays) << what << " start " << i;
    }
}

TEST(ProfileEditor, ActiveDaysCountOnlyDaysAfterTheLastCountedOne) {
    applyStarts("first, then the same day", {{kD0, true, 1, kD0}, {kD0, false, 1, kD0}});
    applyStarts("days d and d+3", {{kD0, true, 1, kD0}, {kD0 + 3, true, 2, kD0 + 3}});
    // A day counts only if it is later than the last counted one. Going back to kD0 - 1 changes
    // nothing, and kD0 + 1 then makes two. A mere test for a different day would let a clock moved
    // to and fro add days without end.
    applyStarts("the clock set back", {{kD0, true, 1, kD0}, {kD0 - 1, false, 1, kD0}, {kD0 + 1, true, 2, kD0 + 1}});
    applyStarts("to and fro",
                {{kD0, true, 1, kD0}, {kD0 - 5, false, 1, kD0}, {kD0, false, 1, kD0}, {kD0 - 5, false, 1, kD0}});
}

TEST(ProfileEditor, AFirstStartAndAnUpdateFromAToB) {
    UserProfile p = fresh();
    ASSERT_TRUE(ProfileEditor::Update(p, kT0, kD0, "A", 10, kT0 - 5));
    EXPECT_EQ(p.firstInstallVersionCode, 10);
    EXPECT_EQ(p.firstInstallTime, kT0 - 5);
    // On a version change the current name and code move to the lastInstall pair before the new
    // ones are stored: first "Unknown" and 0, then "A" and 10 once B arrives.
    EXPECT_EQ(p.lastInstallVersionName, "Unknown");
    EXPECT_EQ(p.lastInstallVersionCode, 0);
    EXPECT_EQ(p.currentVersion, "A");
    EXPECT_EQ(p.currentVersionCode, 10);
    // The 0 given as install time must not replace the stored kT0 - 5, for the firstInstall values
    // are set on the first start and then kept.
    ASSERT_TRUE(ProfileEditor::Update(p, kT0 + kDay, kD0 + 1, "B", 11, 0));
    EXPECT_EQ(p.lastInstallVersionName, "A");
    EXPECT_EQ(p.lastInstallVersionCode, 10);
    EXPECT_EQ(p.currentVersion, "B");
    EXPECT_EQ(p.currentVersionCode, 11);
    EXPECT_EQ(p.firstInstallVersion, "A");
    EXPECT_EQ(p.firstInstallVersionCode, 10);
    EXPECT_EQ(p.firstInstallTime, kT0 - 5);
}

TEST(IncidentalCoreEventClient, InstallDaysAreWholeDaysAndNeverNegative) {
    EXPECT_EQ(IncidentalCoreEventClient::InstallDays(kT0, kT0), 0);
    EXPECT_EQ(IncidentalCoreEventClient::InstallDays(kT0, kT0 + kDay - 1), 0);
    EXPECT_EQ(IncidentalCoreEventClient::InstallDays(kT0, kT0 + 12 * kDay + 5), 12);
    EXPECT_EQ(IncidentalCoreEventClient::InstallDays(kT0 + 3 * kDay, kT0), 0);  // first open in the future
    EXPECT_EQ(ICE::DateTimes::DaysOf(kT0), kD0);
    // Rounds down, also before 1970. Plain integer division in C++ cuts toward zero and would give
    // day 0 for -1.
    EXPECT_EQ(ICE::DateTimes::DaysOf(-1), -1);
}

TEST(UserProfile, MissingMembersReadAsDefaultsAndTheTextForm) {
    const auto p = nlohmann::json::parse(R"({"activeDays":3,"firstOpenTime":5})").get<UserProfile>();
    EXPECT_EQ(p.activeDays, 3);
    EXPECT_EQ(p.lastActiveDays, -1);
    EXPECT_FALSE(p.lastInstallVersionName.has_value());
    // Writing and reading back must give an equal profile, even with lastInstallVersionName unset.
    EXPECT_EQ(nlohmann::json(p).get<UserProfile>(), p);
    // A missing member falls back to its default, but one of the wrong type is an error: the text
    // "3" is not taken for a number.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"activeDays":"3"})").get<UserProfile>(), nlohmann::json::exception);
    EXPECT_EQ(p.ToString(),
              "activeDays: 3, lastActiveDays: -1, firstOpenTime: 5, firstInstallVersion: , "
              "firstInstallVersionCode: -1, firstInstallTime: 0");
}

// Starts of the package on one data folder, under the version each start names.
class ProfileStarts : public Road {
protected:
    void Configure() override { Kinet::Application::SetVersion(version_, code_); }
    // The version lives in Application and not in the fixture, so it is reset here to keep it from
    // reaching other tests.
    void TearDown() override {
        Road::TearDown();
        Kinet::Application::ResetProfile();
    }
    void StartAs(std::int64_t startMs, std::string version, int code) {
        // Set before Restart, because Configure reads both members to announce the version of the
        // next start.
        version_ = std::move(version);
        code_ = code;
        Restart(startMs);
    }
    // Reads the file and not the module's memory, so it shows what a later start would find.
    nlohmann::json Stored() {
        return nlohmann::json::parse(
            Kinet::FileSystem::ReadAllText(folder_ / "ObjectFiles/analysis_user_profile.json"));
    }

    std::string version_ = "A";
    int code_ = 10;
};

TEST_F(ProfileStarts, AFirstStartSavesTheProfileAndSetsTheStartUpProperties) {
    auto module = Started();
    const auto stored = Stored();
    EXPECT_EQ(stored["activeDays"], 1);
    EXPECT_EQ(stored["lastActiveDays"], kD0);
    const std::int64_t firstOpen = stored["firstOpenTime"];
    // The start takes a little time of its own, so the first open may lie up to a second after
    // kStart. The exact value is then reused for the property below.
    EXPECT_GE(firstOpen, kStart);
    EXPECT_LT(firstOpen, kStart + 1000);
    EXPECT_EQ(stored["firstInstallVersion"], "A");
    EXPECT_EQ(stored["firstInstallVersionCode"], 10);
    EXPECT_EQ(stored["currentVersion"], "A");
    EXPECT_EQ(stored["currentVersionCode"], 10);
    EXPECT_EQ(stored["lastInstallVersionName"], "Unknown");
    EXPECT_EQ(stored["lastInstallVersionCode"], 0);
    EXPECT_GT(stored["firstInstallTime"].get<std::int64_t>(), 0);
    EXPECT_EQ(module->GetUserProfile()->activeDays, 1);
    EXPECT_EQ(Properties("firebase"),
              (std::vector<std::string>{"activedays=1", "lib_first_open_timestamp=" + std::to_string(firstOpen),
                                        "installDays=0"}));
    EXPECT_TRUE(UserProfile::IsNewInstallUser());
    EXPECT_EQ(UserProfile::GetFirstInstallVersionCode(), 10);
}

TEST_F(ProfileStarts, ASecondStartTheSameDayWritesNothing) {
    Started();
    const auto first = Stored();
    StartAs(kStart + 3'600'000, "A", 10);
    int writes = 0;
    // Installed after the first start has saved its file, so only the second start is counted. The
    // hook counts operations on the profile's path and lets them proceed.
    Kinet::ScopedFileFaultHook hook([&](const Kinet::FileOp& op) {
        if (op.path.find("analysis_user_profile") != std::string::npos) ++writes;
        return Kinet::FaultAction::Proceed;
    });
    auto module = Started();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(Stored(), first);
    EXPECT_EQ(module->CurrentStatus(), Terravel::GameServices::Status::Initialized);
}

TEST_F(ProfileStarts, AnUpdateFromAToBEndsTheNewUserForGood) {
    Started();
    StartAs(kStart + kDay, "B", 11);
    auto module = Started();
    const auto stored = Stored();
    EXPECT_EQ(stored["lastInstallVersionName"], "A");
    EXPECT_EQ(stored["lastInstallVersionCode"], 10);
    EXPECT_EQ(stored["currentVersion"], "B");
    EXPECT_EQ(stored["currentVersionCode"], 11);
    EXPECT_EQ(stored["activeDays"], 2);
    // The first-start version is gone: not new (the version name already tells).
    EXPECT_FALSE(UserProfile::IsNewInstallUser());
    // Same name, another code: the test marks the player old, on disk at once.
    UserProfile sameName = *module->GetUserProfile();
    sameName.firstInstallVersion = "B";
    // First and current name are both B, but the codes are 10 and 11, so the player is not new.
    // The call also has a side effect: it writes keyUser = 1 to the preferences.
    EXPECT_FALSE(ProfileEditor::IsNewUser(sameName));
    const auto prefs = nlohmann::json::parse(Kinet::FileSystem::ReadAllText(Kinet::PlayerPrefs::FilePath()));
    EXPECT_EQ(prefs["int"]["keyUser"], 1);
    // Now the codes agree as well, and only the stored mark still makes the answer false.
    sameName.firstInstallVersionCode = 11;
    EXPECT_FALSE(ProfileEditor::IsNewUser(sameName)) << "the mark is for good";
}

TEST_F(ProfileStarts, StartsOnDaysDAndDPlusThreeCountTwoDaysAndThreeInstallDays) {
    Started();
    // 76 hours after the first start: three whole install days, but two active days, since only
    // days with a start are counted.
    StartAs(kStart + 3 * kDay + 4 * 3'600'000, "A", 10);
    Started();
    const auto properties = Properties("firebase");
    // Three properties per start, and the journal goes on across the restart, so indices 3 to 5
    // belong to the second start. Their order is active days, first open, install days.
    ASSERT_EQ(properties.size(), 6u);
    EXPECT_EQ(properties[3], "activedays=2");
    EXPECT_EQ(properties[5], "installDays=3");
}

TEST_F(ProfileStarts, AFirstOpenInTheFutureGivesZeroInstallDaysAndTheClockSetBackNoNewDay) {
    Started();
    // Two days before the stored first open. The negative difference is reported as 0 install
    // days, and the earlier day neither raises activeDays nor moves lastActiveDays back.
    StartAs(kStart - 2 * kDay, "A", 10);
    Started();
    const auto properties = Properties("firebase");
    ASSERT_EQ(properties.size(), 6u);
    EXPECT_EQ(properties[3], "activedays=1");
    EXPECT_EQ(properties[5], "installDays=0");
    EXPECT_EQ(Stored()["lastActiveDays"], kD0);
}

}  // namespace
