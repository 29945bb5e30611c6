/*
 * Builds analytics events and hands them to the analysis package. A reporting method gathers its
 * own parameters and either calls Report() directly or goes through the ReportGameCommon methods,
 * which append level, counter and activity values on the way to Report(). Report() refreshes the
 * user properties and passes the event to HandOver(), which traces and sends it. The start,
 * replay, fail, revive and quit counters live in DataManager and are raised before the event is
 * built, so an event includes the occurrence it reports. Without an analysis package events are
 * dropped, though the counters still change.
 */
#include "game/app/bi_report.h"

#include <utility>

#include "analytics/core/k.h"
#include "analytics/notifications/android_notification_center.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/app/level_readout.h"
#include "kinet/numbers.h"
#include "kinet/trace.h"

namespace {

using Kordane::Analysis::AnalysisExtension;
using Kordane::Analysis::EventParameter;
using Kordane::Analysis::IAnalysis;
using Kordane::Notifications::AndroidNotificationCenter;

// Kept inside a function so that it is constructed on first use, whichever code asks for it first.
// It stays empty until SetFullScreenAdCheck() fills it.
std::function<bool()>& adShowingCheck() {
    static std::function<bool()> check;
    return check;
}

// Every parameter goes through the package's pair conversion.
template <typename T>
EventParameter P(const char* key, const T& value) {
    return EventParameter(std::pair<const char*, T>(key, value));
}
// Unwraps a BiText to its value, then uses the template above, so callers can mix BiText with
// plain numbers and strings in one parameter list.
EventParameter P(const char* key, const BiText& value) { return P(key, value.Value()); }

// Joins the three values with underscores, so 3, -1 and 12 give "3_-1_12".
std::string Coordinate(int x, int y, int z) {
    std::string text = Kinet::Numbers::ToString(x);
    text += '_';
    text += Kinet::Numbers::ToString(y);
    text += '_';
    text += Kinet::Numbers::ToString(z);
    return text;
}

const char* EntryScene(EntryMode mode) {
    switch (mode) {
        case EntryMode::Normal: return BiReport::game_new_start_scene_new;
        case EntryMode::Replay: return BiReport::game_new_start_scene_setting_replay;
        case EntryMode::Retry: return BiReport::game_new_start_scene_fail_retry;
        case EntryMode::StoryLevelList: return BiReport::game_new_start_scene_level_list;
    }
    // Reached just for a value outside the enum; the event is then still sent, with an empty
    // scene.
    return "";
}

const char* TapOutScene(int clickType) {
    switch (clickType) {
        case 0: return BiReport::tap_out_normal;
        case 1: return BiReport::tap_out_coin;
        case 2: return BiReport::tap_out_item;
        case 3: return BiReport::tap_out_hint;
        default: return "";
    }
}

// Handles reasons 0 and 1, while CoinDecreaseScene() handles 2 to 4. A reason passed to the wrong
// one gives an empty scene, not an error.
const char* CoinIncreaseScene(int reason) {
    switch (reason) {
        case 0: return BiReport::coin_increase_free;
        case 1: return BiReport::coin_increase_reward_ad;
        default: return "";
    }
}

const char* CoinDecreaseScene(int reason) {
    switch (reason) {
        case 2: return BiReport::coin_decrease_bg_skin;
        case 3: return BiReport::coin_decrease_cube_skin;
        case 4: return BiReport::coin_decrease_item_use;
        default: return "";
    }
}

// Unlike the scene lookups, an unknown tag maps to a named value of its own instead of an empty
// string.
const char* AbilityText(int tag) {
    switch (tag) {
        case 0: return BiReport::user_tag_strong;
        case 1: return BiReport::user_tag_medium;
        case 2: return BiReport::user_tag_weak;
        default: return BiReport::user_tag_null;
    }
}

// A level getter, 0 outside a level.
template <typename Getter>
auto Read(Getter getter) -> decltype((LevelReadout::Current()->*getter)()) {
    const ILevelReadout* level = LevelReadout::Current();
    // The decltype only names the getter's return type and doesn't call it, so a null level is
    // never used. Its empty braces give the zero of that type, such as 0 for an int.
    return level ? (level->*getter)() : decltype((level->*getter)()){};
}

// Returns a reference, so the Set calls made through it change DataManager's own record and not a
// copy.
BiReportData& Counters() { return DataManager::Instance().BiReportData(); }

}  // namespace

// These texts are sent as activity_name, so changing one changes the reported data.
const char* EnumExtension::GetBiString(LevelMode mode) {
    switch (mode) {
        case LevelMode::Classic: return "classic";
        case LevelMode::Story: return "story";
        case LevelMode::Endless: return "endless";
    }
    return "";
}

std::string BiReport::GetAppSceneByLevelMode(LevelMode mode) {
    switch (mode) {
        case LevelMode::Classic: return app_scene_classic_gaming;
        case LevelMode::Story: return app_scene_story_gaming;
        case LevelMode::Endless: return app_scene_endless_gaming;
    }
    return "";
}

// The result is text, so win_time reaches the package as a string and not as a number.
std::string BiReport::FormatF2(double value) { return Kordane::Analysis::FormatDecimal(value, 2).ToString(); }

void BiReport::SetFullScreenAdCheck(std::function<bool()> isShowing) { adShowingCheck() = std::move(isShowing); }

// With no check installed the answer is false, so the reports that ask here are sent.
bool BiReport::IsFullScreenAdShowing() {
    const auto& check = adShowingCheck();
    return check && check();
}

void BiReport::Init() {
    _analysisReport = Kordane::K::Resolve<IAnalysis>();
    // Set even when nothing was resolved, so Analysis() doesn't repeat the lookup for each event.
    _resolved = true;
}

void BiReport::Deinit() {
    _analysisReport.reset();
    Singleton::Deinit();
}

// Resolves the package on first use, so a report may come before an explicit Init(). The result
// can be null and callers must test it; the warning about that is logged once, not for every
// dropped event.
IAnalysis* BiReport::Analysis() {
    if (!_resolved) Init();
    if (!_analysisReport && !_dropLogged) {
        _dropLogged = true;
        NuvixDebug::LogWarning(kNoPackageLine);
    }
    return _analysisReport.get();
}

// Report() calls this before each event, so the event goes out with the coin, skin and ability
// values of that moment. Skin slot 0 is the cube and slot 1 the background.
void BiReport::SetUserProperties(IAnalysis& analysis) {
    const auto& user = DataManager::Instance().UserData();
    analysis.SetUserProperty("coins_hold", Kinet::Numbers::ToString(user.GetCoinNumber()));
    analysis.SetUserProperty("coins_cost", Kinet::Numbers::ToString(user.GetConsumedCoinNumber()));
    analysis.SetUserProperty("current_skin_cube", Kinet::Numbers::ToString(user.GetCurrentSkinID(0)));
    analysis.SetUserProperty("current_skin_bg", Kinet::Numbers::ToString(user.GetCurrentSkinID(1)));
    analysis.SetUserProperty("ability", AbilityText(DataManager::Instance().GetUserAbilityTag()));
}

// The trace line is built first because the parameters are moved into SendEvent() at the end. It
// has the form of the event name followed by key=value pairs, and it is put together only if the
// "bi" trace is on.
void BiReport::HandOver(IAnalysis& analysis, const std::string& eventName, Parameters parameters) {
    if (Kinet::Trace::Enabled("bi")) {
        std::string line = eventName;
        for (const auto& p : parameters) {
            line += ' ';
            line += p.Key;
            line += '=';
            line += p.ValueText();
        }
        Kinet::Trace::Line("bi", line);
    }
    AnalysisExtension::SendEvent(analysis, eventName, std::move(parameters));
}

// The common exit for events that carry user properties. With no package it returns before
// touching the player data.
void BiReport::Report(const std::string& eventName, Parameters parameters) {
    IAnalysis* analysis = Analysis();
    if (!analysis) return;
    SetUserProperties(*analysis);
    HandOver(*analysis, eventName, std::move(parameters));
}

// Adds the level's fixed size and move limit, then goes on to ReportGameCommon0() for the
// counters. Outside a level both values are 0.
void BiReport::ReportGameCommon1(const std::string& eventName, Parameters parameters) {
    parameters.push_back(P("total_cubes", Read(&ILevelReadout::GetTotalTileCount)));
    parameters.push_back(P("limit_moves", Read(&ILevelReadout::GetMaxAllowedSteps)));
    ReportGameCommon0(eventName, std::move(parameters));
}

// Adds what is left in the level and passes on to ReportGameCommon3(), which adds the combos, then
// to ReportGameCommon0() and ReportGameCommon(). Callers must not add these keys themselves, or
// the event would hold them twice.
void BiReport::ReportGameCommon2(const std::string& eventName, Parameters parameters) {
    parameters.push_back(P("remaining_cubes", Read(&ILevelReadout::GetLeftTileCountForBi)));
    parameters.push_back(P("remaining_moves", Read(&ILevelReadout::GetLeftStepsForBi)));
    parameters.push_back(P("remaining_coin_cubes", Read(&ILevelReadout::GetLeftCoinTileCountForBi)));
    ReportGameCommon3(eventName, std::move(parameters));
}

void BiReport::ReportGameCommon3(const std::string& eventName, Parameters parameters) {
    parameters.push_back(P("current_combo", Read(&ILevelReadout::GetComboValueForBi)));
    parameters.push_back(P("max_combos", Read(&ILevelReadout::GetMaxComboValueForBi)));
    ReportGameCommon0(eventName, std::move(parameters));
}

// Adds the same combo values as ReportGameCommon3() but skips ReportGameCommon0(), so these events
// lack the four level counters.
void BiReport::ReportGameCommon4(const std::string& eventName, Parameters parameters) {
    parameters.push_back(P("current_combo", Read(&ILevelReadout::GetComboValueForBi)));
    parameters.push_back(P("max_combos", Read(&ILevelReadout::GetMaxComboValueForBi)));
    ReportGameCommon(eventName, std::move(parameters));
}

// Adds the four counters for the current level. Endless has a single start count that isn't kept
// per level, so its replay, fail and revive values are sent as 0; outside a level all four are 0.
void BiReport::ReportGameCommon0(const std::string& eventName, Parameters parameters) {
    const ILevelReadout* level = LevelReadout::Current();
    const BiReportData& counters = Counters();
    int start = 0, replay = 0, fail = 0, revive = 0;
    if (level && level->Mode() == LevelMode::Endless) {
        start = counters.GetEndlessStartTimes();
    } else if (level) {
        const int id = level->LevelId();
        start = counters.GetLevelStartTimes(id);
        replay = counters.GetLevelReplayTimes(id);
        fail = counters.GetLevelFailTimes(id);
        revive = counters.GetLevelReviveTimes(id);
    }
    parameters.push_back(P("level_start_num", start));
    parameters.push_back(P("level_replay_num", replay));
    parameters.push_back(P("level_fail_num", fail));
    parameters.push_back(P("level_revive_num", revive));
    ReportGameCommon(eventName, std::move(parameters));
}

// Last step of the chain, adding where the player is. Endless and "outside" both send activity_id
// 1 and levelid 0, so activity_name is what tells them apart. Classic always has activity_id 0,
// while a story level sends its chapter id and its own level id.
void BiReport::ReportGameCommon(const std::string& eventName, Parameters parameters) {
    const ILevelReadout* level = LevelReadout::Current();
    const char* activity = "outside";
    int activityId = 1;
    int levelId = 0;
    if (level) {
        activity = EnumExtension::GetBiString(level->Mode());
        switch (level->Mode()) {
            case LevelMode::Classic:
                activityId = 0;
                levelId = level->LevelId();
                break;
            case LevelMode::Story:
                activityId = LevelQueries::GetStoryChapterIDByLevelID(level->LevelId());
                levelId = level->LevelId();
                break;
            case LevelMode::Endless:
                activityId = 1;
                levelId = 0;
                break;
        }
    }
    parameters.push_back(P("activity_name", activity));
    parameters.push_back(P("activity_id", activityId));
    parameters.push_back(P("levelid", levelId));
    // This is the running total of classic and story starts; ReportGameNewStart() doesn't raise it
    // for endless.
    parameters.push_back(P("rank_lid", Counters().GetStartTimes()));
    Report(eventName, std::move(parameters));
}

// Counts the start before reporting it. In classic or story, a Normal entry raises the level's
// start count, while Replay and Retry raise its replay count. A level entered normally once and
// then retried thus sends level_start_num 1 and level_replay_num 1 with the second event.
void BiReport::ReportGameNewStart(EntryMode entryMode) {
    if (const ILevelReadout* level = LevelReadout::Current()) {
        auto& counters = Counters();
        if (level->Mode() == LevelMode::Endless) {
            counters.SetEndlessStartTimes(counters.GetEndlessStartTimes() + 1);
        } else {
            const int id = level->LevelId();
            counters.SetStartTimes(counters.GetStartTimes() + 1);
            if (entryMode == EntryMode::Normal) {
                counters.SetLevelStartTimes(id, counters.GetLevelStartTimes(id) + 1);
            } else if (entryMode == EntryMode::Replay || entryMode == EntryMode::Retry) {
                counters.SetLevelReplayTimes(id, counters.GetLevelReplayTimes(id) + 1);
            }
        }
    }
    ReportGameCommon1("game_new_start", {P("scene", EntryScene(entryMode))});
}

void BiReport::ReportGameContinue(const BiText& scene, bool force) {
    // The return of the game from behind a full-screen ad isn't reported as a continue unless the
    // caller forces it.
    if (!force && IsFullScreenAdShowing()) return;
    // The remaining values are added here because ReportGameCommon1() doesn't supply them; it
    // brings only the total and the move limit.
    ReportGameCommon1("game_continue", {P("scene", scene),
                                        P("remaining_cubes", Read(&ILevelReadout::GetLeftTileCountForBi)),
                                        P("remaining_moves", Read(&ILevelReadout::GetLeftStepsForBi)),
                                        P("remaining_coin_cubes", Read(&ILevelReadout::GetLeftCoinTileCountForBi))});
}

void BiReport::ReportGameWin() {
    // max_combos is passed by hand since ReportGameCommon0() adds no combo values. Going through
    // ReportGameCommon2() instead would send it twice.
    ReportGameCommon0("game_win", {P("win_tools_num", Read(&ILevelReadout::GetTotalItemUsedCount)),
                                   P("win_time", FormatF2(Read(&ILevelReadout::GetTotalPlayTime))),
                                   P("win_moves", Read(&ILevelReadout::GetTotalNuvixSteps)),
                                   P("max_combos", Read(&ILevelReadout::GetMaxComboValueForBi)),
                                   P("win_hint_num", Read(&ILevelReadout::GetTotalHintItemUsedCount)),
                                   P("hint_cubes", Read(&ILevelReadout::GetTotalHintTileCount))});
}

// The fail count goes up first, so in a classic or story level the third failure is sent with
// level_fail_num 3.
void BiReport::ReportGameFail() {
    if (const ILevelReadout* level = LevelReadout::Current()) {
        auto& counters = Counters();
        counters.SetLevelFailTimes(level->LevelId(), counters.GetLevelFailTimes(level->LevelId()) + 1);
    }
    ReportGameCommon2("game_fail", {P("fail_tools_num", Read(&ILevelReadout::GetTotalItemUsedCount))});
}

// Only the wish to revive is reported here; no counter moves until ReportGameReviveSuccess().
void BiReport::ReportGameReviveClick() {
    ReportGameCommon2("game_revive_click", {P("fail_tools_num", Read(&ILevelReadout::GetTotalItemUsedCount))});
}

// Raises the level's revive count before the event, so in classic and story the event's
// level_revive_num includes this revive.
void BiReport::ReportGameReviveSuccess() {
    if (const ILevelReadout* level = LevelReadout::Current()) {
        auto& counters = Counters();
        counters.SetLevelReviveTimes(level->LevelId(), counters.GetLevelReviveTimes(level->LevelId()) + 1);
    }
    ReportGameCommon0("game_revive_success", {});
}

void BiReport::ReportGameQuit(const BiText& scene) {
    // Checked before the counters, so a quit hidden by a full-screen ad is neither reported nor
    // counted.
    if (IsFullScreenAdShowing()) return;
    int quits = 0;
    if (const ILevelReadout* level = LevelReadout::Current()) {
        auto& counters = Counters();
        if (level->Mode() == LevelMode::Endless) {
            // Endless keeps one quit count for the whole mode, while other modes count per level.
            // The new value is kept in quits because the common methods don't add it; outside a
            // level 0 is sent.
            quits = counters.GetEndlessQuitTimes() + 1;
            counters.SetEndlessQuitTimes(quits);
        } else {
            quits = counters.GetLevelQuitTimes(level->LevelId()) + 1;
            counters.SetLevelQuitTimes(level->LevelId(), quits);
        }
    }
    ReportGameCommon2("game_quit", {P("scene", scene), P("level_quit_num", quits)});
}

// A clickType outside 0 to 3 still sends the tap, with an empty scene.
void BiReport::ReportNuvix(int clickType, int outNum, int x, int y, int z) {
    ReportGameCommon4("tap_out", {P("scene", TapOutScene(clickType)), P("out_num", outNum),
                                  P("coordinate", Coordinate(x, y, z))});
}

void BiReport::ReportTapBlocked(const BiText& scene, int distance, int chainNum, int x, int y, int z) {
    ReportGameCommon4("tap_blocked", {P("scene", scene), P("distance", distance), P("chain_num", chainNum),
                                      P("coordinate", Coordinate(x, y, z))});
}

// Uses the plain ReportGameCommon(), so the event has the activity values but neither combos nor
// level counters.
void BiReport::ReportCoinCubeClick(const BiText& clickTime, int clickNum, int x, int y, int z) {
    ReportGameCommon("coin_cube_click", {P("click_time", clickTime), P("click_num", clickNum),
                                         P("coordinate", Coordinate(x, y, z))});
}

// The remaining counts come from the caller and aren't read from the level here, so the caller
// decides whether they describe the moment before or after the item took effect.
void BiReport::ReportItemUse(const BiText& useTime, int remainingCubes, int remainingCoinCubes,
                             const BiText& itemType) {
    ReportGameCommon4("item_use", {P("which", itemType), P("use_time", useTime), P("remaining_cubes", remainingCubes),
                                   P("remaining_coin_cubes", remainingCoinCubes)});
}

// Goes straight to Report(), so it has to add the endless start count itself and carries no
// activity values.
void BiReport::ReportEndlessLayerClear(int layerNum, int barLayerNum) {
    Report("endless_layer_clear", {P("level_start_num", Counters().GetEndlessStartTimes()),
                                   P("layer_num", layerNum), P("bar_layer_num", barLayerNum)});
}

// Goes through ReportGameCommon0(), which reads the current level, so the level must still be
// current for the counters to be filled in.
void BiReport::ReportGameSettlePv(const BiText& scene, int showStoryEntry) {
    ReportGameCommon0("game_settle_pv", {P("scene", scene), P("story_status", showStoryEntry)});
}

void BiReport::ReportGameSettleClick(const BiText& scene, const BiText& type) {
    ReportGameCommon0("game_settle_click", {P("scene", scene), P("type", type)});
}

// The reason must be 0 or 1 for a scene to be filled in. The event reports the change and does not
// itself alter the player's coins.
void BiReport::ReportCoinIncrease(int num, int reason) {
    ReportGameCommon("coin_increase", {P("scene", CoinIncreaseScene(reason)), P("num", num)});
}

void BiReport::ReportCoinDecrease(int num, int reason) {
    ReportGameCommon("coin_decrease", {P("scene", CoinDecreaseScene(reason)), P("num", num)});
}

void BiReport::ReportSwipe(int angleX, int angleY) {
    ReportGameCommon("swipe", {P("anglex", angleX), P("angley", angleY)});
}

void BiReport::ReportGuideDismiss(const BiText& guideName, int intervalTime) {
    Report("guide_dismiss", {P("guide_name", guideName), P("interval_time", intervalTime)});
}

void BiReport::ReportAppFirstOpen() { Report("app_first_open", {}); }

// OpenAppAtFirstTime() is called before the event and whether or not a package is there to take
// it, so the record changes even if the event is dropped.
void BiReport::ReportAppFirstOpenIfNeeded() {
    auto& counters = Counters();
    if (!counters.IsFirstOpen) return;
    counters.OpenAppAtFirstTime();
    ReportAppFirstOpen();
}

void BiReport::ReportAppOpen() {
    // A stored id of a remote notification is taken as the sign that the app was opened from a
    // push.
    const bool push = !AndroidNotificationCenter::GetLastRemoteNotificationId().empty();
    Report("app_open", {P("type", push ? app_open_type_push : app_open_type_normal)});
}

void BiReport::ReportAppUpdateOpen(const BiText& lastVersion, int lastClassicLevelId) {
    Report("app_update_open", {P("last_version", lastVersion), P("last_classic_levelid", lastClassicLevelId)});
}

// The event is sent before OpenAppWhenUpdated(), so it carries LastVersion as it stood before that
// call. The level sent is the one after the last passed classic level: with 41 passed, it is 42.
void BiReport::ReportAppUpdateIfNeeded() {
    auto& counters = Counters();
    if (!counters.IsAppUpdated()) return;
    ReportAppUpdateOpen(counters.LastVersion, DataManager::Instance().UserData().GetPassedClassicLevelID() + 1);
    counters.OpenAppWhenUpdated();
}

void BiReport::ReportAppQuit(const BiText& scene, const BiText& type, bool force) {
    // As in the other guarded reports, force sends the event even while a full-screen ad is
    // showing.
    if (!force && IsFullScreenAdShowing()) return;
    Report("app_quit", {P("scene", scene), P("type", type)});
}

void BiReport::ReportAppResume(const BiText& scene, const BiText& type, bool force) {
    if (!force && IsFullScreenAdShowing()) return;
    // A remote notification id overrides the type given by the caller, so the resume is reported
    // as coming from a push.
    if (!AndroidNotificationCenter::GetLastRemoteNotificationId().empty()) {
        Report("app_resume", {P("scene", scene), P("type", app_type_push)});
        return;
    }
    Report("app_resume", {P("scene", scene), P("type", type)});
}

// These page and click events go straight to Report(), so they carry user properties but no level
// or activity values.
void BiReport::ReportPrivacyPv() { Report("privacy_pv", {}); }
void BiReport::ReportPrivacyAccept() { Report("privacy_accept", {}); }
void BiReport::ReportTosClick(const BiText& scene) { Report("tos_click", {P("scene", scene)}); }
void BiReport::ReportPrivacyPolicyClick(const BiText& scene) { Report("privacy_policy_click", {P("scene", scene)}); }
void BiReport::ReportHomePv() { Report("home_pv", {}); }
void BiReport::ReportHomePlayClick() { Report("home_play_click", {}); }
void BiReport::ReportHomeStoryClick() { Report("home_story_click", {}); }
void BiReport::ReportStoryPv() { Report("story_pv", {}); }
void BiReport::ReportStoryDiscoverClick(const BiText& scene) { Report("story_discover_click", {P("scene", scene)}); }

void BiReport::ReportStoryScenePv(const BiText& story, const BiText& scene) {
    Report("story_scene_pv", {P("story", story), P("scene", scene)});
}

void BiReport::ReportStoryLevelsPv() { Report("story_levels_pv", {}); }
void BiReport::ReportShopPv(const BiText& scene) { Report("shop_pv", {P("scene", scene)}); }

void BiReport::ReportShopClick(const BiText& scene, const BiText& page) {
    Report("shop_click", {P("scene", scene), P("page", page)});
}

// Reports the unlock only; the coins spent on it are a separate event, sent by
// ReportCoinDecrease().
void BiReport::ReportSkinUnlock(const BiText& type, const BiText& item, int num) {
    Report("skin_unlock", {P("type", type), P("item", item), P("num", num)});
}

void BiReport::ReportSkinUse(const BiText& type, const BiText& item) {
    Report("skin_use", {P("type", type), P("item", item)});
}

void BiReport::ReportCoinLackPv() { Report("coin_lack_pv", {}); }

void BiReport::ReportSettingSound(const BiText& from, const BiText& result) {
    Report("settings_sound", {P("from", from), P("result", result)});
}

void BiReport::ReportSettingVibration(const BiText& from, const BiText& result) {
    Report("settings_vibration", {P("from", from), P("result", result)});
}

void BiReport::ReportRatePv() { Report("rate_pv", {}); }
void BiReport::ReportStoryGuidePv() { Report("story_guide_pv", {}); }
void BiReport::ReportSkinsGuidePv() { Report("skins_guide_pv", {}); }
void BiReport::ReportRateStar(int num) { Report("rate_star", {P("num", num)}); }

// Calls HandOver() directly and so skips SetUserProperties(), which would read the player's record
// through DataManager. Moving this to Report() would bring that read into start-up.
void BiReport::ReportGameConfigInit(int num) {
    // The start-up steps report before the player records matter: no user properties.
    IAnalysis* analysis = Analysis();
    if (!analysis) return;
    HandOver(*analysis, "game_config_init", {P("node", num)});
}

void BiReport::ReportPushClick(const BiText& id) { Report("push_click", {P("push_id", id)}); }

// Sends the click only when there is a notification id. The parameter is ignored here, so passing
// true or false makes no difference.
void BiReport::ReportPushClickIfNeeded(bool /*iosRestricted*/) {
    const std::string id = AndroidNotificationCenter::GetLastRemoteNotificationId();
    if (!id.empty()) ReportPushClick(id);
}
