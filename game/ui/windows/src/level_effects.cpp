#include "game/ui/windows/level_effects.h"

#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/guide_windows.h"
#include "game/ui/windows/endless_windows.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/result_windows.h"
#include "game/ui/windows/skin_store.h"
#include "kinet/serialized.h"
#include "kinet/time.h"

namespace {

// With no manager the design ratio is returned, and both scale functions below turn that into a
// scale of 1.
float Ratio() {
    UIManager* manager = UIManager::Instance();
    return manager ? manager->CurrentResolutionRatio() : UIManager::kDesignResolutionRatio;
}

void ScaleRoot(UIWindow& window, glm::vec3 scale) {
    if (Kinet::RectTransform* root = window.WindowRoot()) root->transform()->SetLocalScale(scale);
}

UIEntryEffect* OpenCurtain() {
    UIManager* manager = UIManager::Instance();
    return manager ? manager->GetWindow<UIEntryEffect>() : nullptr;
}

}  // namespace

// Enlarges the curtain by 1.2 on screens whose ratio is above the design ratio. At exactly the
// design ratio the scale stays 1.
glm::vec3 CurtainScale(float ratio) {
    return ratio > UIManager::kDesignResolutionRatio ? glm::vec3(1.2f) : glm::vec3(1.0f);
}

// The reverse case of the curtain: a ratio below the design value enlarges the banner by 1.3 in x
// and y, with z left at 1.
glm::vec3 BannerScale(float ratio) {
    return ratio < UIManager::kDesignResolutionRatio ? glm::vec3(1.3f, 1.3f, 1.0f) : glm::vec3(1.0f);
}

// ---- curtain ----

void UIEntryEffect::OnVisible() {
    // The banner ad goes away as soon as the curtain appears.
    AdManager::Instance().HideBannerAd();
    ScaleRoot(*this, CurtainScale(Ratio()));
    // Without an animator of its own the curtain times its two stages itself.
    if (Anim.Get() == nullptr && !_running) {
        // The flag prevents a second routine if the window becomes visible again, since two of
        // them would each try to end the stages and close the curtain.
        _running = true;
        StartRoutine(Stages());
    }
}

// Sets both signals, because the routine waits for the flag while an animator reads its Unfold
// parameter. A curtain without an animator needs just the flag.
void UIEntryEffect::TriggerOutStage() {
    _unfold = true;
    if (Kinet::Animator* animator = Anim.Get()) animator->SetBool("Unfold", true);
}

// Both paths end here, the timed routine and the animator's in state. The flag is what
// ManagedLevelWindows::IsInStageOver polls.
void UIEntryEffect::InStageOver() {
    _isInStageOver = true;
    if (Kinet::GameObject* background = BackgroundImage.Get()) background->SetActive(false);
}

// Plays the two stages by time. If the out stage was requested during the first wait, the flag is
// already set and the WaitUntil doesn't hold the routine up, so the curtain still lasts for two
// full stages.
Kinet::Routine UIEntryEffect::Stages() {
    co_yield Kinet::WaitForSeconds(kStageSeconds);
    InStageOver();
    co_yield Kinet::WaitUntil([this] { return _unfold; });
    co_yield Kinet::WaitForSeconds(kStageSeconds);
    if (UIManager* manager = UIManager::Instance()) manager->CloseWindow(this);
}

// Leaving the in state marks the stage as over. The curtain is looked up through the manager, and
// a curtain that has already closed is ignored.
void EntryEffectInStateMachine::OnStateExit(Kinet::Animator&, const Kinet::AnimatorStateInfo&, int) {
    if (UIEntryEffect* curtain = OpenCurtain()) curtain->InStageOver();
}

// Leaving the out state closes the curtain, the same end that Stages reaches when there is no
// animator.
void EntryEffectOutStateMachine::OnStateExit(Kinet::Animator&, const Kinet::AnimatorStateInfo&, int) {
    if (UIManager* manager = UIManager::Instance()) manager->CloseWindow<UIEntryEffect>();
}

// ---- banners ----

void UIGameStartEffect::OnVisible() { ScaleRoot(*this, BannerScale(Ratio())); }

void UIGameSuccessEffect::OnVisible() {
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("sc_cc_level_completed", {}, true);
    ScaleRoot(*this, BannerScale(Ratio()));
}

void UIGameFailedEffect::OnVisible() { ScaleRoot(*this, BannerScale(Ratio())); }

// ---- the level windows ----

bool ManagedLevelWindows::IsManaged(const std::string& windowClass) {
    // Lists the classes handled by the UI manager. The result also requires a live manager, so
    // code that has passed this check uses UIManager::Instance() without testing it again.
    static const std::set<std::string> managed = {
        LevelWindow::EntryEffect,       LevelWindow::LevelMain,         LevelWindow::GameStartEffect,
        LevelWindow::GameSuccessEffect, LevelWindow::GameFailedEffect, LevelWindow::SkinStore,
        LevelWindow::InLevelReward,     LevelWindow::LevelSuccess,      LevelWindow::LevelFailed,
        GuideWindow::EndlessLevelMain,  GuideWindow::Main,              GuideWindow::VersionUpdate,
        GuideWindow::StoreGuide};
    return managed.count(windowClass) != 0 && UIManager::Instance() != nullptr;
}

UIWindow* ManagedLevelWindows::Open(const std::string& windowClass) const {
    UIManager* manager = UIManager::Instance();
    return manager ? manager->OpenWindowByName(windowClass) : nullptr;
}

// Opens and shows a window. A new curtain resets the timing state first; otherwise the request
// time of the previous curtain would make the new one look overdue at once.
void ManagedLevelWindows::Show(const std::string& windowClass) {
    if (!IsManaged(windowClass)) return headless_.Show(windowClass);
    if (windowClass == LevelWindow::EntryEffect) {
        outAskedAt_ = -1.0;
        waitReported_ = false;
    }
    if (UIWindow* window = Open(windowClass)) window->Show();
}

void ManagedLevelWindows::OpenHidden(const std::string& windowClass) {
    if (!IsManaged(windowClass)) return headless_.OpenHidden(windowClass);
    // The endless display is opened again before each refresh; a shown one stays shown.
    if (windowClass == GuideWindow::EndlessLevelMain && UIManager::Instance()->GetWindow(windowClass)) return;
    // The window exists after this but isn't visible, so it can be filled with data before it is
    // shown.
    if (UIWindow* window = Open(windowClass)) window->Hide();
}

void ManagedLevelWindows::Close(const std::string& windowClass) {
    if (!IsManaged(windowClass)) return headless_.Close(windowClass);
    // The pointer needs no test here because IsManaged has just confirmed the manager.
    UIManager::Instance()->CloseWindow(windowClass);
}

bool ManagedLevelWindows::IsOpen(const std::string& windowClass) const {
    if (!IsManaged(windowClass)) return headless_.IsOpen(windowClass);
    return UIManager::Instance()->GetWindow(windowClass) != nullptr;
}

// Tells both sides, since windows outside the managed list are tracked by the headless part.
void ManagedLevelWindows::CloseNormalWindows() {
    headless_.CloseNormalWindows();
    if (UIManager* manager = UIManager::Instance()) manager->CloseNormalWindows();
}

void ManagedLevelWindows::EnableInput(bool enabled) {
    headless_.EnableInput(enabled);
    if (UIManager* manager = UIManager::Instance()) manager->EnableInput(enabled);
}

void ManagedLevelWindows::TriggerOutStage() {
    UIEntryEffect* curtain = OpenCurtain();
    if (curtain == nullptr) return;
    curtain->TriggerOutStage();
    // Only the first request starts the clock; repeated calls must not push the deadline back. A
    // negative value means that no request has been made.
    if (outAskedAt_ < 0.0) outAskedAt_ = Kinet::Time::unscaledTimeAsDouble();
}

// True when the curtain is gone, when its in stage has ended, or when the wait has run out. The
// limit counts from the out request, so before TriggerOutStage is called there is no time limit.
// Unscaled time keeps the limit running even if game time is slowed or stopped.
bool ManagedLevelWindows::IsInStageOver() const {
    UIEntryEffect* curtain = OpenCurtain();
    // A curtain that is gone has nothing left to wait for.
    if (curtain == nullptr || curtain->IsInStageOver()) return true;
    // An animator that never leaves its in state would hold the level with input off for ever.
    if (outAskedAt_ >= 0.0 && Kinet::Time::unscaledTimeAsDouble() - outAskedAt_ >= kCurtainWaitSeconds) {
        // This is polled, so the flag limits the error to one entry per curtain; Show clears it
        // for the next one.
        if (!waitReported_) NuvixDebug::LogError("UIEntryEffect: the in stage did not end within 3 s; going on");
        waitReported_ = true;
        return true;
    }
    return false;
}

namespace {
// The HUD calls below do nothing while no HUD window is open.
UILevelMain* Hud() {
    UIManager* manager = UIManager::Instance();
    return manager ? manager->GetWindow<UILevelMain>() : nullptr;
}
}  // namespace

void ManagedLevelWindows::ShowHintCountDown(bool show, float duration) {
    if (UILevelMain* hud = Hud()) hud->ShowHintCountDown(show, duration);
}

void ManagedLevelWindows::RefreshHintCountDown(float elapsed) {
    if (UILevelMain* hud = Hud()) hud->RefreshHintCountDown(elapsed);
}

void ManagedLevelWindows::EnableHintAnimation(bool enabled) {
    if (UILevelMain* hud = Hud()) hud->EnableHintAnimation(enabled);
}

void ManagedLevelWindows::RefreshForRevive() {
    if (UILevelMain* hud = Hud()) hud->RefreshForRevive();
}

glm::vec3 ManagedLevelWindows::GetItemPosition() const {
    if (UILevelMain* hud = Hud()) return hud->GetItemPosition();
    // A position must be returned even without a HUD, so the headless one is used.
    return headless_.GetItemPosition();
}

// The callback is moved into whichever side takes the request. The window is opened if needed, but
// this call doesn't show it; that is left to Show.
void ManagedLevelWindows::SetInLevelRewardInfo(int levelId, LevelMode mode, TapCoinCallback callback) {
    if (!IsManaged(LevelWindow::InLevelReward)) return headless_.SetInLevelRewardInfo(levelId, mode, std::move(callback));
    if (auto* window = dynamic_cast<UIInLevelReward*>(Open(LevelWindow::InLevelReward)))
        window->SetLevelInfo(levelId, mode, std::move(callback));
}

// The headless side is told first in either case, unlike the reward info above, which goes to one
// side only.
void ManagedLevelWindows::SetLevelSuccessInfo(int levelId, LevelMode mode) {
    headless_.SetLevelSuccessInfo(levelId, mode);
    if (!IsManaged(LevelWindow::LevelSuccess)) return;
    if (auto* window = dynamic_cast<UILevelSuccess*>(Open(LevelWindow::LevelSuccess))) window->SetLevelInfo(levelId, mode);
}

// Opens the display if it isn't there yet. OpenHidden leaves an existing display alone, so a
// refresh sequence doesn't hide one that is already shown.
void ManagedLevelWindows::RefreshEndlessLevelMain(int completedFloor, bool hasNewFloor) {
    headless_.RefreshEndlessLevelMain(completedFloor, hasNewFloor);
    if (!IsManaged(GuideWindow::EndlessLevelMain)) return;
    if (auto* window = dynamic_cast<UIEndlessLevelMain*>(Open(GuideWindow::EndlessLevelMain)))
        window->Refresh(completedFloor, hasNewFloor);
}

// Claims the base reward on an open window and returns true. A missing window gives false, and
// none is opened for the purpose.
bool ManagedLevelWindows::TakeInLevelReward() {
    if (!IsManaged(LevelWindow::InLevelReward)) return headless_.TakeInLevelReward();
    auto* window = UIManager::Instance()->GetWindow<UIInLevelReward>();
    if (window == nullptr) return false;
    window->ClaimBase();
    return true;
}

// Safe to call repeatedly, because the static initializer does its work on the first call alone.
void RegisterLevelEffectTypes() {
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        Serialized<UIEntryEffect>()
            .Base<UIWindow>()
            .Field("BackgroundImage", &UIEntryEffect::BackgroundImage)
            .Field("Anim", &UIEntryEffect::Anim);
        Serialized<UIGameStartEffect>().Base<UIWindow>();
        Serialized<UIGameSuccessEffect>().Base<UIWindow>();
        Serialized<UIGameFailedEffect>().Base<UIWindow>();
        // Registered by name so that the animator's states can be given these behaviours. They are
        // how a curtain with an animator ends its in stage and closes.
        StateMachineBehaviours::Register<EntryEffectInStateMachine>("EntryEffectInStateMachine");
        StateMachineBehaviours::Register<EntryEffectOutStateMachine>("EntryEffectOutStateMachine");
        UIManager::RegisterWindowClass<UIEntryEffect>();
        UIManager::RegisterWindowClass<UIGameStartEffect>();
        UIManager::RegisterWindowClass<UIGameSuccessEffect>();
        UIManager::RegisterWindowClass<UIGameFailedEffect>();
        return true;
    }();
    (void)once;
}
