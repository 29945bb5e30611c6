/*
 * Implements the endless level's display, the notice shown while endless mode is locked, and the
 * star rating window. The display turns a completed floor count into a short label, a cycle
 * progress and a reward animation. Leaving the display or continuing from the locked notice goes
 * through the callbacks in ResultLevel, so these windows don't start or end levels themselves. The
 * registration at the end exposes their fields and click handlers by name.
 */
#include "game/ui/windows/endless_windows.h"

#include "game/app/bi_report.h"
#include "game/app/level_queries.h"
#include "game/level/config/game_config.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/windows/result_windows.h"
#include "kinet/application.h"
#include "kinet/format.h"
#include "kinet/serialized.h"

namespace {

// An unset or destroyed reference is skipped, so a prefab may leave objects out.
void SetShown(const Kinet::Ref<Kinet::GameObject>& object, bool shown) {
    if (Kinet::GameObject* o = object.Get()) o->SetActive(shown);
}

}  // namespace

// ---- endless display ----

void UIEndlessLevelMain::OnCreate() {
    // The coin animators start switched off; Refresh later enables the one whose reward floor was
    // reached.
    for (const auto& animator : CoinAnimator)
        if (Kinet::Animator* a = animator.Get()) a->SetEnabled(false);
}

// Integer division cuts the remainder instead of rounding: 99999 stays "99999", 100000 gives
// "100K", 999999 gives "999K" and 1000000 gives "1M". From 100000000 on, the label is "+∞".
std::string UIEndlessLevelMain::GetFloorText(int floor) {
    if (floor <= 99999) return Kinet::Format("{0}", floor);
    if (floor <= 999999) return Kinet::Format("{0}K", floor / 1000);
    if (floor <= 99999999) return Kinet::Format("{0}M", floor / 1000000);
    return "+∞";
}

// Share of the current cycle, from 0 to 1 for non-negative floors. With a cycle of 10, floor 23
// gives 0.3. Floor 20 gives 1 if it was just completed, so the bar shows full, and 0 otherwise.
// Floor 0 is never a full cycle, and a cycle of zero or less returns early to avoid the modulo by
// zero.
float UIEndlessLevelMain::Progress(int completedFloor, bool hasNewFloor) {
    const int cycle = GameConfig::GetEndlessLevelCycleNumber();
    if (cycle <= 0) return 0.0f;
    if (completedFloor != 0 && completedFloor % cycle == 0 && hasNewFloor) return 1.0f;
    return static_cast<float>(completedFloor % cycle) / static_cast<float>(cycle);
}

void UIEndlessLevelMain::Refresh(int completedFloor, bool hasNewFloor) {
    if (Kinet::Text* text = FloorText.Get()) text->SetText(GetFloorText(completedFloor));
    if (hasNewFloor && GameConfig::IsEndlessRewardFloor(completedFloor)) {
        const int slot = GameConfig::GetEndlessRewardFloorIndex(completedFloor);
        // A slot outside the animator list plays nothing; the label and bar are still updated.
        if (slot >= 0 && static_cast<std::size_t>(slot) < CoinAnimator.size())
            if (Kinet::Animator* a = CoinAnimator[static_cast<std::size_t>(slot)].Get()) a->SetEnabled(true);
    }
    if (UIComponentProgressBar* bar = ProgressBar.Get()) bar->SetProgress(Progress(completedFloor, hasNewFloor), "");
}

void UIEndlessLevelMain::ClickBackButton() {
    BiReport::Instance().ReportGameQuit(BiReport::game_quit_page_back);
    // Disabled before leaving, so a second tap can't ask to go home again.
    if (Kinet::Button* button = ReturnButton.Get()) button->SetInteractable(false);
    // Called through a local copy, which stays alive even if the call replaces the installed
    // callback.
    auto goHome = ResultLevel::Current().goHome;
    goHome();
}

// ---- endless locked ----

void UIEndlessLevelLocked::SetUnlockedLevelID(int levelID) {
    _unlockedLevelID = levelID;
    RefreshUnlockedText();
}

void UIEndlessLevelLocked::OnVisible() {
    // A negative id means none was set; an id given before the window is shown is kept.
    if (_unlockedLevelID < 0) SetUnlockedLevelID(GameConfig::EndlessUnlockedLevelID);
}

void UIEndlessLevelLocked::RefreshUnlockedText() {
    if (Kinet::Text* text = UnlockedText.Get()) text->SetText(Kinet::Format(UITexts::Get(7), _unlockedLevelID));
}

void UIEndlessLevelLocked::OnClickContinueButton() {
    const int newest = LevelQueries::GetNewestClassicLevelID();
    // Does nothing while the newest level's id lies beyond the highest configured one: with a
    // maximum of 40 and a newest level of 41 there is nothing to start.
    if (LevelQueries::GetMaxLevelID(LevelMode::Classic) < newest) return;
    auto gotoClassic = ResultLevel::Current().gotoClassicLevel;
    gotoClassic(newest);
}

// ---- rating ----

std::string UIScore::StoreAddress() { return "market://details?id=" + Kinet::Application::identifier(); }

void UIScore::OnVisible() {
    BiReport::Instance().ReportRatePv();
    SetShown(SubmitButton, false);
    SetShown(DisableSubmitButton, true);
    for (const auto& star : StarImgs) SetShown(star, false);
    // Face 0 is the one for no pick yet; faces from 1 up belong to the star counts.
    for (std::size_t i = 0; i < SmileImgs.size(); ++i) SetShown(SmileImgs[i], i == 0);
    FitUnderline(LaterText.Get(), UnderLineImage.Get());
}

// The index counts stars from 1. A pick of 3 lights star images 0 to 2 and shows only face 3, so
// SmileImgs needs one entry more than StarImgs.
void UIScore::ClickStar(int starIdx) {
    _starIdx = starIdx;
    SetShown(SubmitButton, true);
    SetShown(DisableSubmitButton, false);
    for (std::size_t i = 0; i < StarImgs.size(); ++i) SetShown(StarImgs[i], static_cast<int>(i) < starIdx);
    for (std::size_t i = 0; i < SmileImgs.size(); ++i) SetShown(SmileImgs[i], static_cast<int>(i) == starIdx);
}

void UIScore::OnClickSubmit() {
    // Nothing picked yet: there is no rating to send.
    if (_starIdx < 1) return;
    BiReport::Instance().ReportRateStar(_starIdx);
    // Only the top rating opens the store page: with five star images, 5 does and 4 doesn't. The
    // window closes either way.
    if (static_cast<std::size_t>(_starIdx) >= StarImgs.size()) Kinet::Application::OpenUrl(StoreAddress());
    Close();
}

void RegisterEndlessWindowTypes() {
    // The static initialiser runs the registration on the first call only, which makes repeated
    // calls harmless.
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        // The strings are the names the members are registered under, so they must stay the same
        // when a C++ member is renamed.
        Serialized<UIEndlessLevelMain>()
            .Base<UIWindow>()
            .Field("FloorText", &UIEndlessLevelMain::FloorText)
            .Field("ProgressBar", &UIEndlessLevelMain::ProgressBar)
            .Field("CoinAnimator", &UIEndlessLevelMain::CoinAnimator)
            .Field("ReturnButton", &UIEndlessLevelMain::ReturnButton);
        Methods<UIEndlessLevelMain>().Add("ClickBackButton", &UIEndlessLevelMain::ClickBackButton);
        Serialized<UIEndlessLevelLocked>().Base<UIWindow>().Field("UnlockedText", &UIEndlessLevelLocked::UnlockedText);
        Methods<UIEndlessLevelLocked>()
            .Add("OnClickContinueButton", &UIEndlessLevelLocked::OnClickContinueButton)
            .Add("ClickCloseButton", &UIEndlessLevelLocked::ClickCloseButton);
        Serialized<UIScore>()
            .Base<UIWindow>()
            .Field("SubmitButton", &UIScore::SubmitButton)
            .Field("DisableSubmitButton", &UIScore::DisableSubmitButton)
            .Field("StarImgs", &UIScore::StarImgs)
            .Field("SmileImgs", &UIScore::SmileImgs)
            .Field("LaterText", &UIScore::LaterText)
            .Field("UnderLineImage", &UIScore::UnderLineImage);
        Methods<UIScore>()
            .Add("OnClickStart1", &UIScore::OnClickStart1)
            .Add("OnClickStart2", &UIScore::OnClickStart2)
            .Add("OnClickStart3", &UIScore::OnClickStart3)
            .Add("OnClickStart4", &UIScore::OnClickStart4)
            .Add("OnClickStart5", &UIScore::OnClickStart5)
            .Add("OnClickSubmit", &UIScore::OnClickSubmit)
            .Add("OnClickLater", &UIScore::OnClickLater);
        UIManager::RegisterWindowClass<UIEndlessLevelMain>();
        UIManager::RegisterWindowClass<UIEndlessLevelLocked>();
        UIManager::RegisterWindowClass<UIScore>();
        return true;
    }();
    (void)once;
}
