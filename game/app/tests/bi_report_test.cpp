// The analytics reporter through the analytics package: the event table against
// tests/data/bi_events.jsonl, the families, the counters, the ad guard, the user
// properties, the push override, FormatF2 and the push topics.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analytics/analysis/analysis_module.h"
#include "analytics/analysis/tests/road_fixture.h"
#include "analytics/notifications/android_notification_center.h"
#include "framework/game_context.h"
#include "framework/manifest.h"
#include "framework/sync_context.h"
#include "framework/testing.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_readout.h"
#include "game/app/notification_manager.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/data_folder_testing.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/threads.h"
#include "kinet/trace.h"
#include "persistence/archive/archives.h"

#ifndef ZORRIN_APP_TEST_DATA
#error "ZORRIN_APP_TEST_DATA names game/app/tests/data"
#endif

namespace {

namespace GS = Terravel::GameServices;
using namespace Kordane::Analysis;
using Kinet::Sdk::SimConfig;

struct Readout : ILevelReadout {
    int id = 0;
    LevelMode mode = LevelMode::Classic;
    int total = 0, maxSteps = 0, leftTiles = 0, leftSteps = 0, leftCoins = 0, combo = 0, maxCombo = 0;
    int items = 0, steps = 0, hintItems = 0, hintTiles = 0;
    float playTime = 0;

    int LevelId() const override { return id; }
    LevelMode Mode() const override { return mode; }
    int GetTotalTileCount() const override { return total; }
    int GetMaxAllowedSteps() const override { return maxSteps; }
    int GetLeftTileCountForBi() const override { return leftTiles; }
    int GetLeftStepsForBi() const override { return leftSteps; }
    int GetLeftCoinTileCountForBi() const override { return leftCoins; }
    int GetComboValueForBi() const override { return combo; }
    int GetMaxComboValueForBi() const override { return maxCombo; }
    int GetTotalItemUsedCount() const override { return items; }
    int GetTotalNuvixSteps() const override { return steps; }
    float GetTotalPlayTime() const override { return playTime; }
    int GetTotalHintItemUsedCount() const override { return hintItems; }
    int GetTotalHintTileCount() const override { return hintTiles; }
};

// The step figures agree with one another: 47 steps used and 33 left make the 80 allowed. Most
// fields differ, so a parameter filled from the wrong getter shows up in the event table. Changing
// a number here changes the rows of bi_events.jsonl and also Story105, which starts from this
// readout.
Readout Classic7() {
    Readout r;
    r.id = 7;
    r.total = 60, r.maxSteps = 80, r.leftTiles = 21, r.leftSteps = 33, r.leftCoins = 2, r.combo = 3, r.maxCombo = 5;
    r.items = 2, r.steps = 47, r.hintItems = 1, r.hintTiles = 3, r.playTime = 61.256f;
    return r;
}

// Built on Classic7, so the item, step and hint figures carry over unchanged (2 items, 47 steps, 1
// hint item, 3 hint tiles), while the step limit, the steps left, the coin tiles and the current
// combo are set to 0.
Readout Story105() {
    Readout r = Classic7();
    r.id = 105;
    r.mode = LevelMode::Story;
    r.total = 42, r.maxSteps = 0, r.leftTiles = 9, r.leftSteps = 0, r.leftCoins = 0, r.combo = 0, r.maxCombo = 4;
    r.playTime = 12.5f;
    return r;
}

// The id is 1 on purpose: it is also the number of a classic level, so the family and counter
// tests can tell whether endless play wrongly reads or raises the counts of classic level 1.
Readout Endless() {
    Readout r;
    r.id = 1;
    r.mode = LevelMode::Endless;
    r.total = 120, r.leftTiles = 10000, r.leftSteps = 10000, r.leftCoins = 10000;
    r.playTime = 95.0f;
    return r;
}

// The analytics road's test host (simulated SDKs and Java side, a journal in a fresh
// data folder), with the player records, the reporter and the package registered.
class Reporter : public RoadTesting::Road {
protected:
    // The store is closed and opened again after the road has made its fresh data folder, so the
    // records are loaded from there and not kept from the previous test. BiReport::Init is not
    // called here; a test that wants it calls it itself.
    void SetUp() override {
        Kinet::Application::SetVersion("1.0.0", 1);
        Road::SetUp();
        ResetGame();
        DataManager::Instance().Deinit();
        DataManager::Instance().Init();
        // SetUp runs on the finished object, so the virtual call reaches a subclass's answer.
        // Without the package module_ stays null and no listener is attached.
        if (RegisterPackage()) {
            module_ = std::make_shared<Module::AnalysisModule>();
            GS::GameContext::RegisterPackage(module_);
            // Both listeners append to the same seen_ list, which is what lets a test check that
            // the properties came before the event and not merely that both were sent.
            module_->AddOnSetUserProperty([this](IAnalysis&, const PropertyInfo& p) {
                seen_.push_back("property " + p.Key + "=" + p.Value);
            });
            module_->AddOnSendEvent([this](IAnalysis&, const EventInfo& e) {
                seen_.push_back("event " + e.EventName);
                // The event is copied because the callback only lends a reference, and the tests
                // read it after the callback has returned.
                events_.push_back(std::make_shared<EventInfo>(e));
            });
        }
        Kinet::Trace::SetSink([this](const std::string& line) { traced_.push_back(line); });
    }
    // The order matters. The game objects stop first, Settle lets work already queued finish, and
    // the store is flushed while its folder and the host still exist. Only then are the store, the
    // module and the road taken down.
    void TearDown() override {
        // Unregister ignores a readout that is not the current one, so passing the current one
        // clears whatever is registered.
        LevelReadout::Unregister(LevelReadout::Current());
        NotificationManager::Instance().Deinit();
        BiReport::Instance().Deinit();
        Settle();
        DataManager::Instance().FlushWrites(std::chrono::milliseconds(2000));
        DataManager::Instance().Deinit();
        module_.reset();
        Road::TearDown();
        ResetGame();
        // A test may have changed the version, as the topic test does with 1.1.0, and the value is
        // shared by the whole process.
        Kinet::Application::SetVersion("1.0.0", 1);
    }
    // A subclass that returns false gets empty seen_ and events_ lists, so its tests have to look
    // at the console and the journal instead.
    virtual bool RegisterPackage() const { return true; }

    // Clears the process-wide state that would otherwise leak from one test into the next. It runs
    // in both SetUp and TearDown, so a test also starts clean after one that did not use this
    // fixture. The empty function takes away an ad check installed by a test.
    static void ResetGame() {
        BiReport::Instance().Deinit();
        NotificationManager::Instance().Deinit();
        Kordane::Notifications::AndroidNotificationCenter::ResetForTests();
        BiReport::SetFullScreenAdCheck({});
        Kinet::Trace::Reset();
    }

    // The user properties of the profile start-up are not the reporter's.
    void ForgetProfileProperties() {
        // Settle comes first so that profile properties still on their way are in the list before
        // it is filtered; otherwise they would turn up after the clean-up.
        Settle();
        std::vector<std::string> kept;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        // Lines of other properties and of events stay in their order.
        for (const auto& line : seen_)
            if (line.rfind("property activedays=", 0) != 0 && line.rfind("property lib_first_open_timestamp=", 0) != 0 &&
                line.rfind("property installDays=", 0) != 0)
                kept.push_back(line);
        seen_ = kept;
    }

    BiReport& Bi() { return BiReport::Instance(); }
    // A reference into the live store: what a test sets here is what the reporter reads next.
    // Fetch it again after the store has been closed and reopened.
    BiReportData& Counters() { return DataManager::Instance().BiReportData(); }

    // The last event the package passed on, with the given name.
    std::shared_ptr<EventInfo> Last(const std::string& name) {
        Settle();
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if ((*it)->EventName == name) return *it;
        // Null when no such event arrived. A found event is shared, so it stays usable after
        // events_ has been cleared.
        return nullptr;
    }
    // The pointer leads into the event's own list and is valid as long as the event is. A null
    // result may go straight to Int or Text, which turn it into a marker value.
    static const EventParameter* Param(const EventInfo& e, const std::string& key) {
        for (const auto& p : e.Parameters)
            if (p.Key == key) return &p;
        return nullptr;
    }
    // Leaves out the parameters whose names start with lib_, which the package adds, and keeps the
    // sending order, so a comparison with a list checks the order as well as the names.
    static std::vector<std::string> Keys(const EventInfo& e) {
        std::vector<std::string> keys;
        for (const auto& p : e.Parameters)
            if (p.Key.rfind("lib_", 0) != 0) keys.push_back(p.Key);
        return keys;
    }
    std::size_t Count(const std::string& name) {
        Settle();
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& e : events_) n += e->EventName == name;
        return n;
    }

    // Each firebase event of the journal as {"event", "params"}, keys in line order,
    // without the two parameters the package adds (each event must end with them).
    std::vector<std::string> JournalEvents() {
        // Settle delivers what is queued and Flush writes it out; reading the file before both
        // could miss the last events.
        Settle();
        Kinet::Sdk::Journal::Flush();
        std::ifstream in(Kinet::Sdk::Journal::PathIn(folder_.str()));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // The ordered type keeps the keys as they stand in the line. The plain json type sorts
            // them, which would hide a change in parameter order.
            auto j = nlohmann::ordered_json::parse(line);
            if (!j.contains("event") || j.value("sdk", "") != "firebase") continue;
            nlohmann::ordered_json params = j["params"];
            std::vector<std::string> keys;
            for (const auto& item : params.items()) keys.push_back(item.key());
            EXPECT_GE(keys.size(), 2u) << line;
            // EXPECT_GE records a failure but carries on, so this check is still needed: with one
            // key, size() - 2 would wrap around to a huge index.
            if (keys.size() >= 2) {
                EXPECT_EQ(keys[keys.size() - 2], "lib_net_status") << line;
                EXPECT_EQ(keys[keys.size() - 1], "lib_event_timestamp") << line;
            }
            // Removed once their place is checked, because the network state and the time are not
            // part of the event table and the time differs from run to run.
            params.erase("lib_net_status");
            params.erase("lib_event_timestamp");
            // A new row with event first and params second gives the same text layout as the lines
            // of the expected file, so rows can be compared as strings.
            nlohmann::ordered_json row;
            row["event"] = j["event"];
            row["params"] = params;
            out.push_back(row.dump());
        }
        return out;
    }

    std::shared_ptr<Module::AnalysisModule> module_;
    // Properties and events together in order of arrival, as "property key=value" and "event
    // name".
    std::vector<std::string> seen_;
    std::vector<std::shared_ptr<EventInfo>> events_;
    std::vector<std::string> traced_;
};

// Gives a marker instead of failing: -999999 for a missing parameter and -999998 for one that is
// not a 64-bit integer, so the message of a failed EXPECT_EQ tells the two cases apart.
std::int64_t Int(const EventParameter* p) {
    if (p == nullptr) return -999999;
    const auto* v = std::get_if<std::int64_t>(&p->Value);
    return v ? *v : -999998;
}
// The same idea for text: a missing parameter and one of another type give two different markers.
std::string Text(const EventParameter* p) {
    if (p == nullptr) return "<missing>";
    const auto* v = std::get_if<std::string>(&p->Value);
    return v ? *v : "<not text>";
}

// Every operation once: outside a level, then in classic level 7, story level 105 and
// the endless mode.
void DriveEveryOperation(BiReport& bi) {
    // The calls run in the order of the rows in bi_events.jsonl, so adding, removing or moving one
    // changes the table. game_config_init is sent just this once, and the table test relies on
    // that when it counts the user properties.
    bi.ReportGameConfigInit(1);
    // These two depend on fresh records: with no earlier start stored, both the first open and the
    // update are reported. The direct calls further down send the same events without that
    // condition.
    bi.ReportAppFirstOpenIfNeeded();
    bi.ReportAppUpdateIfNeeded();
    bi.ReportAppOpen();
    bi.ReportPushClickIfNeeded(false);  // no push: nothing
    bi.ReportAppFirstOpen();
    bi.ReportAppUpdateOpen("0.9.0", 12);
    bi.ReportPushClick("p1");
    bi.ReportPrivacyPv();
    bi.ReportTosClick(BiReport::tos_click_welcome);
    bi.ReportPrivacyPolicyClick(BiReport::privacy_policy_click_welcome);
    bi.ReportPrivacyAccept();
    bi.ReportHomePv();
    bi.ReportHomePlayClick();
    bi.ReportHomeStoryClick();
    bi.ReportStoryPv();
    bi.ReportStoryDiscoverClick(BiReport::story_discover_click_story_card);
    bi.ReportStoryScenePv("Forest", BiReport::story_scene_pv_story_card);
    bi.ReportStoryLevelsPv();
    bi.ReportShopPv(BiReport::shop_pv_home);
    bi.ReportShopClick(BiReport::shop_click_random, BiReport::shop_page_cube);
    bi.ReportSkinUnlock(BiReport::shop_page_cube, "cube_03", 2);
    bi.ReportSkinUse(BiReport::shop_page_background, "bg_02");
    bi.ReportCoinLackPv();
    bi.ReportSettingSound(BiReport::settings_from_home, BiReport::settings_result_off);
    bi.ReportSettingVibration(BiReport::settings_from_home, BiReport::settings_result_on);
    bi.ReportRatePv();
    bi.ReportRateStar(4);
    bi.ReportStoryGuidePv();
    bi.ReportSkinsGuidePv();
    // The second argument picks the scene text. The coin test near the end expects 1 to give
    // reward_ad and 4 to give item_use.
    bi.ReportCoinIncrease(100, 1);
    bi.ReportCoinDecrease(-100, 4);
    // With the last argument false, the event is dropped while a full-screen ad shows. It goes out
    // here because ResetGame has removed the ad check.
    bi.ReportAppQuit(BiReport::app_scene_home, BiReport::app_type_front_to_back, false);
    bi.ReportAppResume(BiReport::app_scene_home, BiReport::app_type_back_to_front, false);

    const Readout classic = Classic7();
    {
        // Scope takes a non-const pointer, hence the cast; the getters themselves are const. The
        // readout is declared outside the block and so outlives its registration.
        LevelReadout::Scope level(const_cast<Readout*>(&classic));
        // The counters rise before the parameters are built, so this event already carries start
        // count 1 and rank_lid 1. The fail, revive and quit calls below raise theirs in the same
        // way, which makes their order part of the expected rows.
        bi.ReportGameNewStart(EntryMode::Normal);
        bi.ReportGameContinue(BiReport::game_continue_saved_play, true);
        // The first argument selects the scene, the second is out_num and the last three form the
        // coordinate. The trace test shows it: 1, 1, 2, 0, 3 becomes scene=coin, out_num=1,
        // coordinate=2_0_3.
        bi.ReportNuvix(0, 1, 2, 0, 3);
        bi.ReportTapBlocked(BiReport::tap_blocked_non_adjacent, 2, 3, 1, 4, 0);
        bi.ReportCoinCubeClick(BiReport::FormatF2(classic.playTime), 1, 3, 3, 1);
        bi.ReportItemUse(BiReport::FormatF2(20.0), 21, 2, BiReport::item_use_rocket);
        bi.ReportSwipe(17, -4);
        bi.ReportGameFail();
        bi.ReportGameSettlePv(BiReport::game_settle_pv_fail, 0);
        bi.ReportGameSettleClick(BiReport::game_settle_pv_fail, BiReport::game_settle_pv_type_reward_ad);
        bi.ReportGameReviveClick();
        bi.ReportGameReviveSuccess();
        bi.ReportGuideDismiss(BiReport::guide_dismiss_tap, 61256);
        bi.ReportGameWin();
        bi.ReportGameQuit(BiReport::game_quit_page_back);
    }
    const Readout story = Story105();
    {
        LevelReadout::Scope level(const_cast<Readout*>(&story));
        // Starting from the story level list raises the overall count to 2 but not the level's own
        // start count, so the rows of this block have rank_lid 2 and level_start_num 0.
        bi.ReportGameNewStart(EntryMode::StoryLevelList);
        bi.ReportNuvix(3, 1, 0, 0, 0);
        bi.ReportGameWin();
        bi.ReportGameSettlePv(BiReport::game_settle_pv_win, 1);
        bi.ReportGameSettleClick(BiReport::game_settle_pv_win, BiReport::game_settle_pv_type_story);
        bi.ReportGameContinue(BiReport::game_continue_back_to_front, false);
        bi.ReportGameQuit(BiReport::game_quit_front_to_back);
    }
    const Readout endless = Endless();
    {
        LevelReadout::Scope level(const_cast<Readout*>(&endless));
        // Endless play has its own start counter, so the overall count stays at 2 here.
        bi.ReportGameNewStart(EntryMode::Normal);
        bi.ReportEndlessLayerClear(6, 1);
        bi.ReportItemUse(BiReport::FormatF2(95.0), 10000, 10000, BiReport::item_use_hint);
        bi.ReportAppQuit(BiReport::GetAppSceneByLevelMode(LevelMode::Endless), BiReport::app_type_front_to_back,
                         false);
        bi.ReportGameQuit(BiReport::game_quit_setting_quit);
    }
}

// The reporter's five user properties in the journal, in order.
std::vector<std::string> JournalPropertyKeys(const std::string& journal) {
    // Reads the file as it is, without settling or flushing, so call it after JournalEvents, which
    // does both.
    std::ifstream in(journal);
    std::vector<std::string> out;
    // A fixed list, because the journal also holds the properties of the profile start-up, and
    // those would upset the count of five for an event.
    static const std::vector<std::string> five = {"coins_hold", "coins_cost", "current_skin_cube", "current_skin_bg",
                                                  "ability"};
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line);
        if (!j.contains("user_property") || j.value("sdk", "") != "firebase") continue;
        const std::string key = j["user_property"];
        if (std::find(five.begin(), five.end(), key) != five.end()) out.push_back(key);
    }
    return out;
}

TEST_F(Reporter, BiReportEventTableMatchesTheReviewedFile) {
    // As in the game: the package has started and its SDKs are ready (the package keeps
    // only so many user properties while its SDKs start).
    Bi().Init();
    Settle(20);
    DriveEveryOperation(Bi());
    const auto actual = JournalEvents();
    // Every event but game_config_init set the five properties first.
    const auto keys = JournalPropertyKeys(Kinet::Sdk::Journal::PathIn(folder_.str()));
    // With n events, n - 1 of them bring five properties: 3 events would give 10 keys. It is an
    // ASSERT because the loop below reads keys[i + 4] and needs a multiple of five.
    ASSERT_EQ(keys.size(), 5 * (actual.size() - 1));
    for (std::size_t i = 0; i < keys.size(); i += 5) {
        EXPECT_EQ(keys[i], "coins_hold");
        EXPECT_EQ(keys[i + 4], "ability");
    }
    const std::string path = std::string(ZORRIN_APP_TEST_DATA) + "/bi_events.jsonl";
    // With the variable set, the file is rewritten from this run and then compared with itself, so
    // such a run tells nothing about changes; look at the file's difference instead. The stream
    // closes at the end of the block, before the file is read again.
    if (std::getenv("ZORRIN_WRITE_BI_EVENTS") != nullptr) {
        std::ofstream out(path, std::ios::trunc);
        for (const auto& line : actual) out << line << "\n";
    }
    std::ifstream in(path);
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) expected.push_back(line);
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const std::string a = i < actual.size() ? actual[i] : "<none>";
        const std::string e = i < expected.size() ? expected[i] : "<none>";
        EXPECT_EQ(a, e) << "line " << i + 1 << " of " << path
                        << " (a changed event is a reviewed change: ZORRIN_WRITE_BI_EVENTS=1 rewrites it)";
    }
}

TEST_F(Reporter, BiReportParameterConversion) {
    Bi().ReportRateStar(5);
    // A text without a value, whether an empty optional here or a null pointer in the next call,
    // is sent as the text "null"; the parameter is not left out.
    Bi().ReportStoryScenePv(std::nullopt, BiReport::story_scene_pv_level_home);
    Bi().ReportSkinUse(static_cast<const char*>(nullptr), "bg_01");
    const auto rate = Last("rate_star");
    ASSERT_TRUE(rate);
    // Compares the whole variant, so the type has to match too: a floating-point 5 or the text "5"
    // would fail.
    EXPECT_EQ(Param(*rate, "num")->Value, EventParameter::ValueType(std::int64_t{5}));
    const auto story = Last("story_scene_pv");
    ASSERT_TRUE(story);
    EXPECT_EQ(Param(*story, "story")->Value, EventParameter::ValueType(std::string("null")));
    EXPECT_EQ(Text(Param(*story, "scene")), "home");
    EXPECT_EQ(Text(Param(*Last("skin_use"), "type")), "null");
}

TEST_F(Reporter, BiReportFamilies) {
    // The counts differ from one another (3, 4, 9 and 2), so a value read from the wrong counter
    // is recognised by its number.
    Counters().SetStartTimes(3);
    Counters().SetEndlessStartTimes(4);
    Counters().SetLevelStartTimes(1, 9);  // the endless id must not read the classic level's counts
    Counters().SetLevelReplayTimes(105, 2);

    struct Case {
        const char* name;
        std::function<Readout()> readout;  // null: outside a level
        std::string activity;
        std::int64_t activityId, levelId, startNum, replayNum;
    };
    // Outside a level and in endless play levelid is 0, although the endless readout has id 1.
    // Endless takes its start number 4 from its own counter, not the 9 of classic level 1. Story
    // level 105 belongs to activity 1 and 212 to activity 2.
    const std::vector<Case> cases = {
        {"outside", nullptr, "outside", 1, 0, 0, 0},
        {"classic", Classic7, "classic", 0, 7, 0, 0},
        {"story 105", Story105, "story", 1, 105, 0, 2},
        {"story 212", [] { auto r = Story105(); r.id = 212; return r; }, "story", 2, 212, 0, 0},
        {"endless", Endless, "endless", 1, 0, 4, 0},
    };
    for (const auto& c : cases) {
        // Last finds the newest event of a name, so without this an event that failed to arrive
        // would be covered by the one from the case before.
        events_.clear();
        Readout r;
        // The scope is declared after the readout and so destroyed before it, which unregisters
        // the pointer while it still points to a live object. For the case outside a level it
        // stays empty.
        std::unique_ptr<LevelReadout::Scope> scope;
        if (c.readout) {
            r = c.readout();
            scope = std::make_unique<LevelReadout::Scope>(&r);
        }
        // The two calls stand for two groups of common parameters: the settle click also carries
        // the four level counts, while the swipe has just the activity, level and rank.
        Bi().ReportGameSettleClick("win", "free");  // ReportGameCommon0
        Bi().ReportSwipe(20, 0);                     // ReportGameCommon
        const auto settle = Last("game_settle_click");
        const auto swipe = Last("swipe");
        ASSERT_TRUE(settle && swipe) << c.name;
        for (const auto& e : {settle, swipe}) {
            EXPECT_EQ(Text(Param(*e, "activity_name")), c.activity) << c.name;
            EXPECT_EQ(Int(Param(*e, "activity_id")), c.activityId) << c.name;
            EXPECT_EQ(Int(Param(*e, "levelid")), c.levelId) << c.name;
            EXPECT_EQ(Int(Param(*e, "rank_lid")), 3) << c.name;
        }
        EXPECT_EQ(Int(Param(*settle, "level_start_num")), c.startNum) << c.name;
        EXPECT_EQ(Int(Param(*settle, "level_replay_num")), c.replayNum) << c.name;
        EXPECT_EQ(Int(Param(*settle, "level_fail_num")), 0) << c.name;
        EXPECT_EQ(Int(Param(*settle, "level_revive_num")), 0) << c.name;
        EXPECT_EQ(Keys(*swipe), (std::vector<std::string>{"anglex", "angley", "activity_name", "activity_id",
                                                          "levelid", "rank_lid"}));
    }
    // Outside a level the level getters read 0.
    Bi().ReportGameFail();
    // The scope of the last case has ended, so no level is registered. The fail count stays 0 as
    // well, because a failure outside a level raises nothing.
    const auto fail = Last("game_fail");
    EXPECT_EQ(Keys(*fail), (std::vector<std::string>{"fail_tools_num", "remaining_cubes", "remaining_moves",
                                                     "remaining_coin_cubes", "current_combo", "max_combos",
                                                     "level_start_num", "level_replay_num", "level_fail_num",
                                                     "level_revive_num", "activity_name", "activity_id", "levelid",
                                                     "rank_lid"}));
    for (const char* key : {"fail_tools_num", "remaining_cubes", "remaining_moves", "level_fail_num"})
        EXPECT_EQ(Int(Param(*fail, key)), 0) << key;
}

// The values a reporting call may raise, gathered so that one comparison also catches a counter
// that should have stayed still. The cases fill it by position, so keep the field order.
struct CounterState {
    int all, endlessStart, endlessQuit, start, replay, fail, revive, quit;
    bool operator==(const CounterState&) const = default;
};
// Lets gtest print the counters by name when a comparison fails.
std::ostream& operator<<(std::ostream& os, const CounterState& s) {
    return os << "{all " << s.all << ", endless start " << s.endlessStart << ", endless quit " << s.endlessQuit
              << ", start " << s.start << ", replay " << s.replay << ", fail " << s.fail << ", revive " << s.revive
              << ", quit " << s.quit << "}";
}

TEST_F(Reporter, BiReportCounters) {
    struct Case {
        const char* name;
        std::function<Readout()> readout;
        std::function<void(BiReport&)> op;
        CounterState after;  // from all zeros
    };
    // A normal start raises the overall and the level's start count. Replay and retry raise the
    // replay count in place of the start count, the story level list raises just the overall one,
    // and endless play touches only its own counters. Outside a level nothing is raised.
    const std::vector<Case> cases = {
        {"new start classic", Classic7, [](BiReport& b) { b.ReportGameNewStart(EntryMode::Normal); },
         {1, 0, 0, 1, 0, 0, 0, 0}},
        {"replay classic", Classic7, [](BiReport& b) { b.ReportGameNewStart(EntryMode::Replay); },
         {1, 0, 0, 0, 1, 0, 0, 0}},
        {"retry story", Story105, [](BiReport& b) { b.ReportGameNewStart(EntryMode::Retry); },
         {1, 0, 0, 0, 1, 0, 0, 0}},
        {"level list story", Story105, [](BiReport& b) { b.ReportGameNewStart(EntryMode::StoryLevelList); },
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"new start endless", Endless, [](BiReport& b) { b.ReportGameNewStart(EntryMode::Normal); },
         {0, 1, 0, 0, 0, 0, 0, 0}},
        {"new start outside", nullptr, [](BiReport& b) { b.ReportGameNewStart(EntryMode::Normal); },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"fail classic", Classic7, [](BiReport& b) { b.ReportGameFail(); }, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"fail outside", nullptr, [](BiReport& b) { b.ReportGameFail(); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"revive story", Story105, [](BiReport& b) { b.ReportGameReviveSuccess(); }, {0, 0, 0, 0, 0, 0, 1, 0}},
        {"revive click counts nothing", Classic7, [](BiReport& b) { b.ReportGameReviveClick(); },
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"quit classic", Classic7, [](BiReport& b) { b.ReportGameQuit("page_back"); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"quit endless", Endless, [](BiReport& b) { b.ReportGameQuit("page_back"); }, {0, 0, 1, 0, 0, 0, 0, 0}},
        {"quit outside", nullptr, [](BiReport& b) { b.ReportGameQuit("page_back"); }, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Puts the defaults into the live record, so the counts of one case do not add to the
        // next.
        DataManager::Instance().BiReportData() = BiReportData::DefaultBiReportData();
        Readout r;
        std::unique_ptr<LevelReadout::Scope> scope;
        if (c.readout) {
            r = c.readout();
            scope = std::make_unique<LevelReadout::Scope>(&r);
        }
        events_.clear();
        c.op(Bi());
        // Outside a level this is 0 and in endless play 1, so the endless cases also check that
        // the counts of classic level 1 stay at 0.
        const int id = r.id;
        const auto& k = Counters();
        const CounterState state{k.GetStartTimes(),          k.GetEndlessStartTimes(),  k.GetEndlessQuitTimes(),
                                 k.GetLevelStartTimes(id),   k.GetLevelReplayTimes(id), k.GetLevelFailTimes(id),
                                 k.GetLevelReviveTimes(id),  k.GetLevelQuitTimes(id)};
        EXPECT_EQ(state, c.after) << c.name;
        Settle();
        // One event per operation, even outside a level where nothing is counted. As an ASSERT it
        // also guards the back() below.
        ASSERT_EQ(events_.size(), 1u) << c.name;
        // The counts are raised before the parameters are built.
        const auto& e = *events_.back();
        if (e.EventName == "game_new_start" && c.readout) {
            // Endless play shows its own start counter as level_start_num, so a first endless
            // start sends 1 there and 0 as rank_lid.
            const int shown = r.mode == LevelMode::Endless ? c.after.endlessStart : c.after.start;
            EXPECT_EQ(Int(Param(e, "level_start_num")), shown) << c.name;
            EXPECT_EQ(Int(Param(e, "rank_lid")), c.after.all) << c.name;
        }
        if (e.EventName == "game_quit") {
            // At most one of the two is non-zero in a case, so the sum is the expected number for
            // both: 1 + 0 in classic and 0 + 1 in endless play.
            EXPECT_EQ(Int(Param(e, "level_quit_num")), c.after.quit + c.after.endlessQuit) << c.name;
        }
        if (e.EventName == "game_fail") {
            EXPECT_EQ(Int(Param(e, "level_fail_num")), c.after.fail) << c.name;
        }
    }
}

TEST_F(Reporter, BiReportAdGuard) {
    for (const bool showing : {false, true}) {
        BiReport::SetFullScreenAdCheck([showing] { return showing; });
        // The first pass counts a quit of level 7; without the reset the second pass would find 1
        // where it expects 0.
        DataManager::Instance().BiReportData() = BiReportData::DefaultBiReportData();
        const Readout r = Classic7();
        LevelReadout::Scope level(const_cast<Readout*>(&r));
        events_.clear();
        // These four calls are not marked as caused by an ad. They all go out when no ad shows and
        // are all dropped when one does.
        Bi().ReportAppQuit("classic_gaming", "front_to_back", false);
        Bi().ReportAppResume("classic_gaming", "back_to_front", false);
        Bi().ReportGameContinue("back_to_front", false);
        Bi().ReportGameQuit("front_to_back");
        Settle();
        EXPECT_EQ(events_.size(), showing ? 0u : 4u) << "showing " << showing;
        // A dropped quit must not be counted either, or the count would run ahead of the events
        // sent.
        EXPECT_EQ(Counters().GetLevelQuitTimes(7), showing ? 0 : 1) << "showing " << showing;
        events_.clear();
        // With the last argument true the events belong to the ad itself and pass in both rounds
        // of the loop.
        Bi().ReportAppQuit("classic_gaming", "reward_ad", true);
        Bi().ReportAppResume("home", "reward_ad", true);
        Bi().ReportGameContinue("saved_play", true);
        Settle();
        std::vector<std::string> names;
        for (const auto& e : events_) names.push_back(e->EventName);
        EXPECT_EQ(names, (std::vector<std::string>{"app_quit", "app_resume", "game_continue"})) << showing;
        EXPECT_EQ(Text(Param(*events_[0], "type")), "reward_ad");
    }
}

TEST_F(Reporter, BiReportUserPropertiesBeforeEveryEventButConfigInit) {
    auto& user = DataManager::Instance().UserData();
    user.CoinNumber = 120;
    user.ConsumedCoinNumber = 30;
    // Skin 3 is added to the player's list as well as being made the current one, so the record
    // agrees with itself.
    user.TileSkinIDs.push_back(3);
    user.CurrentTileSkinID = 3;
    Bi().ReportGameConfigInit(2);
    Bi().ReportHomePv();
    ForgetProfileProperties();
    const std::vector<std::string> expected = {
        "event game_config_init",
        "property coins_hold=120",
        "property coins_cost=30",
        "property current_skin_cube=3",
        "property current_skin_bg=" + std::to_string(user.GetCurrentBackgroundSkinID()),
        "property ability=Null",
        "event home_pv",
    };
    // The whole sequence is compared: the config event comes with no properties before it, then
    // the five properties in their fixed order, then the event they belong to.
    EXPECT_EQ(seen_, expected);

    struct Tag {
        int passed;
        float playTime;
        int blocked;
        const char* text;
    };
    // Four passed levels with play time 4 and no blocked taps give Strong, 10 blocked taps of 100
    // give Medium, and play time 20 gives Weak. The last row repeats the first one's figures with
    // three passed levels and gives Null, so the number of passed levels is what decides there.
    for (const Tag& t : {Tag{4, 4.0f, 0, "Strong"}, Tag{4, 4.0f, 10, "Medium"}, Tag{4, 20.0f, 0, "Weak"},
                         Tag{3, 4.0f, 0, "Null"}}) {
        user.PassedClassicLevelID = t.passed;
        auto& k = Counters();
        // Levels 1 to 4 are filled in each row, including the one with three passed levels.
        for (int level = 1; level <= 4; ++level) {
            k.LevelTotalPlayTimes[level] = t.playTime;
            k.LevelTotalTapBlockedTimes[level] = t.blocked;
            k.LevelTotalTapTimes[level] = 100;
        }
        seen_.clear();
        Bi().ReportRatePv();
        Settle();
        // Five properties and the event itself. ability is the last property, hence index 4 below.
        ASSERT_EQ(seen_.size(), 6u);
        EXPECT_EQ(seen_[4], std::string("property ability=") + t.text);
    }
}

TEST_F(Reporter, BiReportTraceLineHasTheParametersInOrderAndNoProperties) {
    // The trace lines are checked without a Settle, so the reporter has to write them during the
    // call itself and not from queued work.
    Kinet::Trace::Enable("bi");
    Bi().ReportAppUpdateOpen("", 1);
    Bi().ReportHomePv();
    Bi().ReportGameConfigInit(1);
    Bi().ReportNuvix(1, 1, 2, 0, 3);
    // Four calls give four lines: the user properties set before three of them leave no trace
    // line.
    ASSERT_EQ(traced_.size(), 4u);
    // An empty text still prints its name and the equals sign.
    EXPECT_EQ(traced_[0], "bi: app_update_open last_version= last_classic_levelid=1");
    EXPECT_EQ(traced_[1], "bi: home_pv");
    EXPECT_EQ(traced_[2], "bi: game_config_init node=1");
    EXPECT_EQ(traced_[3],
              "bi: tap_out scene=coin out_num=1 coordinate=2_0_3 current_combo=0 max_combos=0 "
              "activity_name=outside activity_id=1 levelid=0 rank_lid=0");
}

TEST_F(Reporter, BiReportPushOverrideAndTheFirstStart) {
    // First start: first open, then the update from "" with the next classic level.
    DataManager::Instance().UserData().PassedClassicLevelID = 0;
    // The same order as a real start. The push call at the end sends nothing because no push
    // opened the app, which leaves three events.
    Bi().ReportAppFirstOpenIfNeeded();
    Bi().ReportAppUpdateIfNeeded();
    Bi().ReportAppOpen();
    Bi().ReportPushClickIfNeeded(false);
    Settle();
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[0]->EventName, "app_first_open");
    EXPECT_EQ(events_[1]->EventName, "app_update_open");
    EXPECT_EQ(Text(Param(*events_[1], "last_version")), "");
    // No classic level is passed yet, so the next one is 0 + 1 = 1.
    EXPECT_EQ(Int(Param(*events_[1], "last_classic_levelid")), 1);
    EXPECT_EQ(Text(Param(*events_[2], "type")), "normal");
    EXPECT_FALSE(Counters().IsFirstOpen);
    EXPECT_EQ(Counters().LastVersion, "1.0.0");

    // A second start (the records read back) reports neither.
    Settle();
    // The records must be on disk before the store is closed. The archives are then reset too, so
    // that Init reads the files and not a copy kept in memory.
    ASSERT_TRUE(DataManager::Instance().FlushWrites(std::chrono::milliseconds(2000)));
    DataManager::Instance().Deinit();
    Terravel::Archive::Archives::ResetForTests();
    DataManager::Instance().Init();
    EXPECT_FALSE(Counters().IsFirstOpen);
    events_.clear();
    // The stored version equals the running one, 1.0.0, and the first-open mark is off, so neither
    // call has anything to send.
    Bi().ReportAppFirstOpenIfNeeded();
    Bi().ReportAppUpdateIfNeeded();
    EXPECT_EQ(Count("app_first_open") + Count("app_update_open"), 0u);

    // A push opened the app: "push", and the click once.
    Kinet::Sdk::SetLaunchRemoteNotificationId("p7");
    Bi().ReportAppOpen();
    Bi().ReportPushClickIfNeeded(false);
    Bi().ReportAppResume("home", "back_to_front", false);
    EXPECT_EQ(Text(Param(*Last("app_open"), "type")), "push");
    EXPECT_EQ(Text(Param(*Last("push_click"), "push_id")), "p7");
    // The call passed back_to_front; the pending push replaces that type, just as it turned normal
    // into push for app_open.
    EXPECT_EQ(Text(Param(*Last("app_resume"), "type")), "push");
}

TEST_F(Reporter, BiReportFocusReportsAPushOnceAndLosingFocusClearsIt) {
    // Init has to come before the focus changes: the test makes no report call of its own and
    // expects the click to come from raising focusChanged.
    NotificationManager::Instance().Init();
    Settle();
    events_.clear();
    Kinet::Sdk::SetLaunchRemoteNotificationId("p9");  // a push brought the app back
    Kinet::Application::focusChanged.Raise(true);
    EXPECT_EQ(Count("push_click"), 1u);
    EXPECT_EQ(Text(Param(*Last("push_click"), "push_id")), "p9");
    // Losing and regaining focus must not report p9 a second time, so the count stays at 1.
    Kinet::Application::focusChanged.Raise(false);
    Kinet::Application::focusChanged.Raise(true);
    EXPECT_EQ(Count("push_click"), 1u);
}

TEST(BiReportFormat, FormatF2IsLocaleFree) {
    // A C++ global locale with "," decimals and "." grouping, and the C locale of de_DE where
    // the host has one.
    struct German : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // "\3" means groups of three digits, so a formatter that follows this locale would print
        // 1234.5 as 1.234,50.
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale object takes ownership of the new facet and deletes it, so no delete is needed
    // here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new German));
    // Copied into a string because the text setlocale returns may be overwritten by the next call
    // to it.
    const std::string cPrevious = std::setlocale(LC_ALL, nullptr);
    // On a host without this locale the call returns null and changes nothing; the C++ locale
    // above still puts the formatter to the test.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(BiReport::FormatF2(1.5), "1.50");
    // The float nearest to 2.675 lies slightly below it, at about 2.67499995, so two decimals give
    // 2.67 and not 2.68.
    EXPECT_EQ(BiReport::FormatF2(2.675f), "2.67");
    EXPECT_EQ(BiReport::FormatF2(1234.5), "1234.50");
    EXPECT_EQ(BiReport::FormatF2(0.0), "0.00");
    // Both locales belong to the whole process and would affect later tests. The checks above are
    // EXPECTs, so this is reached even when one of them fails.
    std::setlocale(LC_ALL, cPrevious.c_str());
    std::locale::global(previous);
    EXPECT_EQ(BiReport::FormatF2(1234.5), "1234.50");
}

TEST(BiReportNames, ActivityAndSceneOfEachMode) {
    EXPECT_STREQ(EnumExtension::GetBiString(LevelMode::Classic), "classic");
    EXPECT_STREQ(EnumExtension::GetBiString(LevelMode::Story), "story");
    EXPECT_STREQ(EnumExtension::GetBiString(LevelMode::Endless), "endless");
    // A value outside the enum gives an empty text, not a null pointer; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(EnumExtension::GetBiString(static_cast<LevelMode>(7)), "");
    EXPECT_EQ(BiReport::GetAppSceneByLevelMode(LevelMode::Classic), "classic_gaming");
    EXPECT_EQ(BiReport::GetAppSceneByLevelMode(LevelMode::Story), "story_gaming");
    EXPECT_EQ(BiReport::GetAppSceneByLevelMode(LevelMode::Endless), "endless_gaming");
    EXPECT_EQ(BiReport::GetAppSceneByLevelMode(static_cast<LevelMode>(-1)), "");
}

TEST(BiReportReadout, CurrentFollowsTheLevelObject) {
    // Relies on earlier tests having left no readout registered, which the fixture's TearDown
    // takes care of.
    EXPECT_EQ(LevelReadout::Current(), nullptr);
    Readout a, b;
    {
        LevelReadout::Scope first(&a);
        EXPECT_EQ(LevelReadout::Current(), &a);
        LevelReadout::Unregister(&b);  // not the current one: nothing
        EXPECT_EQ(LevelReadout::Current(), &a);
    }
    EXPECT_EQ(LevelReadout::Current(), nullptr);
}

// No analytics package registered: one line, the events dropped.
class ReporterWithoutPackage : public Reporter {
    bool RegisterPackage() const override { return false; }
};

TEST_F(ReporterWithoutPackage, BiReportDropsEventsWithOneLine) {
    Kinet::ConsoleCapture capture;
    Bi().ReportHomePv();
    Bi().ReportGameConfigInit(1);
    // A coin change in the player record sends an event too, so three events are dropped here by
    // two different routes, and the line still appears once.
    DataManager::Instance().UserData().AddCoinNumber(5, 0, false);
    EXPECT_EQ(capture.Count(BiReport::kNoPackageLine), 1u);
    EXPECT_TRUE(JournalEvents().empty());
}

TEST_F(Reporter, BiReportResolvesThePackageOnFirstUseWithoutInit) {
    Kinet::ConsoleCapture capture;
    Bi().ReportHomePv();  // Init has not run
    EXPECT_EQ(Count("home_pv"), 1u);
    EXPECT_EQ(capture.Count(BiReport::kNoPackageLine), 0u);
}

TEST_F(Reporter, BiReportCoinChangesOfThePlayerRecord) {
    auto& user = DataManager::Instance().UserData();
    user.CoinNumber = 300;
    // More is taken than the 300 coins held. The event carries the requested -500 and not the
    // amount that was there.
    user.AddCoinNumber(-500, 4, false);
    // A change of 0 counts as an increase and is still reported, with num 0.
    user.AddCoinNumber(0, 1, false);
    // Reason -1 keeps the change out of the reports, which is why two events are expected from
    // three calls.
    user.AddCoinNumber(50, -1, false);
    Settle();
    std::vector<std::string> names;
    for (const auto& e : events_) names.push_back(e->EventName);
    EXPECT_EQ(names, (std::vector<std::string>{"coin_decrease", "coin_increase"}));
    EXPECT_EQ(Int(Param(*events_[0], "num")), -500);
    EXPECT_EQ(Text(Param(*events_[0], "scene")), "item_use");
    EXPECT_EQ(Int(Param(*events_[1], "num")), 0);
    EXPECT_EQ(Text(Param(*events_[1], "scene")), "reward_ad");
}

// The push topics.
class Topics : public Reporter {
protected:
    // Picks the topic lines out of the trace by prefix, keeping their order.
    std::vector<std::string> TopicLines() const {
        std::vector<std::string> out;
        for (const auto& l : traced_)
            if (l.rfind("topic: ", 0) == 0) out.push_back(l);
        return out;
    }
    // A host three hours east of UTC.
    void SetUp() override {
        // The optional keeps an unset TZ apart from an empty one, so TearDown can restore exactly
        // what was there.
        if (const char* tz = std::getenv("TZ")) previousTz_ = tz;
        // The sign in a POSIX TZ value is reversed: it is what must be added to local time to
        // reach UTC, so -3 means three hours ahead and gives the topic utc3.
        setenv("TZ", "ZZZ-3", 1);
        // Makes the C library take up the changed variable, before Reporter::SetUp starts the
        // host.
        tzset();
        Reporter::SetUp();
    }
    void TearDown() override {
        // The host is shut down before the zone changes back, so it sees one time zone for its
        // whole life.
        Reporter::TearDown();
        if (previousTz_) {
            setenv("TZ", previousTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string Zone() const { return "utc3"; }
    std::optional<std::string> previousTz_;
};

TEST_F(Topics, FirstStartUnsubscribesThreeEmptyTopicsThenSubscribesAndStores) {
    // The stored topics are left first and the new ones joined afterwards. On a first start
    // nothing is stored, so the three texts to leave are empty.
    Kinet::Trace::Enable("topic");
    Kinet::ConsoleCapture capture;
    NotificationManager::Instance().Init();
    const std::vector<std::string> expected = {
        "topic: unsubscribe (empty)", "topic: unsubscribe (empty)", "topic: unsubscribe (empty)",
        "topic: subscribe v1.0.0",    "topic: subscribe lang_en",   "topic: subscribe " + Zone(),
    };
    EXPECT_EQ(TopicLines(), expected);
    EXPECT_EQ(Kinet::Sdk::SubscribedTopics(), (std::vector<std::string>{"v1.0.0", "lang_en", Zone()}));
    // The tuple holds version, language and zone in that order; the next start reads it to know
    // what to leave.
    EXPECT_EQ(DataManager::Instance().SettingData().GetNotificationInfo(),
              std::make_tuple(std::string("v1.0.0"), std::string("lang_en"), Zone()));
    EXPECT_EQ(capture.Count("current notification topic subscribe: v1.0.0 lang_en " + Zone()), 1u);
}

TEST_F(Topics, AVersionChangeSwapsTheVersionTopic) {
    // This first run stores the topics of 1.0.0. Deinit leaves them in the settings, so the second
    // Init finds them.
    NotificationManager::Instance().Init();
    NotificationManager::Instance().Deinit();
    Kinet::Application::SetVersion("1.1.0", 2);
    // Enabled only now, so the lines of the first Init do not appear in the comparison.
    Kinet::Trace::Enable("topic");
    NotificationManager::Instance().Init();
    // All three topics are left and joined again although only the version differs; language and
    // zone are not skipped for being unchanged.
    const std::vector<std::string> expected = {
        "topic: unsubscribe v1.0.0", "topic: unsubscribe lang_en", "topic: unsubscribe " + Zone(),
        "topic: subscribe v1.1.0",   "topic: subscribe lang_en",   "topic: subscribe " + Zone(),
    };
    EXPECT_EQ(TopicLines(), expected);
    EXPECT_EQ(Kinet::Sdk::SubscribedTopics(), (std::vector<std::string>{"v1.1.0", "lang_en", Zone()}));
    EXPECT_EQ(std::get<0>(DataManager::Instance().SettingData().GetNotificationInfo()), "v1.1.0");
}

TEST_F(Topics, AnUnavailableCentreGivesUtc0AndStoresIt) {
    // Takes away the Java class for topics, so the centre counts as unavailable. The host is still
    // at utc3, which shows that utc0 below is the fallback and not the real zone.
    Kinet::Java::Bridge::Remove(Kinet::Sdk::kMessagingTopicUtilClass);
    // Cleared so that the check at the end sees just the calls made during Init.
    Kinet::Java::Bridge::ClearCallLog();
    NotificationManager::Instance().Init();
    EXPECT_EQ(std::get<2>(DataManager::Instance().SettingData().GetNotificationInfo()), "utc0");
    EXPECT_TRUE(Kinet::Sdk::SubscribedTopics().empty());
    // It is not enough that no topic was joined: the absent class must not even be called.
    for (const auto& call : Kinet::Java::Bridge::CallLog()) EXPECT_NE(call.className, Kinet::Sdk::kMessagingTopicUtilClass);
}

}  // namespace
