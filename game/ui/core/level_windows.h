#pragma once
// What the level code asks of the level windows (loading cover, curtain, level display, the
// start, success and failure effects, the coin reward, the success and failed windows) and the
// windows' open events it listens to. The window libraries live above gameplay, so they install
// an ILevelWindows; until then a headless stand-in answers: it traces "ui: show <Class>" and
// "ui: close <Class>", the curtain's in-stage is over at once, and the reward and failed
// windows stay open until a script verb (or the autoplay) answers them. Main thread only.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <glm/vec3.hpp>

#include "game/level/config/level_mode.h"
#include "kinet/event.h"

namespace LevelWindow {
inline constexpr const char* SceneLoading = "UISceneLoading";
inline constexpr const char* EntryEffect = "UIEntryEffect";
inline constexpr const char* LevelMain = "UILevelMain";
inline constexpr const char* GameStartEffect = "UIGameStartEffect";
inline constexpr const char* GameSuccessEffect = "UIGameSuccessEffect";
inline constexpr const char* GameFailedEffect = "UIGameFailedEffect";
inline constexpr const char* InLevelReward = "UIInLevelReward";
inline constexpr const char* LevelSuccess = "UILevelSuccess";
inline constexpr const char* LevelFailed = "UILevelFailed";
inline constexpr const char* SkinStore = "UISkinStore";
}  // namespace LevelWindow

class ILevelWindows {
public:
    using TapCoinCallback = std::function<void()>;
    virtual ~ILevelWindows() = default;

    // Opens (or takes the open) window of that class and shows it.
    virtual void Show(const std::string& windowClass) = 0;
    // Opens it without showing it.
    virtual void OpenHidden(const std::string& windowClass) = 0;
    virtual void Close(const std::string& windowClass) = 0;
    virtual bool IsOpen(const std::string& windowClass) const = 0;
    // Closes every window of the normal type.
    virtual void CloseNormalWindows() = 0;
    // The window manager's pointer input.
    virtual void EnableInput(bool enabled) = 0;

    // The transition curtain.
    virtual void TriggerOutStage() = 0;
    virtual bool IsInStageOver() const = 0;

    // The level display.
    virtual void ShowHintCountDown(bool show, float duration) = 0;
    virtual void RefreshHintCountDown(float elapsed) = 0;
    virtual void EnableHintAnimation(bool enabled) = 0;
    virtual void RefreshForRevive() = 0;
    virtual glm::vec3 GetItemPosition() const = 0;

    virtual void SetInLevelRewardInfo(int levelId, LevelMode mode, TapCoinCallback callback) = 0;
    virtual void SetLevelSuccessInfo(int levelId, LevelMode mode) = 0;
    // The endless display UIEndlessLevelMain: the completed floors, and whether one was just completed.
    virtual void RefreshEndlessLevelMain(int /*completedFloor*/, bool /*hasNewFloor*/) {}
    // The player takes the in-level reward's free claim (the autoplay answers the window so);
    // true while the window is open and taking it.
    virtual bool TakeInLevelReward() { return false; }
};

// The windows' static open events: (true) from the visible hook, (false) on close.
struct LevelWindowEvents {
    static Kinet::Event<bool>& OnUIInLevelRewardOpenEvent();
    static Kinet::Event<bool>& OnUILevelFailedOpenEvent();
    static Kinet::Event<bool>& OnSkinStoreOpenEvent();
    static Kinet::Event<bool>& OnLevelMainSettingOpenEvent();
};

// The headless stand-in: windows are names in a set.
class HeadlessLevelWindows : public ILevelWindows {
public:
    void Show(const std::string& windowClass) override;
    void OpenHidden(const std::string& windowClass) override;
    void Close(const std::string& windowClass) override;
    bool IsOpen(const std::string& windowClass) const override { return open_.count(windowClass) != 0; }
    void CloseNormalWindows() override;
    void EnableInput(bool enabled) override { inputEnabled_ = enabled; }
    bool InputEnabled() const { return inputEnabled_; }

    void TriggerOutStage() override;
    bool IsInStageOver() const override { return true; }

    void ShowHintCountDown(bool, float) override {}
    void RefreshHintCountDown(float) override {}
    void EnableHintAnimation(bool) override {}
    void RefreshForRevive() override {}
    glm::vec3 GetItemPosition() const override { return {90.0f, 300.0f, 0.0f}; }

    void SetInLevelRewardInfo(int levelId, LevelMode mode, TapCoinCallback callback) override;
    void SetLevelSuccessInfo(int levelId, LevelMode mode) override;
    void RefreshEndlessLevelMain(int completedFloor, bool hasNewFloor) override {
        endlessFloor_ = completedFloor;
        endlessNewFloor_ = hasNewFloor;
    }
    // The player takes the in-level reward: the window closes and its tap callback runs.
    // False when the window is not open.
    bool TakeInLevelReward() override;
    int EndlessFloor() const { return endlessFloor_; }
    bool EndlessNewFloor() const { return endlessNewFloor_; }

    // The level and mode the success window was given last (-1 before).
    int SuccessLevelId() const { return successLevel_; }

private:
    std::set<std::string> open_;
    bool inputEnabled_ = true;
    int successLevel_ = -1;
    TapCoinCallback rewardTap_;
    int endlessFloor_ = -1;
    bool endlessNewFloor_ = false;
};

class LevelWindows {
public:
    // The installed windows; the headless stand-in until the window libraries install theirs.
    static ILevelWindows& Current();
    static void Install(std::shared_ptr<ILevelWindows> windows);
};
