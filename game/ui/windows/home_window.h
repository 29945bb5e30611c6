#pragma once
// The home screen: coins, the next classic level with its number and difficulty, the endless
// and story entries, the settings and store buttons. After a won classic level it plays a short
// reveal from the level just won to the new one while a full-screen mask holds the taps, then
// runs the home tutorial chain. Main thread only.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_window.h"
#include "kinet/animation.h"
#include "kinet/event.h"
#include "kinet/routine.h"
#include "kinet/ui_text.h"

class UIMain : public UIWindow {
public:
    // Game seconds the reveal holds the taps before the tutorial chain runs.
    static constexpr float kGuideWaitSeconds = 2.0f;

    Kinet::Ref<Kinet::Text> CoinText;
    Kinet::Ref<Kinet::Text> LevelDifficultyText1, LevelDifficultyText2;
    std::vector<Kinet::Ref<Kinet::GameObject>> LevelNumberObj1, LevelNumberObj2;
    Kinet::Ref<Kinet::RectTransform> LevelIDParent1, LevelIDParent2;
    Kinet::Ref<Kinet::GameObject> LevelPanel1, LevelEffect1, LevelEffect2, LevelEffect3, LevelEffect4;
    Kinet::Ref<Kinet::GameObject> DifficultyBg1, DifficultyBg2;
    Kinet::Ref<Kinet::GameObject> LevelIDCompleteText, LevelCompleteText, CompletedBg2;
    Kinet::Ref<Kinet::GameObject> PlayButtonObj, SoonButtonObj, EndlessButtonObj, SkinButtonObj;
    Kinet::Ref<Kinet::GameObject> LockedStoryButtonObj, UnlockedStoryButtonObj, WarningImageObj;
    Kinet::Ref<UIComponentProgressBar> ProgressBar;
    Kinet::Ref<Kinet::Text> StoryUnlockedLvlText;
    Kinet::Ref<Kinet::GameObject> HandGuide, RaycastMask, EndlessRedHint;
    Kinet::Ref<Kinet::Animator> NewLevelAnimator;
    Kinet::Ref<Kinet::GameObject> EndlessLockedTrans, EndlessUnlockedObj;
    Kinet::Ref<Kinet::Text> EndlessLockedTxt;

    void EnableRaycastMask(bool enabled);
    void ForceHideHandGuide();
    void RefreshHandGuide();

    void ClickPlayButton();
    void ClickSoonButton() {}
    void ClickEndlessButton();
    void ClickSkinButton();
    void ClickSettingButton();
    void ClickUnlockedStoryButton();
    void ClickLockedStoryButton();

    void Refresh();
    void RefreshLevelState();
    void RefreshStoryLevelState();
    void RefreshCoinNumber();

    // (label text, difficulty label) of a classic level from the move-difficulty table.
    static std::pair<std::string, int> GetLevelDifficulty(int levelId);
    // The English name of a story chapter as the reports give it; empty without its row.
    static std::string ChapterName(int chapter);
    // Writes the id into `row` with copies of the digit templates, removing copies an earlier
    // call placed there (listed in `copies`).
    static void PlaceLevelNumber(int levelId, const std::vector<Kinet::Ref<Kinet::GameObject>>& templates,
                                 Kinet::RectTransform* row, std::vector<Kinet::Ref<Kinet::GameObject>>& copies);

    bool GuideWaitRunning() const { return _guideWait.IsRunning(); }
    const std::vector<Kinet::Ref<Kinet::GameObject>>& MainDigitCopies() const { return _copies2; }
    const std::vector<Kinet::Ref<Kinet::GameObject>>& RevealDigitCopies() const { return _copies1; }

    // What the home window leaves to the layers above it: the story chapter scene, and
    // handing the unlock level to the endless- and story-locked notices (opened by name).
    static std::function<void(int chapter)>& GoStory();
    static std::map<std::string, std::function<void(UIWindow*, int level)>>& UnlockLevelSetters();
    static constexpr const char* kEndlessLockedWindow = "UIEndlessLevelLocked";
    static constexpr const char* kStoryLockedWindow = "UIStoryLevelLocked";

protected:
    void OnVisible() override;
    void OnClose() override;

private:
    void Unsubscribe();
    void OnGuideFinished(int id);
    void ApplyDifficulty(int levelId, const Kinet::Ref<Kinet::Text>& label, const Kinet::Ref<Kinet::GameObject>& hardBg);
    void OpenLockedNotice(const char* window, int level);
    Kinet::Routine GuideWait();

    Kinet::RoutineHandle _guideWait;
    std::vector<Kinet::Ref<Kinet::GameObject>> _copies1, _copies2;
    Kinet::Event<int, int>::Token _coinToken = 0;
    Kinet::Event<int>::Token _guideToken = 0;
};

// Registers the home window for prefabs and scripts. Idempotent.
void RegisterHomeWindowTypes();
