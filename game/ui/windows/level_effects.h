#pragma once
// The transition curtain and the three level banners, and the level windows the level code
// talks to: the windows built here go through the window manager, the others stay with the
// headless stand-in. Main thread only.
#include <memory>
#include <set>
#include <string>

#include "game/ui/core/level_windows.h"
#include "game/ui/core/ui_window.h"
#include "kinet/animation.h"
#include "kinet/routine.h"

class UIEntryEffect : public UIWindow {
public:
    // The stages' lengths when the curtain has no animator of its own.
    static constexpr float kStageSeconds = 0.5f;

    Kinet::Ref<Kinet::GameObject> BackgroundImage;
    Kinet::Ref<Kinet::Animator> Anim;

    void TriggerOutStage();
    bool IsInStageOver() const { return _isInStageOver; }
    void InStageOver();
    bool OutStageAsked() const { return _unfold; }

protected:
    void OnVisible() override;

private:
    Kinet::Routine Stages();
    bool _isInStageOver = false;
    bool _unfold = false;
    bool _running = false;
};

// Banners: scaled on screens wider than the design shape.
class UIGameStartEffect : public UIWindow {
protected:
    void OnVisible() override;
};
class UIGameSuccessEffect : public UIWindow {
protected:
    void OnVisible() override;
};
class UIGameFailedEffect : public UIWindow {
protected:
    void OnVisible() override;
};

// The curtain animator's state behaviours.
class EntryEffectInStateMachine : public Kinet::StateMachineBehaviour {
public:
    void OnStateExit(Kinet::Animator& animator, const Kinet::AnimatorStateInfo& info, int layer) override;
};
class EntryEffectOutStateMachine : public Kinet::StateMachineBehaviour {
public:
    void OnStateExit(Kinet::Animator& animator, const Kinet::AnimatorStateInfo& info, int layer) override;
};

// The curtain's scale on a screen of this ratio (height / width), and the banners'.
glm::vec3 CurtainScale(float ratio);
glm::vec3 BannerScale(float ratio);

// The level windows over the window manager for the windows built here; the rest (and every
// window while no window manager exists) go to the headless stand-in.
class ManagedLevelWindows : public ILevelWindows {
public:
    // The longest wait for a curtain's in stage once the out stage was asked.
    static constexpr float kCurtainWaitSeconds = 3.0f;

    void Show(const std::string& windowClass) override;
    void OpenHidden(const std::string& windowClass) override;
    void Close(const std::string& windowClass) override;
    bool IsOpen(const std::string& windowClass) const override;
    void CloseNormalWindows() override;
    void EnableInput(bool enabled) override;

    void TriggerOutStage() override;
    bool IsInStageOver() const override;

    void ShowHintCountDown(bool show, float duration) override;
    void RefreshHintCountDown(float elapsed) override;
    void EnableHintAnimation(bool enabled) override;
    void RefreshForRevive() override;
    glm::vec3 GetItemPosition() const override;

    void SetInLevelRewardInfo(int levelId, LevelMode mode, TapCoinCallback callback) override;
    void SetLevelSuccessInfo(int levelId, LevelMode mode) override;
    void RefreshEndlessLevelMain(int completedFloor, bool hasNewFloor) override;
    bool TakeInLevelReward() override;

    static bool IsManaged(const std::string& windowClass);

private:
    UIWindow* Open(const std::string& windowClass) const;
    HeadlessLevelWindows headless_;
    mutable double outAskedAt_ = -1.0;
    mutable bool waitReported_ = false;
};

// Registers the curtain, banners and state behaviours. Idempotent.
void RegisterLevelEffectTypes();
