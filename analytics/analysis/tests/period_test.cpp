/*
 * Checks how long an event named in the periodic report settings may still be sent. An entry joins
 * an event key, the moment its period counts from and a length in hours; PeriodCondition::Test
 * decides on one entry, and the module applies the entries when events are sent. The parameterised
 * suite runs one scenario for four tick types across restarts, and the later tests call the
 * condition directly for its limits and its bad input.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/core/time_util.h"
#include "kinet/console.h"
#include "road_fixture.h"

namespace {

using namespace Kordane::Analysis;
using RoadTesting::Road;
using Setting::ConfigKeyValue;
using Setting::TickType;

constexpr std::int64_t kMinute = 60'000;

// Every moment an entry can count from lies at the first start.
class Period : public Road, public ::testing::WithParamInterface<TickType> {
protected:
    // Both install times are the same instant, so one expected result serves all the tick types.
    const char* SimJson() const override {
        return R"({"java":{"first_install_time":1767225600000,"last_update_time":1767225600000}})";
    }
    void Configure() override {
        auto settings = std::make_shared<Setting::AnalysisSetting>();
        settings->PeriodicReportConfiguration = {
            {"timed", GetParam(), 1},   // one hour
            {"zero", GetParam(), 0},    // no effect
            {"  ", GetParam(), 1},      // a blank key: no effect
            {"", GetParam(), 1},        // an empty key: no effect
        };
        Terravel::GameServices::SettingStore::RegisterSettings(settings);
    }
    void SendBoth() {
        auto module = Started();
        module->SendEvent("timed", false, {});
        module->SendEvent("zero", false, {});
        Settle();
        // Of the four configured entries only "timed" is kept. The entry with zero hours and those
        // with a blank or empty key are dropped, so "zero" is sent without any limit.
        EXPECT_EQ(module->FilterEntries().size(), 1u);
    }
};

TEST_P(Period, AnEventIsSentDuringItsHourAndDroppedAfterAlsoAcrossARestart) {
    SendBoth();
    // 30 minutes lie within the hour, so both events go out again; at 120 minutes "timed" is
    // dropped and "zero" still passes. That gives the five names expected below. For FirstSendTime
    // this also needs the stored send time to outlive the restart.
    Restart(kStart + 30 * kMinute);
    SendBoth();
    Restart(kStart + 2 * 60 * kMinute);
    Kinet::ConsoleCapture capture;
    SendBoth();
    EXPECT_EQ(Events("firebase"), (std::vector<std::string>{"timed", "zero", "timed", "zero", "zero"}));
    EXPECT_EQ(Events("facebook"), (std::vector<std::string>{"timed", "zero", "timed", "zero", "zero"}));
    EXPECT_EQ(capture.Count("timed"), 0u) << "a filtered event leaves no log line";
}

INSTANTIATE_TEST_SUITE_P(TickTypes, Period,
                         ::testing::Values(TickType::FirstOpenTime, TickType::FirstInstallTime,
                                           TickType::LastUpdateTime, TickType::FirstSendTime),
                         [](const auto& info) { return std::string(Setting::ToString(info.param)); });

class FirstSend : public Road {};

TEST_F(FirstSend, TheFirstSendOpensThePeriodAndIsStoredForTheInstall) {
    const ConfigKeyValue entry{"level_start", TickType::FirstSendTime, 1};
    // For FirstSendTime the call is more than a question: with no time stored under the key, it
    // stores the present one and passes.
    EXPECT_TRUE(PeriodCondition::Test(entry));
    auto archive = Terravel::Archive::Archives::GetArchive<Terravel::Archive::IPreferenceArchive>(
        PeriodCondition::kArchiveName);
    EXPECT_EQ(archive->GetLong("level_start", 0), kStart);
    // The file is looked for only after Settle, so Test need not have written it to disk at once.
    Settle();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder_.str()) / "Preferences" /
                                        "analysis_send_time.prefs"));
    // Exactly one hour later still passes; a millisecond more does not.
    const std::int64_t now = Kordane::Core::Utils::TimeUtil::TimeMilliseconds();
    archive->SetLong("level_start", now - 3'600'000);
    EXPECT_TRUE(PeriodCondition::Test(entry));
    archive->SetLong("level_start", now - 3'600'001);
    EXPECT_FALSE(PeriodCondition::Test(entry));
}

TEST_F(FirstSend, AnEntryWithoutHoursOrKeyNeverPassesAndATickTypeOutsideTheFourIsAnError) {
    EXPECT_FALSE(PeriodCondition::Test({"k", TickType::FirstSendTime, 0}));
    EXPECT_FALSE(PeriodCondition::Test({" \t", TickType::FirstSendTime, 1}));
    // Key and hours are valid here, so the tick type alone causes the exception.
    EXPECT_THROW(PeriodCondition::Test({"k", static_cast<TickType>(9), 1}), std::invalid_argument);
}

class BadTickType : public Road {
    void Configure() override {
        auto settings = std::make_shared<Setting::AnalysisSetting>();
        settings->PeriodicReportConfiguration = {{"odd", static_cast<TickType>(9), 1}};
        Terravel::GameServices::SettingStore::RegisterSettings(settings);
    }
};

// The exception that Test raises for such a tick type does not escape from sending: the event is
// dropped with one log line, and the next one goes out as usual.
TEST_F(BadTickType, TheEventIsNotSentAndTheSenderCarriesOn) {
    auto module = Started();
    Kinet::ConsoleCapture capture;
    module->SendEvent("odd", false, {});
    module->SendEvent("fine", false, {});
    Settle();
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"fine"});
    EXPECT_EQ(capture.Count("The period entry of odd is invalid"), 1u);
}

TEST(ConfigKeyValue, TextForm) {
    // A hex escape takes in every hex digit that follows it. It ends properly here because "l" is
    // none; a key starting with a to f would need the literal split after the escape.
    EXPECT_EQ((ConfigKeyValue{"level_start", TickType::FirstSendTime, 24}).ToString(),
              "Key\xEF\xBC\x9Alevel_start Util FirstSendTime 24 hours.");
}

}  // namespace
