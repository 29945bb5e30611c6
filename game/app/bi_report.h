#pragma once
// The game's analytics catalogue and its one road to the analytics package: one
// operation per game event. Each builds the event's own parameters, appends the
// parameters of its family, sets the five user properties and hands the event over;
// the level events also keep the analytics counters (BiReportData) up to date.
//
// Level values come from LevelReadout::Current(). Without a level (the home scene, or
// after the level object went) the level getters read 0, no counter changes, and the
// common family reports "outside".
//
// --trace-bi prints one line per event handed over: "bi: <event> <key>=<value> …", the
// reporter's own parameters in order (those the package adds and the user properties
// are not shown). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analysis/analysis.h"
#include "game/app/base/singleton.h"
#include "game/app/entry_mode.h"
#include "game/level/config/level_mode.h"

class EnumExtension {
public:
    // The activity name of a mode: "classic", "story", "endless"; "" for any other value.
    static const char* GetBiString(LevelMode mode);
};

// A text parameter that may be missing (sent as "null").
class BiText {
public:
    BiText(std::nullopt_t) {}
    BiText(const char* text) {
        if (text != nullptr) value_ = text;
    }
    BiText(std::string text) : value_(std::move(text)) {}
    BiText(std::string_view text) : value_(std::string(text)) {}
    BiText(std::optional<std::string> text) : value_(std::move(text)) {}
    const std::optional<std::string>& Value() const { return value_; }

private:
    std::optional<std::string> value_;
};

class BiReport : public Singleton<BiReport> {
public:
    using EventParameter = Kordane::Analysis::EventParameter;
    using Parameters = std::vector<EventParameter>;

    // The values the senders pass.
    static constexpr const char* app_open_type_normal = "normal";
    static constexpr const char* app_open_type_push = "push";
    static constexpr const char* game_new_start_scene_new = "new";
    static constexpr const char* game_new_start_scene_setting_replay = "setting_replay";
    static constexpr const char* game_new_start_scene_fail_retry = "fail_retry";
    static constexpr const char* game_new_start_scene_level_list = "level_list";
    static constexpr const char* game_continue_back_to_front = "back_to_front";
    static constexpr const char* game_continue_saved_play = "saved_play";
    static constexpr const char* game_quit_front_to_back = "front_to_back";
    static constexpr const char* game_quit_setting_quit = "setting_quit";
    static constexpr const char* game_quit_page_back = "page_back";
    static constexpr const char* game_quit_fail_close = "fail_close";
    static constexpr const char* tap_out_normal = "normal";
    static constexpr const char* tap_out_coin = "coin";
    static constexpr const char* tap_out_item = "item";
    static constexpr const char* tap_out_hint = "hint";
    static constexpr const char* tap_blocked_adjacent = "coin";
    static constexpr const char* tap_blocked_non_adjacent = "item";
    static constexpr const char* item_use_rocket = "rocket";
    static constexpr const char* item_use_hint = "hint";
    static constexpr const char* game_settle_pv_win = "win";
    static constexpr const char* game_settle_pv_fail = "fail";
    static constexpr const char* game_settle_pv_reward_collected = "reward_collected";
    static constexpr const char* game_settle_pv_type_free = "free";
    static constexpr const char* game_settle_pv_type_reward_ad = "reward_ad";
    static constexpr const char* game_settle_pv_type_thanks = "thanks";
    static constexpr const char* game_settle_pv_type_retry = "retry";
    static constexpr const char* game_settle_pv_type_close = "close";
    static constexpr const char* game_settle_pv_type_continue = "continue";
    static constexpr const char* game_settle_pv_type_story = "story";
    static constexpr const char* coin_increase_free = "free";
    static constexpr const char* coin_increase_reward_ad = "reward_ad";
    static constexpr const char* coin_decrease_item_use = "item_use";
    static constexpr const char* coin_decrease_cube_skin = "cube_skin";
    static constexpr const char* coin_decrease_bg_skin = "bg_skin";
    static constexpr const char* tos_click_welcome = "welcome";
    static constexpr const char* tos_click_setting = "setting";
    static constexpr const char* privacy_policy_click_welcome = "welcome";
    static constexpr const char* privacy_policy_click_setting = "setting";
    static constexpr const char* story_discover_click_story_card = "story_card";
    static constexpr const char* story_discover_click_button = "button";
    static constexpr const char* story_scene_pv_story_card = "story_card";
    static constexpr const char* story_scene_pv_story_level = "story_level";
    static constexpr const char* story_scene_pv_level_list = "level_list";
    static constexpr const char* story_scene_pv_level_classic = "classic";
    static constexpr const char* story_scene_pv_level_home = "home";
    static constexpr const char* shop_pv_home = "home";
    static constexpr const char* shop_pv_gaming = "gaming";
    static constexpr const char* shop_click_random = "random";
    static constexpr const char* shop_click_reward_ad = "reward_ad";
    static constexpr const char* shop_page_cube = "cube";
    static constexpr const char* shop_page_background = "background";
    static constexpr const char* settings_result_on = "on";
    static constexpr const char* settings_result_off = "off";
    static constexpr const char* settings_from_home = "home";
    static constexpr const char* settings_from_game = "game";
    static constexpr const char* app_scene_home = "home";
    static constexpr const char* app_scene_story_scene = "story_scene";
    static constexpr const char* app_scene_shop = "shop";
    static constexpr const char* app_scene_classic_gaming = "classic_gaming";
    static constexpr const char* app_scene_story_gaming = "story_gaming";
    static constexpr const char* app_scene_endless_gaming = "endless_gaming";
    static constexpr const char* app_type_inter_ad = "inter_ad";
    static constexpr const char* app_type_reward_ad = "reward_ad";
    static constexpr const char* app_type_front_to_back = "front_to_back";
    static constexpr const char* app_type_back_to_front = "back_to_front";
    static constexpr const char* app_type_push = "push";
    static constexpr const char* guide_dismiss_tap = "tap";
    static constexpr const char* guide_dismiss_sequence_tap = "sequence_tap";
    static constexpr const char* guide_dismiss_zoom = "zoom";
    static constexpr const char* guide_dismiss_shift = "shift";
    static constexpr const char* guide_dismiss_rotate = "rotate";
    static constexpr const char* guide_dismiss_move_limit = "move_limit";
    static constexpr const char* guide_dismiss_item_use = "item_use";
    static constexpr const char* user_tag_null = "Null";
    static constexpr const char* user_tag_strong = "Strong";
    static constexpr const char* user_tag_medium = "Medium";
    static constexpr const char* user_tag_weak = "Weak";

    static constexpr const char* kNoPackageLine = "BiReport: no analytics package; events are dropped";

    // Resolves the analytics package. Without Init the first event resolves it.
    void Init() override;
    // Lets go of the package (the parked object keeps nothing alive).
    void Deinit() override;

    // The user properties, then the event.
    void Report(const std::string& eventName, Parameters parameters);
    void ReportGameCommon(const std::string& eventName, Parameters parameters);
    void ReportGameCommon0(const std::string& eventName, Parameters parameters);
    void ReportGameCommon1(const std::string& eventName, Parameters parameters);
    void ReportGameCommon2(const std::string& eventName, Parameters parameters);
    void ReportGameCommon3(const std::string& eventName, Parameters parameters);
    void ReportGameCommon4(const std::string& eventName, Parameters parameters);

    // The app scene of a level: "classic_gaming", "story_gaming", "endless_gaming"; "" otherwise.
    static std::string GetAppSceneByLevelMode(LevelMode mode);
    // Two decimals, "." and no grouping whatever the process locale (1234.5 -> "1234.50").
    static std::string FormatF2(double value);

    void ReportGameNewStart(EntryMode entryMode);
    void ReportGameContinue(const BiText& scene, bool force);
    void ReportGameWin();
    void ReportGameFail();
    void ReportGameReviveClick();
    void ReportGameReviveSuccess();
    void ReportGameQuit(const BiText& scene);
    void ReportNuvix(int clickType, int outNum, int x, int y, int z);
    void ReportTapBlocked(const BiText& scene, int distance, int chainNum, int x, int y, int z);
    void ReportCoinCubeClick(const BiText& clickTime, int clickNum, int x, int y, int z);
    void ReportItemUse(const BiText& useTime, int remainingCubes, int remainingCoinCubes, const BiText& itemType);
    void ReportEndlessLayerClear(int layerNum, int barLayerNum);
    void ReportGameSettlePv(const BiText& scene, int showStoryEntry);
    void ReportGameSettleClick(const BiText& scene, const BiText& type);
    void ReportCoinIncrease(int num, int reason);
    void ReportCoinDecrease(int num, int reason);
    void ReportSwipe(int angleX, int angleY);
    void ReportGuideDismiss(const BiText& guideName, int intervalTime);
    void ReportAppFirstOpen();
    void ReportAppFirstOpenIfNeeded();
    void ReportAppOpen();
    void ReportAppUpdateOpen(const BiText& lastVersion, int lastClassicLevelId);
    void ReportAppUpdateIfNeeded();
    void ReportAppQuit(const BiText& scene, const BiText& type, bool force);
    void ReportAppResume(const BiText& scene, const BiText& type, bool force);
    void ReportPrivacyPv();
    void ReportPrivacyAccept();
    void ReportTosClick(const BiText& scene);
    void ReportPrivacyPolicyClick(const BiText& scene);
    void ReportHomePv();
    void ReportHomePlayClick();
    void ReportHomeStoryClick();
    void ReportStoryPv();
    void ReportStoryDiscoverClick(const BiText& scene);
    void ReportStoryScenePv(const BiText& story, const BiText& scene);
    void ReportStoryLevelsPv();
    void ReportShopPv(const BiText& scene);
    void ReportShopClick(const BiText& scene, const BiText& page);
    void ReportSkinUnlock(const BiText& type, const BiText& item, int num);
    void ReportSkinUse(const BiText& type, const BiText& item);
    void ReportCoinLackPv();
    void ReportSettingSound(const BiText& from, const BiText& result);
    void ReportSettingVibration(const BiText& from, const BiText& result);
    void ReportRatePv();
    void ReportStoryGuidePv();
    void ReportSkinsGuidePv();
    void ReportRateStar(int num);
    void ReportGameConfigInit(int num);
    void ReportPushClick(const BiText& id);
    void ReportPushClickIfNeeded(bool iosRestricted);

    // Whether a rewarded or an interstitial ad is showing; until the ad manager
    // installs its check, none is.
    static void SetFullScreenAdCheck(std::function<bool()> isShowing);
    static bool IsFullScreenAdShowing();

private:
    Kordane::Analysis::IAnalysis* Analysis();
    void SetUserProperties(Kordane::Analysis::IAnalysis& analysis);
    void HandOver(Kordane::Analysis::IAnalysis& analysis, const std::string& eventName, Parameters parameters);

    std::shared_ptr<Kordane::Analysis::IAnalysis> _analysisReport;
    bool _resolved = false;
    bool _dropLogged = false;
};
