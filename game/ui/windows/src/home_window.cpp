/*
 * Shows the home screen and routes its buttons to classic, endless and story play, the skin store
 * and the settings. Becoming visible subscribes to coin and guide events and then refreshes the
 * panels from the level queries and user data. When a new classic level is waiting, the refresh
 * also starts an animated reveal: a mask blocks input while a timed routine waits, then lifts it
 * and lets the main manager refresh its guides. Closing drops the subscriptions and stops the
 * routine. Buttons for locked modes open a notice that is filled through a table of setters keyed
 * by window name.
 */
#include "game/ui/windows/home_window.h"

#include "game/app/audio_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/play/guide_manager.h"
#include "game/play/level_manager.h"
#include "game/play/main_manager.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/i18n/i18n_manager.h"
#include "game/ui/windows/endless_windows.h"
#include "game/ui/windows/settings_windows.h"
#include "game/ui/windows/skin_store.h"
#include "kinet/format.h"
#include "kinet/layout.h"
#include "kinet/serialized.h"

namespace {

using UiParts::SetShown;
using UiParts::SetText;

UserData& User() { return DataManager::Instance().UserData(); }

}  // namespace

// Holds the action that opens a story chapter. The default only logs a warning, so the button
// works without a story scene until another function is assigned.
std::function<void(int)>& UIMain::GoStory() {
    static std::function<void(int)> go = [](int chapter) {
        NuvixDebug::LogWarning("UIMain: no story scene to open chapter " + std::to_string(chapter));
    };
    return go;
}

// Maps a notice's window name to the function that writes the unlocking level into it.
// OpenLockedNotice reads it, and a name with no entry is allowed.
std::map<std::string, std::function<void(UIWindow*, int)>>& UIMain::UnlockLevelSetters() {
    static std::map<std::string, std::function<void(UIWindow*, int)>> setters;
    return setters;
}

void UIMain::OnVisible() {
    BiReport::Instance().ReportHomePv();
    // Dropping old subscriptions first keeps a window that is shown twice without closing from
    // handling each event twice.
    Unsubscribe();
    // The callbacks hold a reference instead of a bare this and test it at each event, so one that
    // arrives after the window is gone does nothing.
    Kinet::Ref<UIMain> self(this);
    _coinToken = UserData::OnCoinChangeEvent.Subscribe([self](int, int) {
        if (UIMain* home = self.Get()) home->RefreshCoinNumber();
    });
    _guideToken = GuideManager::Instance().OnGuideFinishedEvent.Subscribe([self](int id) {
        if (UIMain* home = self.Get()) home->OnGuideFinished(id);
    });
    // Animator and mask start switched off, and RefreshLevelState turns them on for a reveal.
    // Refresh must therefore come last, or these two lines would cancel the reveal it has just
    // begun.
    if (Kinet::Animator* animator = NewLevelAnimator.Get()) animator->SetEnabled(false);
    SetShown(RaycastMask, false);
    Refresh();
}

// Resetting the wait handle along with stopping the routines lets the next showing start a new
// wait, since Refresh starts one only when none is running.
void UIMain::OnClose() {
    Unsubscribe();
    StopAllRoutines();
    _guideWait = {};
}

// A token of 0 means not subscribed, so this may be called repeatedly or before the first
// subscription.
void UIMain::Unsubscribe() {
    if (_coinToken != 0) UserData::OnCoinChangeEvent.Unsubscribe(_coinToken);
    if (_guideToken != 0) GuideManager::Instance().OnGuideFinishedEvent.Unsubscribe(_guideToken);
    _coinToken = 0;
    _guideToken = 0;
}

// Guides 9 and 6 release the input mask when they finish; other IDs leave it alone.
void UIMain::OnGuideFinished(int id) {
    if (id == 9 || id == 6) SetShown(RaycastMask, false);
}

void UIMain::Refresh() {
    int unlockLevel = 0;
    const bool unlocked = LevelQueries::IsEndlessModeUnlocked(unlockLevel);
    // The red hint needs three things at once: experiment group B, endless mode unlocked, and no
    // recorded click on endless yet.
    SetShown(EndlessRedHint, AbTestManager::Instance().GetEndlessGuideAbResult() == ExperimentGroup::B && unlocked &&
                                 !User().IsEndlessClicked);
    SetShown(EndlessLockedTrans, !unlocked);
    // unlockLevel is filled in by the query above and goes into the text as its argument.
    if (!unlocked) SetText(EndlessLockedTxt, Kinet::Format(UITexts::Get(16), unlockLevel));
    SetShown(EndlessUnlockedObj, unlocked);
    RefreshLevelState();
    RefreshStoryLevelState();
    RefreshCoinNumber();
    RefreshHandGuide();
    // One wait per reveal: showing the window again while it runs must not run the chain twice.
    if (MainManager::HasNewClassicLevel() && !_guideWait.IsRunning()) _guideWait = StartRoutine(GuideWait());
}

// Ends the reveal. RefreshLevelState has raised the mask, and this lowers it after the wait,
// before the guides are refreshed, so that a mask wanted by a guide isn't removed again here.
Kinet::Routine UIMain::GuideWait() {
    co_yield Kinet::WaitForSeconds(kGuideWaitSeconds);
    SetShown(RaycastMask, false);
    if (MainManager* home = MainManager::Instance()) home->RefreshGuide();
}

// Returns the label text and the difficulty number. Only difficulty 2 has a text; a level missing
// from the table counts as 0 with an empty label.
std::pair<std::string, int> UIMain::GetLevelDifficulty(int levelId) {
    const auto& table = Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyDict;
    const auto row = table.find(levelId);
    if (row == table.end()) return {"", 0};
    if (row->second.DifficultyLabel == 2) return {UITexts::Get(18), 2};
    return {"", row->second.DifficultyLabel};
}

// Writes both label and background each time, so a normal level clears what a hard one left
// behind.
void UIMain::ApplyDifficulty(int levelId, const Kinet::Ref<Kinet::Text>& label, const Kinet::Ref<Kinet::GameObject>& hardBg) {
    const auto [text, difficulty] = GetLevelDifficulty(levelId);
    SetText(label, text);
    SetShown(hardBg, difficulty == 2);
}

// Builds the number from copies of the digit templates, where the index in the list is the digit.
// For 123 the loop makes 3, then 2, then 1, and since each copy is moved to the front the row
// reads 123. A level of 0 yields no digits, and a digit without a template is skipped.
void UIMain::PlaceLevelNumber(int levelId, const std::vector<Kinet::Ref<Kinet::GameObject>>& templates,
                              Kinet::RectTransform* row, std::vector<Kinet::Ref<Kinet::GameObject>>& copies) {
    for (const auto& t : templates)
        if (Kinet::GameObject* o = t.Get()) o->SetActive(false);
    // Copies of an earlier showing would read as a longer number ("123123").
    for (auto& copy : copies)
        if (Kinet::GameObject* o = copy.Get()) Kinet::Object::DestroyImmediate(o);
    copies.clear();
    // A negative level or a missing row makes the call a plain clean-up: templates hidden, old
    // copies destroyed, nothing built.
    if (levelId < 0 || row == nullptr) return;
    for (int v = levelId; v > 0; v /= 10) {
        const auto digit = static_cast<std::size_t>(v % 10);
        Kinet::GameObject* original = digit < templates.size() ? templates[digit].Get() : nullptr;
        if (original == nullptr) continue;
        Kinet::GameObject* made = Kinet::Object::Instantiate(original, row->transform());
        if (made == nullptr) continue;
        made->transform()->SetAsFirstSibling();
        // The templates were switched off above, so each copy has to be switched on by itself.
        made->SetActive(true);
        copies.emplace_back(made);
    }
    // Lays the row out at once, so the new digits are in place without waiting for a later layout
    // pass.
    Kinet::LayoutRebuilder::ForceRebuildLayoutImmediate(row);
}

// Fills two panels: the first shows the last level and is used for a reveal, the second shows the
// newest level. The animator and effects run only during a reveal.
void UIMain::RefreshLevelState() {
    const int newest = LevelQueries::GetNewestClassicLevelID();
    const int last = MainManager::LastClassicLevel();
    const bool reveal = MainManager::HasNewClassicLevel();
    // With no newest level, the play, soon, skin and endless buttons are hidden and the second
    // number is cleared. The return leaves the animator and the first panel untouched.
    if (newest == -1) {
        for (const auto* o : {&PlayButtonObj, &SoonButtonObj, &SkinButtonObj, &EndlessButtonObj, &LevelCompleteText})
            SetShown(*o, false);
        SetText(LevelDifficultyText2, "");
        PlaceLevelNumber(-1, LevelNumberObj2, nullptr, _copies2);
        return;
    }
    const int max = LevelQueries::GetMaxLevelID(LevelMode::Classic);
    if (reveal) {
        // The first panel gets its content before the animator is enabled below, so the animation
        // starts from a finished panel.
        ApplyDifficulty(last, LevelDifficultyText1, DifficultyBg1);
        PlaceLevelNumber(last, LevelNumberObj1, LevelIDParent1.Get(), _copies1);
        SetShown(RaycastMask, true);
        if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("sc_main_page_block");
    }
    if (Kinet::Animator* animator = NewLevelAnimator.Get()) animator->SetEnabled(reveal);
    for (const auto* o : {&LevelPanel1, &LevelEffect1, &LevelEffect2, &LevelEffect3, &LevelEffect4}) SetShown(*o, reveal);
    // The newest level lies past the last existing one when the classic levels are used up. If the
    // highest ID is 200, a newest level of 201 means done, while 200 is still playable.
    const bool done = max < newest;
    if (!done) {
        ApplyDifficulty(newest, LevelDifficultyText2, DifficultyBg2);
        PlaceLevelNumber(newest, LevelNumberObj2, LevelIDParent2.Get(), _copies2);
    } else {
        // ApplyDifficulty is skipped in this branch, so the hard background of an earlier showing
        // must be hidden here.
        SetShown(DifficultyBg2, false);
    }
    if (Kinet::Text* t = LevelDifficultyText2.Get()) t->gameObject()->SetActive(!done);
    if (Kinet::RectTransform* r = LevelIDParent2.Get()) r->gameObject()->SetActive(!done);
    // Play and soon are exact opposites, so one of the two is offered whenever a newest level
    // exists.
    SetShown(PlayButtonObj, !done);
    SetShown(LevelCompleteText, done);
    SetShown(LevelIDCompleteText, done);
    SetShown(CompletedBg2, done);
    SetShown(SoonButtonObj, done);
}

// Chooses between the locked and unlocked story button, then fills the progress bar for the
// chapter that holds the newest story level.
void UIMain::RefreshStoryLevelState() {
    int unlockLevel = 0;
    const bool unlocked = LevelQueries::IsStoryModeUnlocked(unlockLevel);
    SetShown(LockedStoryButtonObj, !unlocked);
    SetShown(UnlockedStoryButtonObj, unlocked);
    // The locked button carries the needed level as text; the progress bar is left alone until the
    // mode is unlocked.
    if (!unlocked) {
        SetText(StoryUnlockedLvlText, Kinet::Format(UITexts::Get(16), unlockLevel));
        return;
    }
    const int level = LevelQueries::GetNewestStoryLevelID();
    // Required by the query as an output, but its value is not used here: the warning image
    // depends on the returned flag alone.
    int unlockedBy = 0;
    SetShown(WarningImageObj, LevelQueries::IsStoryLevelUnlocked(level, unlockedBy));
    UIComponentProgressBar* bar = ProgressBar.Get();
    if (bar == nullptr) return;
    // A newest level beyond the last story level means the story is finished, so the bar is full
    // and shows a text instead of a count.
    if (level > LevelQueries::GetMaxLevelID(LevelMode::Story)) {
        bar->SetProgress(1.0f, UITexts::Get(9));
        return;
    }
    // Both stay at -1 if the query finds no chapter for the level, and the bar is then empty with
    // no text.
    int start = -1;
    int end = -1;
    LevelQueries::GetStoryChapterRangesByLevelID(level, start, end);
    if (start == -1) {
        bar->SetProgress(0.0f, std::string());
        return;
    }
    // Counts the levels before the current one, which is itself not yet passed. For a chapter from
    // 11 to 20 and level 14, passed is 3, size is 10 and the bar reads 3/10. The + 1 is there
    // because both ends belong to the chapter.
    const int passed = level - start;
    const int size = end - start + 1;
    bar->SetProgress(passed, size, Kinet::Format("{0}/{1}", passed, size));
}

void UIMain::RefreshCoinNumber() { SetText(CoinText, std::to_string(User().CoinNumber)); }

// The config decides by newest classic level whether the hand appears. Once endless mode is
// unlocked, guide 6 must also be finished, so the hand doesn't point elsewhere while that guide is
// pending.
void UIMain::RefreshHandGuide() {
    int unlockLevel = 0;
    const bool endless = LevelQueries::IsEndlessModeUnlocked(unlockLevel);
    SetShown(HandGuide, GameConfig::IsHandGuideShownInMain(LevelQueries::GetNewestClassicLevelID()) &&
                            (!endless || GuideManager::Instance().IsGuideFinished(6)));
}

void UIMain::ForceHideHandGuide() { SetShown(HandGuide, false); }

void UIMain::EnableRaycastMask(bool enabled) { SetShown(RaycastMask, enabled); }

// The click is reported even when the newest level fails validation; in that case no level is
// started.
void UIMain::ClickPlayButton() {
    BiReport::Instance().ReportHomePlayClick();
    const int newest = LevelQueries::GetNewestClassicLevelID();
    if (LevelQueries::IsValidateLevelID(LevelMode::Classic, newest)) LevelManager::GotoClassicLevel(newest, EntryMode::Normal);
}

// Opens a notice by name, lets its setter write the level, then shows it. A missing window is
// logged and ends the call; a missing or empty setter just leaves the notice with its own text.
void UIMain::OpenLockedNotice(const char* window, int level) {
    UIManager* manager = UIManager::Instance();
    UIWindow* notice = manager ? manager->OpenWindowByName(window) : nullptr;
    if (notice == nullptr) {
        NuvixDebug::LogWarning(std::string("UIMain: no ") + window + " window");
        return;
    }
    const auto& setters = UnlockLevelSetters();
    if (auto setter = setters.find(window); setter != setters.end() && setter->second) setter->second(notice, level);
    // Layouts are saved hidden: opened only, the notice would never be seen.
    notice->Show();
}

void UIMain::ClickEndlessButton() {
    int unlockLevel = 0;
    if (LevelQueries::IsEndlessModeUnlocked(unlockLevel)) {
        // The click is passed to the user data before the level change, and the red hint in
        // Refresh depends on the click state kept there.
        User().ClickEndlessButton();
        LevelManager::GotoEndlessLevel();
        return;
    }
    OpenLockedNotice(kEndlessLockedWindow, unlockLevel);
}

void UIMain::ClickSkinButton() {
    if (UIManager* manager = UIManager::Instance())
        if (UISkinStore* store = manager->OpenWindow<UISkinStore>()) store->Show();
}

void UIMain::ClickSettingButton() {
    if (UIManager* manager = UIManager::Instance())
        if (UISettings* settings = manager->OpenWindow<UISettings>()) settings->Show();
}

void UIMain::ClickUnlockedStoryButton() {
    const int chapter = LevelQueries::GetNewestUnlockedStoryChapterID();
    int newChapter = -1;
    // The new-chapter state is handed on only if the new chapter is the one about to open; a
    // different one is left for later.
    if (User().HasNewStoryChapter(newChapter) && newChapter == chapter) User().PlayNewStoryChapter();
    const std::string name = ChapterName(chapter);
    // The slot can be assigned an empty function, which would throw if called, hence the test. The
    // page view is reported after the call in both cases.
    if (GoStory()) GoStory()(chapter);
    BiReport::Instance().ReportStoryScenePv(name, BiReport::story_scene_pv_level_home);
}

std::string UIMain::ChapterName(int chapter) {
    // A chapter without its row reports an empty name rather than reading past the table.
    const auto row = LevelQueries::GetStoryChapterConfigByChapterID(chapter);
    return row ? I18nManager::Instance().GetDefaultI18nText(row->SubName) : std::string();
}

void UIMain::ClickLockedStoryButton() {
    int unlockLevel = 0;
    // Returns without a notice if the mode has been unlocked since the button was last refreshed.
    if (LevelQueries::IsStoryModeUnlocked(unlockLevel)) return;
    OpenLockedNotice(kStoryLockedWindow, unlockLevel);
}

// Registers the core types and those of the windows opened from here before the home window
// itself, so a caller needs this one call. The static makes later calls do nothing.
void RegisterHomeWindowTypes() {
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        RegisterSettingsWindowTypes();
        RegisterSkinStoreTypes();
        RegisterEndlessWindowTypes();
        // The cast checks the class actually opened under this name, so a window of another type
        // is ignored rather than misread.
        UIMain::UnlockLevelSetters()[UIMain::kEndlessLockedWindow] = [](UIWindow* window, int level) {
            if (auto* notice = dynamic_cast<UIEndlessLevelLocked*>(window)) notice->SetUnlockedLevelID(level);
        };
        using M = UIMain;
        // The strings bind layout data to the members; a new field must be listed here as well as
        // declared, or the layout can't fill it.
        Serialized<M>()
            .Base<UIWindow>()
            .Field("CoinText", &M::CoinText)
            .Field("LevelDifficultyText1", &M::LevelDifficultyText1)
            .Field("LevelDifficultyText2", &M::LevelDifficultyText2)
            .Field("LevelNumberObj1", &M::LevelNumberObj1)
            .Field("LevelNumberObj2", &M::LevelNumberObj2)
            .Field("LevelIDParent1", &M::LevelIDParent1)
            .Field("LevelIDParent2", &M::LevelIDParent2)
            .Field("LevelPanel1", &M::LevelPanel1)
            .Field("LevelEffect1", &M::LevelEffect1)
            .Field("LevelEffect2", &M::LevelEffect2)
            .Field("LevelEffect3", &M::LevelEffect3)
            .Field("LevelEffect4", &M::LevelEffect4)
            .Field("DifficultyBg1", &M::DifficultyBg1)
            .Field("DifficultyBg2", &M::DifficultyBg2)
            .Field("LevelIDCompleteText", &M::LevelIDCompleteText)
            .Field("LevelCompleteText", &M::LevelCompleteText)
            .Field("CompletedBg2", &M::CompletedBg2)
            .Field("PlayButtonObj", &M::PlayButtonObj)
            .Field("SoonButtonObj", &M::SoonButtonObj)
            .Field("EndlessButtonObj", &M::EndlessButtonObj)
            .Field("SkinButtonObj", &M::SkinButtonObj)
            .Field("LockedStoryButtonObj", &M::LockedStoryButtonObj)
            .Field("UnlockedStoryButtonObj", &M::UnlockedStoryButtonObj)
            .Field("ProgressBar", &M::ProgressBar)
            .Field("WarningImageObj", &M::WarningImageObj)
            .Field("StoryUnlockedLvlText", &M::StoryUnlockedLvlText)
            .Field("HandGuide", &M::HandGuide)
            .Field("RaycastMask", &M::RaycastMask)
            .Field("EndlessRedHint", &M::EndlessRedHint)
            .Field("NewLevelAnimator", &M::NewLevelAnimator)
            .Field("EndlessLockedTrans", &M::EndlessLockedTrans)
            .Field("EndlessLockedTxt", &M::EndlessLockedTxt)
            .Field("EndlessUnlockedObj", &M::EndlessUnlockedObj);
        // Buttons reach their handlers through these names, so each string has to stay equal to
        // the one used in the layouts.
        Methods<M>()
            .Add("ClickPlayButton", &M::ClickPlayButton)
            .Add("ClickSoonButton", &M::ClickSoonButton)
            .Add("ClickEndlessButton", &M::ClickEndlessButton)
            .Add("ClickSkinButton", &M::ClickSkinButton)
            .Add("ClickSettingButton", &M::ClickSettingButton)
            .Add("ClickUnlockedStoryButton", &M::ClickUnlockedStoryButton)
            .Add("ClickLockedStoryButton", &M::ClickLockedStoryButton);
        UIManager::RegisterWindowClass<UIMain>();
        return true;
    }();
    (void)once;
}
