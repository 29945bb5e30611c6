/*
 * Exercises the user-value accumulators, the eCPM trackers and the reporter that feeds them from
 * ad impressions. Most cases build a record from JSON conditions, point its outlets at vectors in
 * the fixture, add revenue, and then check both what was sent and what the record still holds. The
 * logger is shared by the whole process, so the fixture installs a collecting one before each case
 * and clears it afterwards, once pending storage writes are flushed. The storage cases watch or
 * cut the file steps of a save. The start-up case runs the reporter under a host with fake
 * packages, where the remote fetch ends only when the case sets its result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "analytics/uservalue/model.h"
#include "analytics/uservalue/reporter.h"
#include "analytics/remoteconfig/remote_config.h"
#include "framework/game_context.h"
#include "framework/testing.h"
#include "kinet/console.h"
#include "kinet/data_folder_testing.h"
#include "kinet/host_testing.h"
#include "kinet/task.h"
#include "kinet/filesystem.h"
#include "kinet/time.h"

namespace {

namespace UV = Kordane::Extension::UserValueEvent;
namespace M = UV::Model;
namespace GS = Terravel::GameServices;
using Kordane::Core::Model::JsonStorage;
using Kordane::Core::Model::detail::StorageFile;

// Keeps each logged line with its level, so a case can check how often a message came and not only
// that it came.
struct Lines final : GS::ILogger {
    std::vector<std::pair<GS::LogLevel, std::string>> lines;
    // 31 sets the five lowest bits, Debug among them. HiddenLevelsReachNoLogger uses 30, which
    // clears the lowest bit and so hides the Debug lines.
    GS::LogLevel Mask() const override { return static_cast<GS::LogLevel>(31); }
    void Log(std::string_view message, GS::LogLevel level) override { lines.emplace_back(level, std::string(message)); }
    // Counts the lines of exactly this level that contain the text anywhere. Each comparison adds
    // 0 or 1 to the count.
    int Count(GS::LogLevel level, const std::string& part) const {
        int n = 0;
        for (const auto& [l, m] : lines) n += l == level && m.find(part) != std::string::npos;
        return n;
    }
};

// One call to an outlet. For tracked revenue the name is the event name and the token joined by a
// slash, such as "a/tok".
struct Sent {
    std::string name;
    double value;
};

class UserValue : public ::testing::Test {
protected:
    void SetUp() override {
        lines_ = std::make_shared<Lines>();
        UV::Log::UserValueEventLogger::SetInstance(lines_);
        // The outlets capture the fixture, so a record that holds them must not fire after the
        // fixture is gone. The currency is checked here, which covers each case that sends through
        // this outlet.
        out_.SendRevenueEvent = [this](const std::string& n, const std::string& currency, double v) {
            EXPECT_EQ(currency, "USD");
            events_.push_back({n, v});
        };
        // Value events land in the same vector as revenue events, so the size of events_ is the
        // number of firings whichever of the two outlets was used.
        out_.SendValueEvent = [this](const std::string& n, double v) { events_.push_back({n, v}); };
        out_.TrackRevenue = [this](const std::string& n, const std::string& token, double v, const std::string&) {
            tracked_.push_back({n + "/" + token, v});
        };
    }
    void TearDown() override {
        // Pending writes must finish while the data folder still exists: GoogleTest calls TearDown
        // before the fixture's members are destroyed.
        StorageFile::FlushAll();
        UV::Log::UserValueEventLogger::SetInstance(nullptr);
    }
    // Builds a record that started hoursAgo hours before now: 25 puts the start 90,000,000 ms in
    // the past, and a negative number puts it in the future. The start and the outlets are set
    // before Init binds the conditions.
    M::UserValueRecord Record(const std::vector<M::UserValueCondition>& conditions, double hoursAgo = 0) {
        M::UserValueRecord r;
        r.StartDateTimeMs = Kinet::Time::UtcNowMs() - static_cast<std::int64_t>(hoursAgo * 3'600'000);
        r.Out = out_;
        // Reads draw_ at the moment of the draw, so a case can change it after the record is
        // built.
        r.Draw = [this] { return draw_; };
        r.Init(conditions);
        return r;
    }
    // Goes through the model's own JSON conversion, so a key left out of the text gets whatever
    // that conversion gives it.
    static M::UserValueCondition Cond(const std::string& json) { return nlohmann::json::parse(json).get<M::UserValueCondition>(); }

    Kinet::Testing::DataFolder folder_;
    std::shared_ptr<Lines> lines_;
    M::Outlets out_;
    std::vector<Sent> events_, tracked_;
    float draw_ = 0.5f;
};

TEST_F(UserValue, AccumulatorCases) {
    // One row is one fresh record. The total is what remains in the accumulator after the last
    // revenue, and eventValue is expected of each event sent.
    struct Case {
        const char* name;
        const char* condition;
        std::vector<double> revenues;
        std::int32_t network;
        float draw;
        int events;
        double eventValue;
        double total;
    };
    // In the first two rows 0.03 + 0.03 = 0.06 passes 0.05 and empties the total. A rate of 2.5
    // means two certain shots and a third when the draw is under the fraction 0.5, so 0.4 gives
    // three events and 0.6 gives two. Each shot carries the full 0.06. A revenue of 100 against a
    // threshold of 0.01 still fires once with the whole 100: the sum is not split into thresholds.
    const Case cases[] = {
        {"two and a half shots, draw below", R"({"event_name":"a","value_threshold":0.05,"multi_shots_rate":2.5})",
         {0.03, 0.03}, 50002, 0.4f, 3, 0.06, 0},
        {"two and a half shots, draw above", R"({"event_name":"a","value_threshold":0.05,"multi_shots_rate":2.5})",
         {0.03, 0.03}, 50002, 0.6f, 2, 0.06, 0},
        {"below the threshold", R"({"event_name":"a","value_threshold":0.05})", {0.03}, 1, 0.5f, 0, 0, 0.03},
        {"rate halves", R"({"event_name":"a","value_threshold":1,"value_rate":0.5})", {0.2}, 1, 0.5f, 0, 0, 0.1},
        {"outside the target networks", R"({"event_name":"a","value_threshold":0,"target_platforms":[50027]})",
         {0.2}, 50002, 0.5f, 0, 0, 0},
        {"empty target list admits none", R"({"event_name":"a","value_threshold":0,"target_platforms":[]})",
         {0.2}, 50002, 0.5f, 0, 0, 0},
        {"network -1 always counts", R"({"event_name":"a","value_threshold":0,"target_platforms":[]})", {0.2}, -1,
         0.5f, 1, 0.2, 0},
        {"threshold 0 fires on zero revenue", R"({"event_name":"a","value_threshold":0})", {0.0}, 7, 0.5f, 1, 0, 0},
        {"negative threshold never moves", R"({"event_name":"a"})", {5.0}, 7, 0.5f, 0, 0, 0},
        {"one large revenue fires once", R"({"event_name":"a","value_threshold":0.01})", {100.0}, 7, 0.5f, 1, 100, 0},
        {"negative shots send nothing", R"({"event_name":"a","value_threshold":0.01,"multi_shots_rate":-1})",
         {0.5}, 7, 0.5f, 0, 0, 0},
        {"70,000 micros reaches 0.07", R"({"event_name":"a","value_threshold":0.07})", {M::RevenueOf(70000)}, 7,
         0.5f, 1, 0.07, 0},
    };
    for (const auto& c : cases) {
        events_.clear();
        draw_ = c.draw;
        // A new record for each row, so no total carries over from the row before.
        auto r = Record({Cond(c.condition)});
        for (double v : c.revenues) r.AddValue(v, c.network);
        EXPECT_EQ(static_cast<int>(events_.size()), c.events) << c.name;
        // Checks nothing when no event is expected; the eventValue of those rows has no effect.
        // The comparison allows a few units in the last place, because the sums are made in
        // binary.
        for (const auto& e : events_) EXPECT_DOUBLE_EQ(e.value, c.eventValue) << c.name;
        EXPECT_DOUBLE_EQ(r.RevenueInfos[0].TotalRevenue, c.total) << c.name;
    }
}

TEST_F(UserValue, RevenueIsMicrosOverAMillionAndAttributionGetsTheSinglePrecisionProduct) {
    // Exact equality is meant here. Both operands of the division are whole numbers that a double
    // holds exactly, so the quotient is the double nearest to 0.07, which is also what the literal
    // gives.
    EXPECT_EQ(M::RevenueOf(1234), 0.001234);
    EXPECT_EQ(M::RevenueOf(70000), 0.07);
    // The attribution amount is multiplied in single precision and only then widened. For 30000
    // micros that gives 0.029999999329447746, not 0.03, so the two conversions cannot be swapped.
    EXPECT_EQ(M::AttributionAmountOf(1234), static_cast<double>(1234.0f * 1e-6f));
    EXPECT_EQ(M::AttributionAmountOf(30000), 0.029999999329447746);
}

TEST_F(UserValue, SingleEventIgnoresRevenueAfterItsFirstFiring) {
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":0.05,"single_event":true})")});
    // The first 0.06 passes 0.05 and fires. The second would fire as well if single_event did not
    // stop it.
    r.AddValue(0.06, 1);
    r.AddValue(0.06, 1);
    EXPECT_EQ(events_.size(), 1u);
    // A firing goes to an event outlet and to TrackRevenue, so one firing leaves one entry in each
    // vector.
    EXPECT_EQ(tracked_.size(), 1u);
}

TEST_F(UserValue, WindowsAreInclusiveAndKeptValuesGoOutWhenTheReportWindowOpens) {
    // Hour 25 lies past value_end 24. With a threshold of 0 the revenue would fire at once if it
    // were still counted.
    auto closed = Record({Cond(R"({"event_name":"a","value_threshold":0,"value_end":24})")}, 25);
    closed.AddValue(0.1, 1);
    EXPECT_TRUE(events_.empty());

    // Hour 1 is too early to report, since time_limit_begin is 48, but accumulation is already
    // open. The 0.06 passes the threshold and is kept in RevenueStorage instead of being sent.
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":0.05,"time_limit_begin":48,"adjust_key":"tok"})")}, 1);
    r.AddValue(0.06, 1);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(r.RevenueInfos[0].RevenueStorage, std::vector<double>{0.06});
    EXPECT_FALSE(r.CheckReportTime());
    // Moving the start back ages the record from hour 1 to hour 49 without any waiting.
    r.StartDateTimeMs -= 48LL * 3'600'000;  // hour 49
    EXPECT_TRUE(r.CheckReportTime());
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(tracked_[0].name, "a/tok");
    // Values that went out leave the storage, so a later check has nothing to send again.
    EXPECT_TRUE(r.RevenueInfos[0].RevenueStorage.empty());
}

TEST_F(UserValue, ActivationReleasesKeptValuesInOrder) {
    // With a threshold of 0 each revenue completes by itself, so two values wait here and not one
    // sum of 0.3.
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":0,"activate_event_name":"level_5"})")});
    r.AddValue(0.1, 1);
    r.AddValue(0.2, 1);
    EXPECT_TRUE(events_.empty());
    // Another event name leaves the condition inactive and the kept values where they are.
    EXPECT_FALSE(r.CheckActive("level_4"));
    EXPECT_TRUE(r.CheckActive("level_5"));
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].value, 0.1);
    EXPECT_EQ(events_[1].value, 0.2);
    // Activation counts once: the same name returns false the second time and sends nothing more.
    EXPECT_FALSE(r.CheckActive("level_5"));
}

TEST_F(UserValue, KeepsAtMost256Values) {
    // The report window opens at hour 1000, so each completed value is kept and none is sent.
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":0,"time_limit_begin":1000})")});
    // Offers 0 to 256, one more than fits. The last kept value is 255, so a full storage turns
    // away the newest value and keeps the older ones.
    for (int i = 0; i < 257; ++i) r.AddValue(i, 1);
    ASSERT_EQ(r.RevenueInfos[0].RevenueStorage.size(), 256u);
    EXPECT_EQ(r.RevenueInfos[0].RevenueStorage.back(), 255.0);
}

TEST_F(UserValue, DuplicateKeyBindsOneAccumulatorOnEveryRun) {
    // The two conditions differ in ways that show which one is bound: 0.06 passes 0.05 but not 1,
    // and only the second has a late report window that makes it keep the value.
    const std::vector<M::UserValueCondition> conditions = {
        Cond(R"({"event_key":"k","event_name":"first","value_threshold":1})"),
        Cond(R"({"event_key":"k","event_name":"second","value_threshold":0.05,"time_limit_begin":1000})")};
    auto r = Record(conditions);
    EXPECT_EQ(lines_->Count(GS::LogLevel::Warn, "[k]"), 1);
    ASSERT_EQ(r.RevenueInfos.size(), 1u);
    r.AddValue(0.06, 1);  // the later condition is in force: fires and keeps
    EXPECT_EQ(r.RevenueInfos[0].RevenueStorage.size(), 1u);
    // Passes the record through its JSON form, as a save and reload would, and then binds the same
    // conditions to it again.
    const auto stored = nlohmann::json(r).get<M::UserValueRecord>();
    auto again = stored;
    // Outlets are functions and cannot come back from JSON, so a reloaded record needs them set
    // again.
    again.Out = out_;
    again.Init(conditions);
    ASSERT_EQ(again.RevenueInfos.size(), 1u);
    EXPECT_EQ(again.RevenueInfos[0].Condition->EventName(), "second");
    // The count runs over the whole case: one warning from each Init, the first one and the one
    // after the reload.
    EXPECT_EQ(lines_->Count(GS::LogLevel::Warn, "[k]"), 2);
}

TEST_F(UserValue, MultiShotsRateIsClampedAndGrowthIsBounded) {
    // The error is logged while the conditions are bound, before any revenue. The rate of 1e9 is
    // cut to 100, so one firing sends 100 events and not a billion.
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":0,"multi_shots_rate":1e9})")});
    EXPECT_EQ(lines_->Count(GS::LogLevel::Error, "multi_shots_rate"), 1);
    r.AddValue(0.1, 1);
    EXPECT_EQ(events_.size(), 100u);

    std::vector<M::UserValueCondition> many;
    // Names run from e0 to e299, so no two keys are equal and merged duplicates cannot explain the
    // smaller count.
    for (int i = 0; i < 300; ++i) many.push_back(Cond(R"({"event_name":"e)" + std::to_string(i) + R"("})"));
    auto big = Record(many);
    EXPECT_EQ(big.RevenueInfos.size(), M::MaxConditions);
    // One error covers the whole list, not one for each condition left out.
    EXPECT_EQ(lines_->Count(GS::LogLevel::Error, "Too many"), 1);
}

TEST_F(UserValue, AClockSetBackCountsAsHourZeroWithOneWarning) {
    // The start lies five hours ahead, so the elapsed time is negative. Taken as hour 0 it falls
    // inside value_end 1: both amounts count, and 0.06 fires once.
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":0.05,"value_end":1})")}, -5);
    r.AddValue(0.03, 1);
    r.AddValue(0.03, 1);
    EXPECT_EQ(events_.size(), 1u);
    // Two revenues meet the same clock problem, but the record warns about it once.
    EXPECT_EQ(lines_->Count(GS::LogLevel::Warn, "before the record's start"), 1);
}

TEST_F(UserValue, RecordDateIsExactlyMonthDayYearUtcAndABadOneIsWarned) {
    const auto ms = M::ParseRecordTime("01/01/2026 08:00:00");
    ASSERT_TRUE(ms);
    EXPECT_EQ(M::FormatRecordTime(*ms), "01/01/2026 08:00:00");
    // Each text breaks one rule: year first, a day that February does not have, fields without
    // leading zeros, and no text at all.
    for (const char* bad : {"2026-01-01 08:00:00", "02/31/2026 08:00:00", "1/1/2026 8:00:00", ""})
        EXPECT_FALSE(M::ParseRecordTime(bad)) << bad;
    // A start that cannot be read becomes the current time. The 1000 ms margin covers the time
    // that passes between the parse and the check.
    const auto r = nlohmann::json::parse(R"({"StartDateTimeString":"soon","RevenueInfos":[]})").get<M::UserValueRecord>();
    EXPECT_EQ(lines_->Count(GS::LogLevel::Warn, "does not parse"), 1);
    EXPECT_LE(std::abs(r.StartDateTimeMs - Kinet::Time::UtcNowMs()), 1000);
}

TEST_F(UserValue, StoredFormsRoundTrip) {
    auto r = Record({Cond(R"({"event_name":"a","value_threshold":1})")});
    r.AddValue(0.1, 1);
    r.AddValue(0.2, 1);
    const nlohmann::json j = r;
    // The condition has no event_key, so its event name serves as the key.
    EXPECT_EQ(j["RevenueInfos"][0]["eventKey"], "a");
    // 0.1 + 0.2 is not the double 0.3. Comparing with the same sum shows that neither the document
    // nor its text rounds the total.
    EXPECT_EQ(j["RevenueInfos"][0]["TotalRevenue"].get<double>(), 0.1 + 0.2);
    EXPECT_EQ(nlohmann::json::parse(j.dump())["RevenueInfos"][0]["TotalRevenue"].get<double>(), 0.1 + 0.2);
    // A missing target list and an empty one mean different things: without a list any network
    // counts, while an empty one admits none but network -1. The writer must therefore leave out
    // the first and write the second as an empty array.
    M::UserValueConditions c{{Cond(R"({"event_name":"a"})"), Cond(R"({"event_name":"b","target_platforms":[]})")}};
    const nlohmann::json cj = c;
    EXPECT_FALSE(cj["DataList"][0].contains("target_platforms"));
    const auto back = cj.get<M::UserValueConditions>();
    EXPECT_FALSE(back.DataList[0].target_platforms);
    ASSERT_TRUE(back.DataList[1].target_platforms);
    EXPECT_TRUE(back.DataList[1].target_platforms->empty());
}

// The record's own writer gives the object the document writer gives, doubles exact.
TEST_F(UserValue, TheRecordsTextReadsBackAsItsDocument) {
    // The name holds quotes, a backslash, a line break, a control character and a letter outside
    // ASCII, so the record's own writer has to escape or pass on each kind. The threshold of 100
    // keeps the total in place.
    auto r = Record({Cond(R"({"event_name":"a \"q\" \\ \n\u0001 é","value_threshold":100})"),
                     Cond(R"({"event_key":"k","event_name":"b","value_threshold":-1})")});
    r.AddValue(0.1, 1);
    r.AddValue(0.2, 1);
    r.RevenueInfos[1].TotalRevenue = 12;
    r.RevenueInfos[1].IsAced = true;
    // Covers numbers that formatters treat differently: small and large ones that may take an
    // exponent, a whole number and negative zero.
    r.RevenueInfos[1].RevenueStorage = {1e-05, 0.07, 1e21, 5, -0.0};
    std::string text;
    M::WriteJsonText(r, text);
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed, nlohmann::json(r)) << text;
    EXPECT_EQ(parsed["RevenueInfos"][0]["TotalRevenue"].get<double>(), 0.1 + 0.2);
    // A whole double keeps its ".0" in the text. Written as 12 it would be read back as an
    // integer.
    EXPECT_NE(text.find(R"("TotalRevenue":12.0)"), std::string::npos) << text;
    const auto back = parsed.get<M::UserValueRecord>();
    // The start is stored as date text with whole seconds, so the milliseconds are lost: 1999
    // would come back as 1000.
    EXPECT_EQ(back.StartDateTimeMs, r.StartDateTimeMs / 1000 * 1000);
    EXPECT_EQ(back.RevenueInfos[1].RevenueStorage, r.RevenueInfos[1].RevenueStorage);
    M::UserValueRecord empty;
    empty.RevenueInfos.clear();
    // The string still holds the first record's text. The parse below can only succeed if the
    // writer replaces the content and does not append to it.
    M::WriteJsonText(empty, text);
    EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json(empty));
}

TEST_F(UserValue, ConditionTextParsesStrictly) {
    // Empty text means no conditions and is not an error.
    EXPECT_TRUE(M::ParseConditions("").empty());
    // An unknown key is skipped, while a known key with the wrong type makes the whole parse
    // throw, as the list below shows.
    const auto ok = M::ParseConditions(R"([{"event_name":"a","value_threshold":1,"unknown":3,"time_limit":5}])");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].value_threshold, 1.0);
    EXPECT_EQ(ok[0].time_limit, 5);
    // One fault in each text: a string for a number, a fraction for an integer, a number for a
    // flag, an object for the array, and text that breaks off.
    for (const char* bad : {R"([{"value_threshold":"1"}])", R"([{"time_limit":1.5}])", R"([{"single_event":1}])",
                            R"({"event_name":"a"})", "[{"})
        EXPECT_ANY_THROW(M::ParseConditions(bad)) << bad;
}

TEST_F(UserValue, ECpmTrackers) {
    M::ECpmRecord record;
    record.Out = out_;
    // The interstitial list repeats a threshold and the banner list holds two values that are not
    // positive, so both kinds of cleaning are covered.
    record.Init(M::ParseECpmCondition(R"({"ecpm_threshold":[0.01,0.05,0.1],"interstitial_ecpm_threshold":[0.05,0.05],
                                          "banner_ecpm_threshold":[0, -1, 0.5]})"));
    // 0.07 exceeds 0.01 and 0.05 but not 0.1, so two events go out, in rising order, each with the
    // revenue itself as the value and not the threshold.
    EXPECT_TRUE(record.CheckECpmRevenue(0.07));
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].name, "ecpm_exceed_0_01");
    EXPECT_EQ(events_[1].name, "ecpm_exceed_0_05");
    EXPECT_EQ(events_[1].value, 0.07);
    events_.clear();
    // All three thresholds lie below 0.2, but the first two have already fired, so only 0.1 is
    // reported.
    EXPECT_TRUE(record.CheckECpmRevenue(0.2));
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].name, "ecpm_exceed_0_1");
    events_.clear();
    EXPECT_FALSE(record.CheckInterstitialRevenue(0.05));  // equal does not fire
    EXPECT_TRUE(record.CheckInterstitialRevenue(0.06));
    // The threshold 0.05 stands twice in the list and still sends one event.
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(record.bannerInfo.Condition->size(), 1u);  // 0 and -1 are skipped
    EXPECT_FALSE(record.CheckRewardedRevenue(1.0));     // no list

    // Reloaded, the fired thresholds compare equal and never fire again.
    auto reloaded = nlohmann::json::parse(nlohmann::json(record).dump()).get<M::ECpmRecord>();
    reloaded.Out = out_;
    reloaded.Init(M::ParseECpmCondition(R"({"ecpm_threshold":[0.01,0.05,0.1]})"));
    events_.clear();
    // 5 exceeds each threshold in the list, so only the stored memory of earlier firings can make
    // this false.
    EXPECT_FALSE(reloaded.CheckECpmRevenue(5));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(nlohmann::json(record)["eCpmInfo"]["key"], "ecpm");
}

TEST_F(UserValue, ThresholdNamesAreFixedDecimals) {
    // The point becomes an underscore and no exponent is used, because the text forms part of an
    // event name. 1e-05 is written out as 0_00001 and 1e21 with all its digits.
    const std::pair<double, const char*> cases[] = {
        {1e-05, "0_00001"}, {0.05, "0_05"}, {1, "1"}, {0.1, "0_1"}, {1e21, "1000000000000000000000"}};
    for (const auto& [t, text] : cases) EXPECT_EQ(M::ThresholdText(t), text);
    EXPECT_EQ(M::ECpmInfo("interstitial_ecpm").GetEventName(1), "interstitial_ecpm_exceed_1");
}

TEST_F(UserValue, BothTrackersFireWithOneSave) {
    M::ECpmCollector collector("K_Storage_ECpmRecord");
    collector.Bind(M::ParseECpmCondition(R"({"ecpm_threshold":[0.01],"interstitial_ecpm_threshold":[0.01]})"));
    collector.Record().Out = out_;
    // Without a step number the injector cuts nothing and just records the steps on this path. It
    // has to exist before Collect, or the save could go unseen.
    Kinet::FileFaultInjector probe(std::nullopt, Kinet::FaultAction::Cut, folder_.str() + "/K_Storage_ECpmRecord");
    EXPECT_TRUE(collector.Collect(0.03, M::AdFormat::Interstitial));
    StorageFile::FlushAll();
    // 0.03 exceeds 0.01 in both the general and the interstitial list, so each tracker sends one
    // event.
    EXPECT_EQ(events_.size(), 2u);
    std::size_t renames = 0;
    // Each completed save ends in a rename, so counting renames counts saves. Two would mean that
    // each tracker saved for itself.
    for (const auto& step : probe.Steps()) renames += step.step == Kinet::FileStep::Rename;
    EXPECT_EQ(renames, 1u);
    EXPECT_FALSE(collector.Collect(0.03, M::AdFormat::Interstitial));
}

// A save cut at any step of its write leaves the old record or the new one.
TEST_F(UserValue, EveryCutPointOfTheRecordFileKeepsTheOldOrTheNewRecord) {
    const std::string path = folder_.str() + "/UserValueRecord";
    // Opens the storage anew each time, replaces its content with a single total and saves it.
    auto save = [&](double total) {
        JsonStorage<M::UserValueRecord> s("UserValueRecord");
        s.Data().RevenueInfos = {M::RevenueInfo{}};
        s.Data().RevenueInfos[0].eventKey = "a";
        s.Data().RevenueInfos[0].TotalRevenue = total;
        s.Save();
        // The flush makes the write happen inside this call, while an injector set up by the
        // caller is still in force.
        StorageFile::FlushAll();
    };
    // The file must exist before the steps are counted, so that the counted save replaces a file
    // just as the saves in the loop do.
    save(1);
    std::size_t steps = 0;
    {
        Kinet::FileFaultInjector probe(std::nullopt, Kinet::FaultAction::Cut, path);
        save(2);
        steps = probe.StepCount();
    }
    // With too few steps the loop below would prove next to nothing, so the case stops here.
    ASSERT_GT(steps, 2u);
    for (std::size_t at = 0; at < steps; ++at) {
        // Puts the old record back without a fault, whatever the previous cut left behind.
        save(1);
        {
            Kinet::ConsoleCapture quiet;
            // The injector lives only in this inner block, so the reload after it reads the file
            // undisturbed.
            Kinet::FileFaultInjector cut(at, Kinet::FaultAction::Cut, path);
            save(2);
        }
        JsonStorage<M::UserValueRecord> reloaded("UserValueRecord");
        ASSERT_EQ(reloaded.Data().RevenueInfos.size(), 1u) << "cut at step " << at;
        const double total = reloaded.Data().RevenueInfos[0].TotalRevenue;
        EXPECT_TRUE(total == 1 || total == 2) << "cut at step " << at;
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt")) << "cut at step " << at;
    }
}

TEST_F(UserValue, TheHandlerSkipsUnknownFormatsAndDoesNotCountNegativeRevenue) {
    auto reporter = std::make_shared<UV::UserValueEventReporter>();
    // Set after the reporter is built, so that this logger is in force whatever the constructor
    // did with the shared one.
    UV::Log::UserValueEventLogger::SetInstance(lines_);
    // Puts the condition straight into storage and binds it, so the handler can be called without
    // Init or a remote fetch.
    reporter->AdCollector().ConditionsStorage.Data().DataList = {Cond(R"({"event_name":"a","value_threshold":1})")};
    reporter->AdCollector().Bind();
    UV::AdInfo info;
    info.AdFormat = -1;
    info.AdValue.Value = 30000;
    reporter->HandleAdRevenuePaid(info);
    EXPECT_EQ(lines_->Count(GS::LogLevel::Warn, "Unknown ad format -1"), 1);
    info.AdFormat = 1;
    // The format is known this time, so the impression gets past the format check and the negative
    // amount itself is what is warned about and left out.
    info.AdValue.Value = -5;
    reporter->HandleAdRevenuePaid(info);
    EXPECT_EQ(lines_->Count(GS::LogLevel::Warn, "RevenueWarn"), 1);
    EXPECT_EQ(reporter->AdCollector().RecordStorage.Data().RevenueInfos[0].TotalRevenue, 0);
    // The same reporter still counts a normal impression: 30000 micros adds 0.03, which stays in
    // the total because it is below the threshold of 1.
    info.AdValue.Value = 30000;
    reporter->HandleAdRevenuePaid(info);
    EXPECT_EQ(reporter->AdCollector().RecordStorage.Data().RevenueInfos[0].TotalRevenue, 0.03);
}

// Stand-ins for the two packages the reporter resolves: the fetch answers when the test says.
struct FakeRemote final : Kordane::RemoteConfig::IRemoteConfig, GS::IPackageAPI {
    // Its task stays pending until the case sets a result, which lets the case hold the reporter
    // in the state before the fetch.
    Kinet::TaskCompletionSource<Kordane::RemoteConfig::FetchResult> fetch;
    std::string conditions;
    void Init() override {}
    bool AutoInit() const override { return true; }
    bool Enable() const override { return true; }
    std::string Id() const override { return "FakeRemote"; }
    GS::Status CurrentStatus() const override { return GS::Status::Initialized; }
    Kinet::Task<Kordane::RemoteConfig::FetchResult> GetFetchResultAsync(Kordane::RemoteConfig::RemoteSource) override {
        return fetch.GetTask();
    }
    std::shared_ptr<Kordane::RemoteConfig::IConfigValue> GetValue(const std::string& key,
                                                                  Kordane::RemoteConfig::RemoteSource) override {
        struct Value final : Kordane::RemoteConfig::IConfigValue {
            std::string text;
            Kordane::RemoteConfig::ValueSource Source() const override { return {}; }
            std::string StringValue() const override { return text; }
            double DoubleValue() const override { return 0; }
        };
        auto v = std::make_shared<Value>();
        // Only the condition key has text; any other key gets a value with an empty string.
        if (key == "user_value_event_config") v->text = conditions;
        return v;
    }
};

// Records the amounts and names the reporter forwards. The other members do nothing or return an
// empty answer, and the campaign task is already complete, so nothing waits on it.
struct FakeAttribution final : Kordane::Analysis::IAttribution, GS::IPackageAPI {
    std::vector<double> adRevenues;
    std::vector<std::string> revenues;
    void Init() override {}
    bool AutoInit() const override { return true; }
    bool Enable() const override { return true; }
    std::string Id() const override { return "FakeAttribution"; }
    void TrackEvent(const std::string&, const std::string&) override {}
    void TrackTransaction(const std::string&, const std::string&, const std::string&, double, const std::string&) override {}
    void TrackRevenue(const std::string& name, const std::string&, double, const std::string&) override {
        revenues.push_back(name);
    }
    void TrackAdRevenue(std::shared_ptr<const Kordane::Analysis::IAdRevenue> r) override {
        adRevenues.push_back(r->RevenueAmount());
    }
    Kinet::Task<std::optional<std::string>> GetCampaign() override {
        Kinet::TaskCompletionSource<std::optional<std::string>> none;
        none.SetResult(std::nullopt);
        return none.GetTask();
    }
    std::optional<std::string> GetCampaignDirectly() const override { return std::nullopt; }
    Token AddOnTrackEvent(TrackEventHandler) override { return 0; }
    void RemoveOnTrackEvent(Token) override {}
    Token AddOnTrackTransaction(TrackTransactionHandler) override { return 0; }
    void RemoveOnTrackTransaction(Token) override {}
    Token AddOnTrackRevenueEvent(TrackRevenueHandler) override { return 0; }
    void RemoveOnTrackRevenueEvent(Token) override {}
    Token AddOnTrackAdjustAdRevenue(TrackAdRevenueHandler) override { return 0; }
    void RemoveOnTrackAdjustAdRevenue(Token) override {}
};

// Gives each case a reset framework, a running host and its own revenue source, so no package or
// subscriber from another case takes part.
class ReporterStartUp : public Kinet::HostFixture {
protected:
    void SetUp() override {
        GS::Testing::ResetFramework();
        HostFixture::SetUp();
        source_ = std::make_shared<UV::AdRevenueEvent>();
        // The source must be in place before the case calls Init on a reporter, which is when it
        // subscribes.
        UV::SetAdRevenueSource(source_);
    }
    void TearDown() override {
        StorageFile::FlushAll();
        // Puts in an empty source, so the one this case's reporter subscribed to is no longer the
        // one in use.
        UV::SetAdRevenueSource(std::make_shared<UV::AdRevenueEvent>());
        UV::Log::UserValueEventLogger::SetInstance(nullptr);
        HostFixture::TearDown();
        GS::Testing::ResetFramework();
    }
    Kinet::Testing::DataFolder folder_{"uservalue-startup"};
    std::shared_ptr<UV::AdRevenueEvent> source_;
};

TEST_F(ReporterStartUp, AnImpressionBeforeTheFetchIsNeitherCountedNorForwarded) {
    auto remote = std::make_shared<FakeRemote>();
    remote->conditions = R"([{"event_name":"ad_value_1","value_threshold":0.05}])";
    auto attribution = std::make_shared<FakeAttribution>();
    // Both packages are registered before Init, because the reporter looks them up through the
    // framework.
    GS::GameContext::RegisterPackage(remote);
    GS::GameContext::RegisterPackage(attribution);
    auto reporter = std::make_shared<UV::UserValueEventReporter>();
    reporter->Init();
    UV::AdInfo info;
    info.AdFormat = 1;
    info.NetworkId = 50002;
    info.AdValue = {30000, "USD"};

    source_->Raise(info);
    // The frames give the reporter time to start if it were going to. With the fetch pending it
    // must stay stopped and leave the record unbound.
    Kinet::Host::RunFrames(3);
    EXPECT_FALSE(reporter->Started());
    EXPECT_TRUE(attribution->adRevenues.empty());
    EXPECT_TRUE(reporter->AdCollector().RecordStorage.Data().RevenueInfos.empty());

    remote->fetch.SetResult(Kordane::RemoteConfig::FetchResult::Success);
    // The result is set between frames; the reporter's continuation gets these two to run in.
    Kinet::Host::RunFrames(2);
    ASSERT_TRUE(reporter->Started());
    // A reference to the live list, so the checks after each later impression see the new totals.
    const auto& infos = reporter->AdCollector().RecordStorage.Data().RevenueInfos;
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].TotalRevenue, 0);  // the early impression left no trace
    source_->Raise(info);
    EXPECT_EQ(infos[0].TotalRevenue, 0.03);
    ASSERT_EQ(attribution->adRevenues.size(), 1u);
    // Attribution gets the single-precision product, while the accumulator above holds the exact
    // 0.03.
    EXPECT_EQ(attribution->adRevenues[0], static_cast<double>(30000.0f * 1e-6f));
    source_->Raise(info);  // 0.06 fires the one condition
    EXPECT_EQ(attribution->revenues, std::vector<std::string>{"ad_value_1"});
    EXPECT_EQ(attribution->adRevenues.size(), 2u);
}

// The add step's trace, in the order its checks meet the impression.
TEST_F(UserValue, TheAddStepTracesEachCheckAtDebug) {
    // Network 9 is not in the list, so its trace ends at the platform check after three lines.
    // Network 7 passes and goes on to the send, which gives five, eight in all.
    auto rec = Record({Cond(R"({"event_name":"a","value_threshold":0.01,"target_platforms":[7]})")});
    rec.AddValue(0.02, 9);
    rec.AddValue(0.02, 7);
    std::vector<std::string> debug;
    for (const auto& [level, text] : lines_->lines)
        if (level == GS::LogLevel::Debug && text.find("UacTest") != std::string::npos) debug.push_back(text);
    const std::vector<std::string> expected = {
        "UacTest: UserValueCondition不为空，正常运行",       "UacTest: UserValueCondition未触发或非单一事件，正常运行",
        "UacTest:UserValueCondition不属于目标平台，返回",   "UacTest: UserValueCondition不为空，正常运行",
        "UacTest: UserValueCondition未触发或非单一事件，正常运行", "UacTest:UserValueCondition属于目标平台，正常运行",
        "UacTest:在累积的时间范围之内，正常运行",           "UacTest:价值发送成功"};
    EXPECT_EQ(debug, expected);
    EXPECT_EQ(lines_->Count(GS::LogLevel::Debug, "[a]Is Not In Target Platforms"), 1);
}

// A mask without Debug never builds the hidden lines' text: nothing reaches the logger.
TEST_F(UserValue, HiddenLevelsReachNoLogger) {
    // Counts calls of any level, so a single hidden line that slipped through would show.
    struct Quiet final : GS::ILogger {
        int calls = 0;
        GS::LogLevel Mask() const override { return static_cast<GS::LogLevel>(30); }
        void Log(std::string_view, GS::LogLevel) override { ++calls; }
    };
    auto quiet = std::make_shared<Quiet>();
    UV::Log::UserValueEventLogger::SetInstance(quiet);
    auto rec = Record({Cond(R"({"event_name":"a","value_threshold":1})")});
    // 0.5 stays below the threshold of 1, so the add step has only Debug lines to offer and the
    // mask hides them.
    rec.AddValue(0.5, 1);
    EXPECT_EQ(quiet->calls, 0);
    rec.AddValue(0.5, 1);  // fires: the Info line shows
    EXPECT_EQ(quiet->calls, 1);
}

}  // namespace
