/*
 * Runs the windows that end or interrupt a level: coins after a win, the choices after a failure,
 * the coin reward inside a level, and the in-level settings. The level side fills ResultLevel with
 * callbacks, and the windows leave through them, so a tap turns into a coin award, an ad or both,
 * and then a call such as goHome, gotoLevel or replay. The two coin windows share a multiplier
 * panel, whose swinging pointer picks the coefficient that is handed back with a type, 1 for an ad
 * and 0 for free. Ads finish later, when a window may be gone, so their handlers hold a Ref and
 * test it, or carry plain values. A busy or leaving flag in each window lets one way out start at
 * a time.
 */
#include "game/ui/windows/result_windows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/play/guide_manager.h"
#include "game/play/level_capture.h"
#include "game/ui/core/level_windows.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/i18n/i18n_manager.h"
#include "game/ui/windows/endless_windows.h"
#include "game/ui/windows/skin_store.h"
#include "kinet/camera.h"
#include "kinet/format.h"
#include "kinet/layout.h"
#include "kinet/serialized.h"
#include "kinet/time.h"

namespace {

using UiParts::SetShown;
using UiParts::SetText;

UserData& User() { return DataManager::Instance().UserData(); }

// An unset reference is skipped, so callers can pass optional buttons without testing them.
void SetInteractable(const Kinet::Ref<Kinet::Button>& button, bool on) {
    if (Kinet::Button* b = button.Get()) b->SetInteractable(on);
}

// For fields that hold the object rather than its button; an object without a Button component is
// left as it is.
void SetObjectInteractable(const Kinet::Ref<Kinet::GameObject>& object, bool on) {
    if (Kinet::GameObject* o = object.Get())
        if (auto* b = o->GetComponent<Kinet::Button>()) b->SetInteractable(on);
}

void PlaySound(const char* name) {
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(name, {}, true);
}

// Seconds a window stays up after the coins have landed, with half a second as the fallback when
// no effect manager exists.
float StayAfterCoin() {
    EffectManager* effects = EffectManager::Instance();
    return effects ? effects->Profile().UIStayAfterCoin : 0.5f;
}

// Text used in story reports. A chapter id without a configuration gives an empty string, so the
// report is still sent.
std::string ChapterName(int chapter) {
    const auto range = LevelQueries::GetStoryChapterConfigByChapterID(chapter);
    return range ? I18nManager::Instance().GetDefaultI18nText(range->SubName) : std::string();
}

// Opens the coin flight between two rectangles and shows it; its t2, or 0 without a flight.
float FlyCoins(Kinet::RectTransform* start, Kinet::RectTransform* end, int oldCoin, int newCoin, Kinet::Text* text,
               UIWindow* related) {
    // Without a manager or an effect window the coins are not animated and the caller's wait
    // shrinks to its own extra stay. The balance is already updated by then, so nothing but the
    // animation is lost.
    UIManager* manager = UIManager::Instance();
    UICoinEffect* effect = manager ? manager->OpenWindow<UICoinEffect>() : nullptr;
    if (effect == nullptr) return 0.0f;
    // Shown first: the flight's count-up and pulses are routines of the (then active) window.
    effect->Show();
    effect->RefreshCoin(start, end, oldCoin, newCoin, text, related, true);
    return effect->GetFlyTime2();
}

// An interstitial whose caller goes on whether it was shown or failed.
void Interstitial(const std::string& scene, std::function<void()> then, const std::string& from, const std::string& to) {
    // One handler serves both outcomes, because a failed ad must not keep the player from going
    // on.
    auto both = [then](InterstitialResult) { then(); };
    AdManager::Instance().ShowInterstitialAd(scene, both, both, from, to);
}

}  // namespace

// One instance for the whole program, built on first use. Handlers that run after an ad fetch it
// again instead of keeping a window alive to reach it.
ResultLevel& ResultLevel::Current() {
    static ResultLevel level;
    return level;
}

// Makes the line as wide as the text and keeps its height: a preferred width of 120 and a height
// of 4 give a size of 120 by 4. Does nothing if either part is absent.
void FitUnderline(Kinet::Text* text, Kinet::Image* line) {
    if (text == nullptr || line == nullptr) return;
    // The text may have been written in this same frame, so its layout is rebuilt before the width
    // is read.
    if (auto* textRect = text->GetComponent<Kinet::RectTransform>())
        Kinet::LayoutRebuilder::ForceRebuildLayoutImmediate(textRect);
    auto* lineRect = line->GetComponent<Kinet::RectTransform>();
    if (lineRect == nullptr) return;
    lineRect->SetSizeDelta({text->preferredWidth(), lineRect->sizeDelta().y});
}

// ---- swing ----

void DoubleAwardSwing::Begin(float angle, int startSlot) {
    // The pointer moves down first, so _k names the next bound below it. Slot i lies between
    // bounds i and i + 1, which run from high to low: starting in slot 2, the next bound to pass
    // is number 3.
    _z = angle;
    _k = startSlot + 1;
    _down = true;
}

// At a turning point the raw index is one past the end or -1, and this brings it back to a real
// slot. The inner max keeps the upper limit at 0 when there are no slots, as clamp needs ordered
// limits.
int DoubleAwardSwing::Clamp(int slot) const { return std::clamp(slot, 0, std::max(0, Slots() - 1)); }

// Moves the pointer by one frame and returns the slot it is in. With bounds 50, 30, 10, -10, -30,
// -50 and a start at 0 in slot 2, _k is 3; at -12 bound 3 is passed, _k becomes 4 and the slot is
// 3.
int DoubleAwardSwing::Step(float dt) {
    const int n = static_cast<int>(_bounds.size());
    // Two bounds are the least that enclose a slot. With fewer the angle stays put, and the
    // indexing below is not reached.
    if (n < 2) return 0;
    if (_down) {
        // A loop and not a single test, since a long frame can carry the pointer across several
        // bounds at once.
        _z -= _speed * dt;
        while (_k < n && _z <= _bounds[static_cast<std::size_t>(_k)]) ++_k;
        // Going down, _k is the bound ahead, so the current slot is the one before it. It is read
        // before the turn below changes _k.
        const int slot = Clamp(_k - 1);
        if (_k >= n) {
            // The overshoot is dropped so the way up starts exactly on the last bound. That bound
            // is already reached, so the next one to pass is n - 2: number 4 out of six.
            _z = _bounds.back();
            _k = n - 2;
            _down = false;
        }
        return slot;
    }
    // On the way up _k is again the bound ahead, but now it is the upper edge's index, which
    // equals the slot number, so no 1 is subtracted.
    _z += _speed * dt;
    while (_k >= 0 && _z >= _bounds[static_cast<std::size_t>(_k)]) --_k;
    const int slot = Clamp(_k);
    if (_k < 0) {
        // Bound 0 has just been passed, so the first one to meet on the way down is number 1.
        _k = 1;
        _down = true;
    }
    return slot;
}

// ---- multiplier panel ----

void UIComponentDoubleAward::SetAwardInfo(std::vector<int> coefficients, int baseCoin, bool showAd,
                                          bool showBaseButton, bool showNoAward, AwardCallback callback) {
    // Everything is stored before the redraw, which reads these fields. The callback later
    // receives the coefficient and the type, and it is the owning window that works out and pays
    // the coins.
    _baseCoinNumber = baseCoin;
    _coefficientValue = std::move(coefficients);
    _clickAdAwardCallback = std::move(callback);
    _showAd = showAd;
    _showBaseButton = showBaseButton;
    _showNoAwardButton = showNoAward;
    // The same index seeds the pointer's swing, so the amount shown before it starts belongs to
    // the slot it starts in. With fewer than three coefficients the multiplier falls back to 1.
    _defaultValueIdx = 2;
    _curCoefficientValue = _coefficientValue.size() > 2 ? _coefficientValue[2] : 1;
    RefreshDoubleAwardPanel();
    // After the redraw: the underlined label may be the base-award text just written.
    FitUnderline(UnderLineText.Get(), UnderLineImage.Get());
}

// Ad and free buttons exclude each other, while the base and no-award buttons are switched
// independently.
void UIComponentDoubleAward::RefreshDoubleAwardPanel() {
    SetShown(AdButton, _showAd);
    SetShown(FreeButton, !_showAd);
    SetShown(BaseAwardButton, _showBaseButton);
    SetShown(NoAwardButton, _showNoAwardButton);
    // Stops at the shorter list, so labels beyond the coefficients keep the text they had.
    for (std::size_t i = 0; i < CoefficientTexts.size() && i < _coefficientValue.size(); ++i)
        SetText(CoefficientTexts[i], Kinet::Format("x{0}", _coefficientValue[i]));
    // The total goes to the label of the button in use: a base of 20 with coefficient 3 shows 60.
    SetText(_showAd ? AdCoinText : FreeCoinText, std::to_string(_baseCoinNumber * _curCoefficientValue));
    if (_showBaseButton) SetText(BaseAwardText, Kinet::Format(UITexts::Get(15), _baseCoinNumber));
}

// A slot without a coefficient keeps the last valid one, so the label and the value a click hands
// over stay in step.
void UIComponentDoubleAward::ShowCoefficient(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < _coefficientValue.size())
        _curCoefficientValue = _coefficientValue[static_cast<std::size_t>(slot)];
    SetText(_showAd ? AdCoinText : FreeCoinText, std::to_string(_curCoefficientValue * _baseCoinNumber));
}

// Endless routine that swings the pointer and updates the amount each frame. It does not finish by
// itself, so the window that started it has to stop it.
Kinet::Routine UIComponentDoubleAward::RefreshDoubleAward() {
    // An enabled animator could write the same rotation and fight with the angles set below.
    if (Kinet::Animator* animator = Animation.Get()) animator->SetEnabled(false);
    Kinet::RectTransform* pointer = PointerImageRect.Get();
    glm::vec3 euler = pointer ? pointer->transform()->LocalEulerAngles() : glm::vec3(0.0f);
    // Angles past 180 read back as negative ones.
    float z = euler.z > 180.0f ? euler.z - 360.0f : euler.z;
    // The swing keeps its own signed angle from here on, because angles read back from the
    // transform can come in the range 0 to 360: 350 is -10.
    DoubleAwardSwing swing(ShiftRotations, RotationSpeed);
    swing.Begin(z, _defaultValueIdx);
    while (true) {
        // Yielding before the first step lets the starting slot stay visible for a frame.
        co_yield nullptr;
        const int slot = swing.Step(Kinet::Time::deltaTime());
        ShowCoefficient(slot);
        if (Kinet::RectTransform* p = PointerImageRect.Get()) {
            // Read again each frame so x and y keep whatever they hold now and z alone is driven.
            euler = p->transform()->LocalEulerAngles();
            p->transform()->SetLocalEulerAngles({euler.x, euler.y, swing.Angle()});
        }
        while (!_isNeededRefresh) co_yield nullptr;
    }
}

// Hands over the coefficient under the pointer at the moment of the click. The button goes off
// first so a second tap cannot send another claim.
void UIComponentDoubleAward::ClickAdAwardButton() {
    SetObjectInteractable(AdButton, false);
    if (_showAd && _clickAdAwardCallback) _clickAdAwardCallback(_curCoefficientValue, 1);
}

void UIComponentDoubleAward::ClickFreeButton() {
    SetObjectInteractable(FreeButton, false);
    if (!_showAd && _clickAdAwardCallback) _clickAdAwardCallback(_curCoefficientValue, 0);
}

// Coefficient 1 with type 0 pays the plain base amount, whatever slot the pointer is in.
void UIComponentDoubleAward::ClickBaseAwardButton() {
    SetObjectInteractable(BaseAwardButton, false);
    if (_showBaseButton && _clickAdAwardCallback) _clickAdAwardCallback(1, 0);
}

// Claims the current coefficient with a type chosen by the caller, without touching any button.
void UIComponentDoubleAward::GetAdAward(int type) {
    if (_clickAdAwardCallback) _clickAdAwardCallback(_curCoefficientValue, type);
}

// ---- success window ----

int UILevelSuccess::NextClassicLevel(int levelID) {
    if (levelID == 6 || levelID >= LevelQueries::GetMaxLevelID(LevelMode::Classic)) return -1;
    // The ranges may leave a gap: the next valid id, not id + 1.
    const int next = LevelQueries::GetNextLevelID(LevelMode::Classic, levelID);
    return LevelQueries::IsValidateLevelID(LevelMode::Classic, next) ? next : -1;
}

// Entry point for the level side. Id and mode must be stored first, as the refresh derives the
// award, icon and sequences from them.
void UILevelSuccess::SetLevelInfo(int levelID, LevelMode levelMode) {
    _levelID = levelID;
    _levelMode = levelMode;
    Refresh();
}

void UILevelSuccess::Refresh() {
    // An id of -1 means no level has been set yet, so there is nothing to show.
    if (_levelID == -1) return;
    PlaySound("se_cc_win");
    // Shows the capture camera's render target as the level picture. If any link in the chain is
    // absent, the image keeps its present texture.
    if (LevelCapture* capture = LevelCapture::Instance())
        if (Kinet::RawImage* image = LevelSnailImg.Get())
            if (Kinet::Camera* camera = capture->CaptureCamera()) image->texture = camera->TargetTexture();
    // The balance before the award. It is kept because the coin flight later counts up from it.
    _currencyNumber = User().GetCoinNumber();
    SetText(CoinNumberText, std::to_string(_currencyNumber));
    RefreshPanel();
    RefreshStoryIcon();
    // Sent after the story icon is worked out, since the report carries whether it is shown.
    BiReport::Instance().ReportGameSettlePv(BiReport::game_settle_pv_win, _showStoryIcon);
    GuideManager& guides = GuideManager::Instance();
    // The rating question is due when the configuration allows it for the newest classic level and
    // its guide has not been finished yet.
    _ratingDue = GameConfig::IsScoreUICanShow(LevelQueries::GetNewestClassicLevelID()) &&
                 !guides.IsGuideFinished(kRatingGuide);
    _sequencesDue = true;
    // Shown after the refresh (the level's order) the sequences start when it becomes visible.
    if (gameObject()->ActiveInHierarchy()) StartSequences();
}

// Covers the case where the level was set before the window was visible. In the other order the
// flag is not yet set here and the refresh starts the sequences itself.
void UILevelSuccess::OnVisible() {
    if (_sequencesDue) StartSequences();
}

void UILevelSuccess::StartSequences() {
    // Cleared first, so becoming visible again does not start them twice.
    _sequencesDue = false;
    // Levels 1 to 3 have no moving pointer.
    if (_levelID > 3 && !_pointer.IsRunning()) _pointer = StartRoutine(PointerSequence());
    if (_ratingDue) {
        _ratingDue = false;
        _rating = StartRoutine(RatingSequence());
    }
}

// Story wins get the panel in each case; classic wins get it when the test group says so, and
// otherwise a plain button with the base coins. In classic mode the panel itself may also be free,
// and then it offers no way to decline.
void UILevelSuccess::RefreshPanel() {
    const int base = GameConfig::GetDoubleAwardBaseCoinWhenSuccess(_levelMode);
    const bool classic = _levelMode == LevelMode::Classic;
    const bool panel = !classic || GameConfig::IsDoubleAwardShowWhenSuccessAtAbTest(_levelID);
    // Button and panel are opposites in classic mode, so the player sees one of the two.
    if (Kinet::Button* free = FreeButton.Get()) free->gameObject()->SetActive(classic && !panel);
    if (classic) SetText(FreeCoinNumberText, std::to_string(base));
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) {
        award->gameObject()->SetActive(panel);
        if (panel) {
            const bool free = classic && GameConfig::IsDoubleAwardFreeWhenSuccessAtAbTest(_levelID);
            // The panel keeps this callback, so it holds a Ref and tests it rather than using a
            // bare pointer to the window.
            Kinet::Ref<UILevelSuccess> self(this);
            award->SetAwardInfo(GameConfig::GetCoinCoefficientWhenSuccess(), base, !free, false, !free,
                                [self](int coefficient, int type) {
                                    if (UILevelSuccess* window = self.Get()) window->OnClickAdAwardButton(coefficient, type);
                                });
        }
    }
    // Without the panel the plain button is the only way on.
    if (!panel)
        if (Kinet::Button* no = NoThanksButton.Get()) no->gameObject()->SetActive(false);
}

// Decides between hidden, shown as new, and shown with a dot, and records the outcome for the
// report.
void UILevelSuccess::RefreshStoryIcon() {
    auto hide = [this] {
        SetShown(StoryIcon, false);
        _showStoryIcon = 0;
    };
    if (_levelMode == LevelMode::Story || _levelID < 7) return hide();
    const int newest = LevelQueries::GetNewestClassicLevelID();
    for (const auto& row : Nuvix::Config::ConfigManager::Instance().StoryLevelDetailTable) {
        // The table is taken to be sorted by unlock level, so the first row not below the newest
        // level settles it. With unlock levels 10, 20 and 30, newest level 20 matches the second
        // row, while 15 stops there without a match.
        if (row.UnlockClassicLevel < newest) continue;
        int unlockedAt = -1;
        if (row.UnlockClassicLevel == newest && LevelQueries::IsStoryLevelUnlocked(row.LevelID, unlockedAt)) {
            SetShown(StoryIcon, true);
            SetShown(NewStoryIcon, true);
            SetShown(StoryIconDot, false);
            _showStoryIcon = 1;
            return;
        }
        break;
    }
    // No story level opens at exactly this point. If the newest one is unlocked anyway, the icon
    // appears with a dot instead of the new mark.
    SetShown(NewStoryIcon, false);
    int unlockedAt = -1;
    if (LevelQueries::IsStoryLevelUnlocked(LevelQueries::GetNewestStoryLevelID(), unlockedAt)) {
        SetShown(StoryIcon, true);
        SetShown(StoryIconDot, true);
        _showStoryIcon = 1;
    } else {
        hide();
    }
}

// FreeButton is left out because it is hidden whenever the panel with its ad is shown, so the
// failed-ad path has no need to turn it back on.
void UILevelSuccess::EnableWaysOut(bool enabled) {
    SetInteractable(NoThanksButton, enabled);
    SetInteractable(GetAwardButton1, enabled);
    SetInteractable(GetAwardButton2, enabled);
    SetObjectInteractable(StoryIcon, enabled);
}

// Takes the same path as the panel, with the base amount and no ad.
void UILevelSuccess::ClickFreeButton() { OnClickAdAwardButton(1, 0); }

void UILevelSuccess::OnClickAdAwardButton(int coefficient, int type) {
    // Several buttons lead out and the ad runs for a while, so the flag is what stops a second
    // award or a second exit.
    if (_leaving) return;
    _leaving = true;
    EnableWaysOut(false);
    SetInteractable(FreeButton, false);
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) award->StopRefreshAward();
    // Fixed before the ad starts: base 20 with coefficient 3 pays 60, even if the window is gone
    // when the ad ends.
    const int count = coefficient * GameConfig::GetDoubleAwardBaseCoinWhenSuccess(_levelMode);
    BiReport& bi = BiReport::Instance();
    if (type != 1) {
        bi.ReportGameSettleClick(BiReport::game_settle_pv_win, BiReport::game_settle_pv_type_free);
        GetAward(count, 0);
        return;
    }
    bi.ReportGameSettleClick(BiReport::game_settle_pv_win, BiReport::game_settle_pv_type_reward_ad);
    // Scene named in the ad report as the place the player returns to; it stays empty for levels
    // below the guide level.
    const std::string returnScene = _levelID < GameConfig::GetGuideLevel() ? ""
                                    : _levelMode == LevelMode::Story  ? BiReport::app_scene_story_scene
                                                                      : BiReport::app_scene_home;
    Kinet::Ref<UILevelSuccess> self(this);
    AdManager::Instance().ShowRewardAd(
        AdPlacement::WinRewardCollected,
        [self, count](RewardResult) {
            if (UILevelSuccess* window = self.Get()) return window->GetAward(count, 1);
            // The window went meanwhile: the reward still pays.
            User().AddCoinNumber(count, 1, true);
        },
        [self](RewardResult) {
            UILevelSuccess* window = self.Get();
            if (window == nullptr) return;
            // No reward was earned, so the window returns to its state before the tap: the pointer
            // swings on and every way out works again.
            window->_leaving = false;
            if (UIComponentDoubleAward* award = window->DoubleAwardComponent.Get()) award->ResumeRefreshAward();
            window->EnableWaysOut(true);
        },
        BiReport::GetAppSceneByLevelMode(_levelMode), returnScene, AdPlacement::RewardTimeoutSeconds);
}

// Pays first and animates afterwards, so closing the window during the flight cannot lose coins.
void UILevelSuccess::GetAward(int count, int type) {
    // The pointer's routine has no end of its own and would go on changing the amount during the
    // flight.
    if (_pointer.IsRunning()) StopRoutine(_pointer);
    _pointer = {};
    const int now = User().AddCoinNumber(count, type, true);
    PlaySound("se_cc_coin_receive");
    Kinet::RectTransform* start = nullptr;
    // The coins start from the button that was on screen: the plain one for the first three
    // classic levels, otherwise the no-thanks button.
    if (_levelMode == LevelMode::Classic && _levelID <= 3 && FreeButton.Get())
        start = FreeButton.Get()->GetComponent<Kinet::RectTransform>();
    else if (NoThanksButton.Get())
        start = NoThanksButton.Get()->GetComponent<Kinet::RectTransform>();
    const float t2 = FlyCoins(start, CoinImg.Get(), _currencyNumber, now, CoinNumberText.Get(), this);
    if (_coin.IsRunning()) StopRoutine(_coin);
    // Waits for the flight plus the extra stay. With no flight the first part is 0, so leaving
    // still happens.
    _coin = StartRoutine(CoinSequence(t2 + StayAfterCoin()));
}

Kinet::Routine UILevelSuccess::CoinSequence(float seconds) {
    co_yield Kinet::WaitForSeconds(seconds);
    GoNext(_levelID, _levelMode);
}

// Leaves without an award, and so without coin flight or wait.
void UILevelSuccess::ClickNoThanksButton() {
    if (_leaving) return;
    _leaving = true;
    BiReport::Instance().ReportGameSettleClick(BiReport::game_settle_pv_win, BiReport::game_settle_pv_type_continue);
    EnableWaysOut(false);
    SetInteractable(FreeButton, false);
    GoNext(_levelID, _levelMode);
}

void UILevelSuccess::GoNext(int levelID, LevelMode mode) {
    // Leaving closes this window: only values from here on.
    ResultLevel& level = ResultLevel::Current();
    if (mode == LevelMode::Story) {
        // Story ids carry the chapter in the hundreds: 203 belongs to chapter 2.
        const int chapter = levelID / 100;
        BiReport::Instance().ReportStoryScenePv(ChapterName(chapter), BiReport::story_scene_pv_story_level);
        // The callback is copied before the call, because leaving may replace the one stored in
        // ResultLevel while it is still running.
        auto goStory = level.goStory;
        goStory(chapter);
        return;
    }
    const int next = NextClassicLevel(levelID);
    if (next < 0) {
        auto goHome = level.goHome;
        goHome();
        return;
    }
    auto gotoLevel = level.gotoLevel;
    gotoLevel(next, mode);
}

// Leaves for the newest unlocked chapter and gives up the award of this window.
void UILevelSuccess::OnClickStoryIcon() {
    if (_leaving) return;
    _leaving = true;
    EnableWaysOut(false);
    SetInteractable(FreeButton, false);
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) award->StopRefreshAward();
    BiReport::Instance().ReportGameSettleClick(BiReport::game_settle_pv_win, BiReport::game_settle_pv_type_story);
    const int chapter = LevelQueries::GetNewestUnlockedStoryChapterID();
    int newChapter = -1;
    UserData& user = User();
    // The new-chapter mark is used up when the chapter being opened is the new one; a different
    // new chapter keeps its mark.
    if (user.HasNewStoryChapter(newChapter) && newChapter == chapter) user.PlayNewStoryChapter();
    auto goStory = ResultLevel::Current().goStory;
    goStory(chapter);
    // The window may be closed by now, so this uses the local chapter and no member.
    BiReport::Instance().ReportStoryScenePv(ChapterName(chapter), BiReport::story_scene_pv_level_classic);
}

// Delay and swing form one routine, so a single handle tells whether either is still going.
Kinet::Routine UILevelSuccess::PointerSequence() {
    co_yield Kinet::WaitForSeconds(kPointerDelay);
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) co_yield award->RefreshDoubleAward();
}

// Blocks input for a short delay so the player cannot leave before the rating window appears.
Kinet::Routine UILevelSuccess::RatingSequence() {
    _ratingRunning = true;
    if (UIManager* manager = UIManager::Instance()) manager->EnableInput(false);
    co_yield Kinet::WaitForSeconds(kRatingDelay);
    // Input comes back before the rating window opens, otherwise its buttons could not be used.
    StopRating();
    UIManager* manager = UIManager::Instance();
    if (UIScore* score = manager ? manager->OpenWindow<UIScore>() : nullptr) score->Show();
    // Marks the question as asked, which keeps later wins from showing it again.
    GuideManager::Instance().FinishGuide(kRatingGuide);
}

// The flag makes this harmless to call more than once, and keeps a window that did not block input
// from turning it on.
void UILevelSuccess::StopRating() {
    if (!_ratingRunning) return;
    _ratingRunning = false;
    if (UIManager* manager = UIManager::Instance()) manager->EnableInput(true);
}

// Closing during the delay would otherwise leave input blocked for the whole game; destruction is
// covered in the same way.
void UILevelSuccess::OnClose() { StopRating(); }

void UILevelSuccess::OnDestroy() {
    StopRating();
    UIWindow::OnDestroy();
}

// ---- failure window ----

void UILevelFailed::OnVisible() {
    LevelWindowEvents::OnUILevelFailedOpenEvent().Raise(true);
    PlaySound("se_cc_fail");
    BiReport::Instance().ReportGameSettlePv(BiReport::game_settle_pv_fail, 0);
    const int extra = GameConfig::GetExtraSteps();
    SetText(ExtraStepTipText, Kinet::Format(UITexts::Get(13), extra));
    SetText(ExtraStepText, Kinet::Format(UITexts::Get(14), extra));
    FitUnderline(LaterText.Get(), UnderLineImage.Get());
    // Also clears the busy flag, so a window that is shown again starts usable.
    EnableButtons(true);
}

// Flag and buttons change together: the flag also stops calls that arrive without passing through
// a button.
void UILevelFailed::EnableButtons(bool enabled) {
    _busy = !enabled;
    SetInteractable(ReplayButotn, enabled);
    SetInteractable(AdButton, enabled);
    SetInteractable(CloseButton, enabled);
}

void UILevelFailed::ClickAdButton() {
    if (_busy) return;
    BiReport& bi = BiReport::Instance();
    bi.ReportGameSettleClick(BiReport::game_settle_pv_fail, BiReport::game_settle_pv_type_reward_ad);
    bi.ReportGameReviveClick();
    // While the ad runs neither replay nor leave may start: the revive would land on them.
    EnableButtons(false);
    Kinet::Ref<UILevelFailed> self(this);
    AdManager::Instance().ShowRewardAd(
        AdPlacement::ReviveMoves,
        [self](RewardResult) {
            UILevelFailed* window = self.Get();
            if (window == nullptr) return;  // the level is gone with its window
            // Closed before the revive, so play resumes without the window on top. From here on
            // the handler uses shared objects alone, as the window may no longer exist.
            window->Close();
            auto revive = ResultLevel::Current().revive;
            revive();
            // Tells listeners that the failure is over, once the level has been revived.
            LevelWindowEvents::OnUILevelFailedOpenEvent().Raise(false);
        },
        [self](RewardResult) {
            if (UILevelFailed* window = self.Get()) window->EnableButtons(true);
        },
        BiReport::GetAppSceneByLevelMode(ResultLevel::Current().mode()), "", AdPlacement::RewardTimeoutSeconds);
}

void UILevelFailed::ClickReplayButton() {
    if (_busy) return;
    BiReport::Instance().ReportGameSettleClick(BiReport::game_settle_pv_fail, BiReport::game_settle_pv_type_retry);
    EnableButtons(false);
    const ResultLevel& level = ResultLevel::Current();
    // Id and mode are copied out before closing, because the replay may run much later, after an
    // ad.
    const int id = level.levelId();
    const LevelMode mode = level.mode();
    Close();
    auto replay = [id, mode] {
        auto run = ResultLevel::Current().replay;
        run(id, mode, EntryMode::Retry);
    };
    // Early levels restart at once; from the configured level on an ad comes first.
    if (id < GameConfig::GetAdShowLevel()) return replay();
    Interstitial(AdPlacement::FailReplay, replay, BiReport::GetAppSceneByLevelMode(mode), "");
}

void UILevelFailed::ClickCloseButton() {
    if (_busy) return;
    BiReport::Instance().ReportGameSettleClick(BiReport::game_settle_pv_fail, BiReport::game_settle_pv_type_close);
    EnableButtons(false);
    const ResultLevel& level = ResultLevel::Current();
    const int id = level.levelId();
    const LevelMode mode = level.mode();
    // The window is not closed here; leaving the level is left to the callback that GoHome calls.
    if (id < GameConfig::GetAdShowLevel()) return GoHome(id, mode);
    Interstitial(
        AdPlacement::FailHome, [id, mode] { GoHome(id, mode); }, BiReport::GetAppSceneByLevelMode(mode),
        mode == LevelMode::Story ? BiReport::app_scene_story_scene : BiReport::app_scene_home);
}

// Uses its arguments and shared objects alone, so it can run after the ad even if the window is
// gone. Story levels return to their chapter, other modes go home.
void UILevelFailed::GoHome(int levelID, LevelMode mode) {
    BiReport::Instance().ReportGameQuit(BiReport::game_quit_fail_close);
    ResultLevel& level = ResultLevel::Current();
    if (mode != LevelMode::Story) {
        auto goHome = level.goHome;
        goHome();
        return;
    }
    const int chapter = levelID / 100;
    BiReport::Instance().ReportStoryScenePv(ChapterName(chapter), BiReport::story_scene_pv_story_level);
    auto goStory = level.goStory;
    goStory(chapter);
}

// ---- in-level reward ----

void UIInLevelReward::SetLevelInfo(int levelID, LevelMode levelMode, TapCoinCallback callback) {
    BiReport::Instance().ReportGameSettlePv(BiReport::game_settle_pv_reward_collected, 0);
    _levelID = levelID;
    _levelMode = levelMode;
    _tapCoinCallback = std::move(callback);
    Refresh();
    PlaySound("se_cc_coin_award_coin");
}

void UIInLevelReward::Refresh() {
    if (_levelID == -1) return;
    _currencyNumber = User().GetCoinNumber();
    SetText(CoinNumberText, std::to_string(_currencyNumber));
    const bool endless = _levelMode == LevelMode::Endless;
    // Kept in a member so the amount on the panel and the amount paid come from the same number,
    // even if the completed floor changes in between.
    _baseCount = endless ? GameConfig::GetDoubleAwardBaseCoinInEndless(ResultLevel::Current().endlessCompletedFloor())
                         : GameConfig::GetDoubleAwardBaseCoinInLevel();
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) {
        Kinet::Ref<UIInLevelReward> self(this);
        // This panel offers the multiplied award for an ad and the base award without one, so it
        // has no separate button to decline.
        award->SetAwardInfo(endless ? GameConfig::GetCoinCoefficientInEndless() : GameConfig::GetCoinCoefficientInLevel(),
                            _baseCount, true, true, false, [self](int coefficient, int type) {
                                if (UIInLevelReward* window = self.Get()) window->OnClickAdAwardButton(coefficient, type);
                            });
    }
    // Set even when the window is still hidden; whichever comes second, the data or becoming
    // visible, starts the pointer.
    _sequenceDue = true;
    if (gameObject()->ActiveInHierarchy()) {
        _sequenceDue = false;
        if (!_pointer.IsRunning()) _pointer = StartRoutine(PointerSequence());
    }
}

void UIInLevelReward::OnVisible() {
    LevelWindowEvents::OnUIInLevelRewardOpenEvent().Raise(true);
    if (_sequenceDue && !_pointer.IsRunning()) {
        _sequenceDue = false;
        _pointer = StartRoutine(PointerSequence());
    }
}

void UIInLevelReward::OnClose() { LevelWindowEvents::OnUIInLevelRewardOpenEvent().Raise(false); }

Kinet::Routine UIInLevelReward::PointerSequence() {
    co_yield Kinet::WaitForSeconds(kPointerDelay);
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) co_yield award->RefreshDoubleAward();
}

// Claims the base award from code, through the panel's own button when there is one so that it is
// disabled as well. The result is false when a claim is already under way.
bool UIInLevelReward::ClaimBase() {
    if (_claiming) return false;
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) {
        award->ClickBaseAwardButton();
    } else {
        OnClickAdAwardButton(1, 0);
    }
    return true;
}

void UIInLevelReward::OnClickAdAwardButton(int coefficient, int type) {
    if (_claiming) return;
    // Set before any ad starts, since both branches pay later from a handler and a second claim
    // would pay twice.
    _claiming = true;
    SetInteractable(GetCoinAdButton, false);
    SetInteractable(GetCoinButton, false);
    if (UIComponentDoubleAward* award = DoubleAwardComponent.Get()) award->StopRefreshAward();
    const int count = coefficient * _baseCount;
    const std::string origin = BiReport::GetAppSceneByLevelMode(_levelMode);
    Kinet::Ref<UIInLevelReward> self(this);
    BiReport& bi = BiReport::Instance();
    if (type == 1) {
        bi.ReportGameSettleClick(BiReport::game_settle_pv_reward_collected, BiReport::game_settle_pv_type_reward_ad);
        AdManager::Instance().ShowRewardAd(
            AdPlacement::CoinRewardCollected,
            [self, count](RewardResult) {
                if (UIInLevelReward* window = self.Get()) return window->Award(count, 1);
                // The player has watched the ad, so the coins are credited even without a window
                // to animate them.
                User().AddCoinNumber(count, 1, true);
            },
            [self](RewardResult) {
                UIInLevelReward* window = self.Get();
                if (window == nullptr) return;
                // Without a reward the claim is open again, and the base award can be taken
                // instead.
                window->_claiming = false;
                if (UIComponentDoubleAward* award = window->DoubleAwardComponent.Get()) award->ResumeRefreshAward();
                SetInteractable(window->GetCoinAdButton, true);
                SetInteractable(window->GetCoinButton, true);
            },
            origin, "", AdPlacement::RewardTimeoutSeconds);
        return;
    }
    bi.ReportGameSettleClick(BiReport::game_settle_pv_reward_collected, BiReport::game_settle_pv_type_free);
    // The free award also waits for an ad, but it is paid whether that ad was shown or failed.
    Interstitial(
        _levelMode == LevelMode::Endless ? AdPlacement::EndlessLayerClear : AdPlacement::CoinCube,
        [self, count] {
            if (UIInLevelReward* window = self.Get()) return window->Award(count, 0);
            User().AddCoinNumber(count, 0, true);
        },
        origin, "");
}

// Credits the coins, then flies them from the award image to the counter, counting from the
// balance read at refresh to the new one.
void UIInLevelReward::Award(int count, int type) {
    if (_pointer.IsRunning()) StopRoutine(_pointer);
    _pointer = {};
    const int now = User().AddCoinNumber(count, type, true);
    PlaySound("se_cc_coin_receive");
    const float t2 = FlyCoins(GetCoinImage.Get(), CoinImg.Get(), _currencyNumber, now, CoinNumberText.Get(), this);
    if (_coin.IsRunning()) StopRoutine(_coin);
    _coin = StartRoutine(CoinSequence(t2 + StayAfterCoin()));
}

Kinet::Routine UIInLevelReward::CoinSequence(float seconds) {
    co_yield Kinet::WaitForSeconds(seconds);
    // Starts the closing animation; the wait that follows lets it play out before the window is
    // really closed.
    if (Kinet::Animator* animator = UIAnimator.Get()) animator->SetBool("Close", true);
    co_yield Kinet::WaitForSeconds(kCloseSeconds);
    // Taken before closing: closing releases the window and what it holds.
    TapCoinCallback callback = std::exchange(_tapCoinCallback, {});
    Close();
    // Runs last, so the level goes on when the window is already out of the way.
    if (callback) callback();
}

// ---- in-level settings ----

void UILevelMainSetting::OnVisible() {
    LevelWindowEvents::OnLevelMainSettingOpenEvent().Raise(true);
    RefreshSoundButton();
    RefreshVibrationButton();
}

void UILevelMainSetting::OnClose() { LevelWindowEvents::OnLevelMainSettingOpenEvent().Raise(false); }

void UILevelMainSetting::RefreshSoundButton() {
    AudioManager* audio = AudioManager::Instance();
    // Sound counts as on when there is no audio manager, so one of the two buttons is visible in
    // each case.
    const bool on = audio == nullptr || audio->IsEnabled();
    SetShown(SoundEnableButton, on);
    SetShown(SoundDisableButton, !on);
}

void UILevelMainSetting::RefreshVibrationButton() {
    const bool on = VibrationManager::Instance().IsEnabled();
    SetShown(VibrateEnableButton, on);
    SetShown(VibrateDisableButton, !on);
}

namespace {
// A free function without window state, so the click handlers can call it after closing their
// window.
void SwitchSound(bool on) {
    if (AudioManager* audio = AudioManager::Instance()) audio->EnableAudio(on);
    BiReport::Instance().ReportSettingSound(BiReport::settings_from_game,
                                            on ? BiReport::settings_result_on : BiReport::settings_result_off);
}
void SwitchVibration(bool on) {
    VibrationManager::Instance().EnableVibration(on);
    BiReport::Instance().ReportSettingVibration(BiReport::settings_from_game,
                                                on ? BiReport::settings_result_on : BiReport::settings_result_off);
}
}  // namespace

// This belongs to the button shown while sound is on, so a tap turns it off; the next handler does
// the reverse. Vibration follows the same pattern.
void UILevelMainSetting::ClickSoundButton() {
    Close();
    SwitchSound(false);
}

void UILevelMainSetting::ClickDisableSoundButton() {
    Close();
    SwitchSound(true);
}

void UILevelMainSetting::ClickVibrateButton() {
    Close();
    SwitchVibration(false);
}

void UILevelMainSetting::ClickDisableVibrateButton() {
    Close();
    SwitchVibration(true);
}

void UILevelMainSetting::ClickReplayButton() {
    if (_leaving) return;
    _leaving = true;
    SetInteractable(ReplayButton, false);
    SetInteractable(HomeButton, false);
    const ResultLevel& level = ResultLevel::Current();
    const int id = level.levelId();
    const LevelMode mode = level.mode();
    Kinet::Ref<UILevelMainSetting> self(this);
    // The window stays open under the ad and is closed just before the replay. Id and mode are
    // copied, so the replay works even if the window went first.
    auto replay = [self, id, mode] {
        if (UILevelMainSetting* window = self.Get()) window->Close();
        auto run = ResultLevel::Current().replay;
        run(id, mode, EntryMode::Replay);
    };
    if (id < GameConfig::GetAdShowLevel()) return replay();
    Interstitial(AdPlacement::SettingReplay, replay, BiReport::GetAppSceneByLevelMode(mode), "");
}

void UILevelMainSetting::ClickHomeButton() {
    if (_leaving) return;
    _leaving = true;
    SetInteractable(ReplayButton, false);
    SetInteractable(HomeButton, false);
    const ResultLevel& level = ResultLevel::Current();
    if (level.levelId() < GameConfig::GetAdShowLevel()) return GoHome();
    Interstitial(AdPlacement::SettingHome, [] { GoHome(); }, BiReport::GetAppSceneByLevelMode(level.mode()),
                 BiReport::app_scene_home);
}

// Reached directly or from an ad handler, so it needs no window. Unlike the failure window, it
// goes home from story levels too.
void UILevelMainSetting::GoHome() {
    BiReport::Instance().ReportGameQuit(BiReport::game_quit_setting_quit);
    ResultLevel& level = ResultLevel::Current();
    // Saved before leaving: going home unloads the level whose snapshot this is.
    auto save = level.saveLevelState;
    save();
    auto goHome = level.goHome;
    goHome();
}

// Can be called repeatedly: the initialiser of the static runs once, and its value exists just to
// make that happen.
void RegisterResultWindowTypes() {
    static const bool once = [] {
        using namespace Kinet;
        // Types from the other window files are registered before the ones here.
        RegisterUiCoreTypes();
        RegisterSkinStoreTypes();
        RegisterEndlessWindowTypes();
        Serialized<UIComponentDoubleAward>()
            .Field("PointerImageRect", &UIComponentDoubleAward::PointerImageRect)
            .Field("AdCoinText", &UIComponentDoubleAward::AdCoinText)
            .Field("FreeCoinText", &UIComponentDoubleAward::FreeCoinText)
            .Field("CoefficientTexts", &UIComponentDoubleAward::CoefficientTexts)
            .Field("AdButton", &UIComponentDoubleAward::AdButton)
            .Field("FreeButton", &UIComponentDoubleAward::FreeButton)
            .Field("BaseAwardButton", &UIComponentDoubleAward::BaseAwardButton)
            .Field("NoAwardButton", &UIComponentDoubleAward::NoAwardButton)
            .Field("BaseAwardText", &UIComponentDoubleAward::BaseAwardText)
            .Field("Animation", &UIComponentDoubleAward::Animation)
            .Field("UnderLineText", &UIComponentDoubleAward::UnderLineText)
            .Field("UnderLineImage", &UIComponentDoubleAward::UnderLineImage);
        // Names under which the button handlers can be found; a handler left out of such a list
        // cannot be looked up by name.
        Methods<UIComponentDoubleAward>()
            .Add("ClickAdAwardButton", &UIComponentDoubleAward::ClickAdAwardButton)
            .Add("ClickFreeButton", &UIComponentDoubleAward::ClickFreeButton)
            .Add("ClickBaseAwardButton", &UIComponentDoubleAward::ClickBaseAwardButton);
        Serialized<UILevelSuccess>()
            .Base<UIWindow>()
            .Field("CoinNumberText", &UILevelSuccess::CoinNumberText)
            .Field("DoubleAwardComponent", &UILevelSuccess::DoubleAwardComponent)
            .Field("LevelSnailImg", &UILevelSuccess::LevelSnailImg)
            .Field("NoThanksButton", &UILevelSuccess::NoThanksButton)
            .Field("GetAwardButton1", &UILevelSuccess::GetAwardButton1)
            .Field("GetAwardButton2", &UILevelSuccess::GetAwardButton2)
            .Field("CoinImg", &UILevelSuccess::CoinImg)
            .Field("FreeButton", &UILevelSuccess::FreeButton)
            .Field("FreeCoinNumberText", &UILevelSuccess::FreeCoinNumberText)
            .Field("StoryIcon", &UILevelSuccess::StoryIcon)
            .Field("NewStoryIcon", &UILevelSuccess::NewStoryIcon)
            .Field("StoryIconDot", &UILevelSuccess::StoryIconDot);
        Methods<UILevelSuccess>()
            .Add("ClickFreeButton", &UILevelSuccess::ClickFreeButton)
            .Add("ClickNoThanksButton", &UILevelSuccess::ClickNoThanksButton)
            .Add("OnClickStoryIcon", &UILevelSuccess::OnClickStoryIcon);
        Serialized<UILevelFailed>()
            .Base<UIWindow>()
            .Field("ExtraStepTipText", &UILevelFailed::ExtraStepTipText)
            .Field("ExtraStepText", &UILevelFailed::ExtraStepText)
            .Field("ReplayButotn", &UILevelFailed::ReplayButotn)
            .Field("AdButton", &UILevelFailed::AdButton)
            .Field("CloseButton", &UILevelFailed::CloseButton)
            .Field("LaterText", &UILevelFailed::LaterText)
            .Field("UnderLineImage", &UILevelFailed::UnderLineImage);
        Methods<UILevelFailed>()
            .Add("ClickAdButton", &UILevelFailed::ClickAdButton)
            .Add("ClickReplayButton", &UILevelFailed::ClickReplayButton)
            .Add("ClickCloseButton", &UILevelFailed::ClickCloseButton);
        // No methods are listed for this window, because its claims arrive through the panel's
        // callback or from ClaimBase.
        Serialized<UIInLevelReward>()
            .Base<UIWindow>()
            .Field("CoinNumberText", &UIInLevelReward::CoinNumberText)
            .Field("DoubleAwardComponent", &UIInLevelReward::DoubleAwardComponent)
            .Field("UIAnimator", &UIInLevelReward::UIAnimator)
            .Field("CoinImg", &UIInLevelReward::CoinImg)
            .Field("GetCoinImage", &UIInLevelReward::GetCoinImage)
            .Field("GetCoinAdButton", &UIInLevelReward::GetCoinAdButton)
            .Field("GetCoinButton", &UIInLevelReward::GetCoinButton);
        Serialized<UILevelMainSetting>()
            .Base<UIWindow>()
            .Field("SoundEnableButton", &UILevelMainSetting::SoundEnableButton)
            .Field("SoundDisableButton", &UILevelMainSetting::SoundDisableButton)
            .Field("VibrateEnableButton", &UILevelMainSetting::VibrateEnableButton)
            .Field("VibrateDisableButton", &UILevelMainSetting::VibrateDisableButton)
            .Field("ReplayButton", &UILevelMainSetting::ReplayButton)
            .Field("HomeButton", &UILevelMainSetting::HomeButton);
        Methods<UILevelMainSetting>()
            .Add("ClickSoundButton", &UILevelMainSetting::ClickSoundButton)
            .Add("ClickDisableSoundButton", &UILevelMainSetting::ClickDisableSoundButton)
            .Add("ClickVibrateButton", &UILevelMainSetting::ClickVibrateButton)
            .Add("ClickDisableVibrateButton", &UILevelMainSetting::ClickDisableVibrateButton)
            .Add("ClickReplayButton", &UILevelMainSetting::ClickReplayButton)
            .Add("ClickHomeButton", &UILevelMainSetting::ClickHomeButton)
            .Add("ClickCloseButton", &UILevelMainSetting::ClickCloseButton);
        // Makes the four window classes known to the manager, after their fields are described.
        // The multiplier panel is a component inside two of them and not a window, so it is absent
        // here.
        UIManager::RegisterWindowClass<UILevelSuccess>();
        UIManager::RegisterWindowClass<UILevelFailed>();
        UIManager::RegisterWindowClass<UIInLevelReward>();
        UIManager::RegisterWindowClass<UILevelMainSetting>();
        return true;
    }();
    (void)once;
}
