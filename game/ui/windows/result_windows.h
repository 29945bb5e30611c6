#pragma once
// The windows that end, pause or pay out a level: the multiplier panel, the success, failure,
// in-level reward and in-level settings windows. Every ad callback and timed sequence holds a
// liveness handle or plain values, never the window; the first way out of a window disables its
// other ways out. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "game/app/entry_mode.h"
#include "game/level/config/level_mode.h"
#include "game/ui/core/ui_window.h"
#include "kinet/animation.h"
#include "kinet/graphic.h"
#include "kinet/routine.h"
#include "kinet/selectable.h"
#include "kinet/ui_text.h"

// What these windows ask of the running level and of the application root; the level glue
// installs the level manager's answers, tests their own.
struct ResultLevel {
    std::function<int()> levelId = [] { return 1; };
    std::function<LevelMode()> mode = [] { return LevelMode::Classic; };
    std::function<int()> endlessCompletedFloor = [] { return 0; };
    // Starts another level in the running level scene (entry mode Normal).
    std::function<void(int levelId, LevelMode mode)> gotoLevel = [](int, LevelMode) {};
    std::function<void(int levelId)> gotoClassicLevel = [](int) {};
    // Restarts the running level when it is still that level.
    std::function<void(int levelId, LevelMode mode, EntryMode entry)> replay = [](int, LevelMode, EntryMode) {};
    std::function<void()> revive = [] {};
    std::function<void()> saveLevelState = [] {};
    std::function<void()> goHome = [] {};
    std::function<void(int chapter)> goStory = [](int) {};
    static ResultLevel& Current();
};

// The swing of the multiplier pointer, one step a frame: down from the start slot to the last
// boundary, then up to the first, and down again. Every boundary passed in a step counts, so a
// long frame leaves no lag between the pointer and its multiplier.
class DoubleAwardSwing {
public:
    DoubleAwardSwing(std::vector<float> boundaries, float speed) : _bounds(std::move(boundaries)), _speed(speed) {}
    void Begin(float angle, int startSlot);
    // Moves the pointer by dt seconds; the slot under it afterwards.
    int Step(float dt);
    float Angle() const { return _z; }
    int Slots() const { return static_cast<int>(_bounds.size()) - 1; }

private:
    int Clamp(int slot) const;
    std::vector<float> _bounds;
    float _speed;
    float _z = 0.0f;
    int _k = 0;
    bool _down = true;
};

class UIComponentDoubleAward : public Kinet::Component {
public:
    // (multiplier, type): type 1 claimed through a rewarded ad, 0 free.
    using AwardCallback = std::function<void(int coefficient, int type)>;

    Kinet::Ref<Kinet::RectTransform> PointerImageRect;
    Kinet::Ref<Kinet::Text> AdCoinText, FreeCoinText, BaseAwardText, UnderLineText;
    std::vector<Kinet::Ref<Kinet::Text>> CoefficientTexts;
    Kinet::Ref<Kinet::GameObject> AdButton, FreeButton, BaseAwardButton, NoAwardButton;
    Kinet::Ref<Kinet::Animator> Animation;
    Kinet::Ref<Kinet::Image> UnderLineImage;

    std::vector<float> ShiftRotations{90.0f, 60.0f, 20.0f, -20.0f, -60.0f, -90.0f};
    float RotationSpeed = 150.0f;

    void SetAwardInfo(std::vector<int> coefficients, int baseCoin, bool showAd, bool showBaseButton, bool showNoAward,
                      AwardCallback callback);
    void RefreshDoubleAwardPanel();
    // The swing; the owning window runs it and stops it.
    Kinet::Routine RefreshDoubleAward();
    void StopRefreshAward() { _isNeededRefresh = false; }
    void ResumeRefreshAward() { _isNeededRefresh = true; }

    void ClickAdAwardButton();
    void ClickFreeButton();
    void ClickBaseAwardButton();
    void GetAdAward(int type);

    int CurrentCoefficient() const { return _curCoefficientValue; }
    int BaseCoin() const { return _baseCoinNumber; }
    bool ShowsAd() const { return _showAd; }

private:
    void ShowCoefficient(int slot);
    std::vector<int> _coefficientValue;
    int _baseCoinNumber = 0;
    int _curCoefficientValue = 1;
    bool _showAd = false, _showBaseButton = false, _showNoAwardButton = false;
    AwardCallback _clickAdAwardCallback;
    int _defaultValueIdx = 2;
    bool _isNeededRefresh = true;
};

class UILevelSuccess : public UIWindow {
public:
    static constexpr float kPointerDelay = 1.4f;
    static constexpr float kRatingDelay = 1.1f;
    // The tutorial that stands for "the rating window was offered".
    static constexpr int kRatingGuide = 12;

    Kinet::Ref<Kinet::Text> CoinNumberText, FreeCoinNumberText;
    Kinet::Ref<UIComponentDoubleAward> DoubleAwardComponent;
    Kinet::Ref<Kinet::RawImage> LevelSnailImg;
    Kinet::Ref<Kinet::Button> NoThanksButton, GetAwardButton1, GetAwardButton2, FreeButton;
    Kinet::Ref<Kinet::RectTransform> CoinImg;
    Kinet::Ref<Kinet::GameObject> StoryIcon, NewStoryIcon, StoryIconDot;

    void SetLevelInfo(int levelID, LevelMode levelMode);
    void ClickFreeButton();
    void ClickNoThanksButton();
    void OnClickStoryIcon();
    void OnClickAdAwardButton(int coefficient, int type);

    int ShowStoryIcon() const { return _showStoryIcon; }
    bool RatingRunning() const { return _ratingRunning; }
    // The next step after a classic level: the next valid level id, or -1 for home.
    static int NextClassicLevel(int levelID);

protected:
    void OnVisible() override;
    void OnClose() override;
    void OnDestroy() override;

private:
    void Refresh();
    void RefreshPanel();
    void RefreshStoryIcon();
    void StartSequences();
    void EnableWaysOut(bool enabled);
    void GetAward(int count, int type);
    static void GoNext(int levelID, LevelMode mode);
    Kinet::Routine PointerSequence();
    Kinet::Routine CoinSequence(float seconds);
    Kinet::Routine RatingSequence();
    void StopRating();

    int _levelID = -1;
    LevelMode _levelMode = LevelMode::Classic;
    int _currencyNumber = 0;
    int _showStoryIcon = 0;
    bool _sequencesDue = false, _ratingDue = false, _ratingRunning = false, _leaving = false;
    Kinet::RoutineHandle _pointer, _coin, _rating;
};

class UILevelFailed : public UIWindow {
public:
    Kinet::Ref<Kinet::Text> ExtraStepTipText, ExtraStepText, LaterText;
    Kinet::Ref<Kinet::Button> ReplayButotn, AdButton, CloseButton;
    Kinet::Ref<Kinet::Image> UnderLineImage;

    void ClickAdButton();
    void ClickReplayButton();
    void ClickCloseButton();
    static void GoHome(int levelID, LevelMode mode);

protected:
    void OnVisible() override;

private:
    void EnableButtons(bool enabled);
    // A way out (revive ad, replay, leave) is under way.
    bool _busy = false;
};

class UIInLevelReward : public UIWindow {
public:
    using TapCoinCallback = std::function<void()>;
    static constexpr float kPointerDelay = 1.4f;
    static constexpr float kCloseSeconds = 0.7f;

    Kinet::Ref<Kinet::Text> CoinNumberText;
    Kinet::Ref<UIComponentDoubleAward> DoubleAwardComponent;
    Kinet::Ref<Kinet::Animator> UIAnimator;
    Kinet::Ref<Kinet::RectTransform> CoinImg, GetCoinImage;
    Kinet::Ref<Kinet::Button> GetCoinAdButton, GetCoinButton;

    void SetLevelInfo(int levelID, LevelMode levelMode, TapCoinCallback callback);
    void OnClickAdAwardButton(int coefficient, int type);
    // The free claim as a player who does not watch the ad (the autoplay); false once claiming.
    bool ClaimBase();
    int BaseCount() const { return _baseCount; }

protected:
    void OnVisible() override;
    void OnClose() override;

private:
    void Refresh();
    void Award(int count, int type);
    Kinet::Routine PointerSequence();
    Kinet::Routine CoinSequence(float seconds);

    int _levelID = -1;
    LevelMode _levelMode = LevelMode::Classic;
    int _baseCount = 0;
    int _currencyNumber = 0;
    bool _claiming = false, _sequenceDue = false;
    TapCoinCallback _tapCoinCallback;
    Kinet::RoutineHandle _pointer, _coin;
};

class UILevelMainSetting : public UIWindow {
public:
    Kinet::Ref<Kinet::GameObject> SoundEnableButton, SoundDisableButton, VibrateEnableButton, VibrateDisableButton;
    Kinet::Ref<Kinet::Button> ReplayButton, HomeButton;

    void RefreshSoundButton();
    void RefreshVibrationButton();
    void ClickSoundButton();
    void ClickDisableSoundButton();
    void ClickVibrateButton();
    void ClickDisableVibrateButton();
    void ClickReplayButton();
    void ClickHomeButton();
    void ClickCloseButton() { Close(); }

protected:
    void OnVisible() override;
    void OnClose() override;

private:
    static void GoHome();
    bool _leaving = false;
};

// The text under a link gets the link's width (the layout is rebuilt first).
void FitUnderline(Kinet::Text* text, Kinet::Image* line);

// Registers the result windows for prefabs and scripts. Idempotent.
void RegisterResultWindowTypes();
