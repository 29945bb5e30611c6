/*
 * Models the level windows as names in a set, so level code can run with no real UI. Show and
 * Close trace their line and raise the matching open event, which is how listeners learn of a
 * change. The in-level reward also carries a tap callback, stored by SetInLevelRewardInfo and
 * dropped or run when the window goes.
 */
#include "game/ui/core/level_windows.h"

#include <utility>

#include "kinet/trace.h"

namespace {

std::shared_ptr<ILevelWindows>& Installed() {
    static std::shared_ptr<ILevelWindows> windows = std::make_shared<HeadlessLevelWindows>();
    return windows;
}

// The windows whose open events the level listens to.
Kinet::Event<bool>* OpenEventOf(const std::string& windowClass) {
    if (windowClass == LevelWindow::InLevelReward) return &LevelWindowEvents::OnUIInLevelRewardOpenEvent();
    if (windowClass == LevelWindow::LevelFailed) return &LevelWindowEvents::OnUILevelFailedOpenEvent();
    if (windowClass == LevelWindow::SkinStore) return &LevelWindowEvents::OnSkinStoreOpenEvent();
    return nullptr;
}

}  // namespace

Kinet::Event<bool>& LevelWindowEvents::OnUIInLevelRewardOpenEvent() {
    static Kinet::Event<bool> event;
    return event;
}
Kinet::Event<bool>& LevelWindowEvents::OnUILevelFailedOpenEvent() {
    static Kinet::Event<bool> event;
    return event;
}
Kinet::Event<bool>& LevelWindowEvents::OnSkinStoreOpenEvent() {
    static Kinet::Event<bool> event;
    return event;
}
Kinet::Event<bool>& LevelWindowEvents::OnLevelMainSettingOpenEvent() {
    static Kinet::Event<bool> event;
    return event;
}

void HeadlessLevelWindows::Show(const std::string& windowClass) {
    // Showing a window that is already open leaves the set as it is but still traces and raises
    // the event again.
    open_.insert(windowClass);
    Kinet::Trace::Line("ui", "show " + windowClass);
    if (Kinet::Event<bool>* event = OpenEventOf(windowClass)) event->Raise(true);
}

// No trace and no event here, though a later Close of the same window gives both as usual.
void HeadlessLevelWindows::OpenHidden(const std::string& windowClass) { open_.insert(windowClass); }

void HeadlessLevelWindows::Close(const std::string& windowClass) {
    // Closing a window that is not open does nothing, so listeners get no stray false.
    if (open_.erase(windowClass) == 0) return;
    Kinet::Trace::Line("ui", "close " + windowClass);
    if (windowClass == LevelWindow::InLevelReward) rewardTap_ = {};
    // The failed window raises its event only after a revive, which the revive verb does itself.
    if (windowClass == LevelWindow::LevelFailed) return;
    if (Kinet::Event<bool>* event = OpenEventOf(windowClass)) event->Raise(false);
}

void HeadlessLevelWindows::CloseNormalWindows() {
    // Close erases from open_, so the loop walks a copy; iterating the set itself would leave the
    // iterator invalid.
    const std::set<std::string> open = open_;
    for (const auto& name : open) Close(name);
}

void HeadlessLevelWindows::TriggerOutStage() {}

bool HeadlessLevelWindows::TakeInLevelReward() {
    if (!IsOpen(LevelWindow::InLevelReward)) return false;
    // The callback is taken out first because Close clears rewardTap_. It runs last, when the
    // window is already closed and its event raised, so it may set up or show a new reward.
    TapCoinCallback tap = std::exchange(rewardTap_, {});
    Close(LevelWindow::InLevelReward);
    if (tap) tap();
    return true;
}

void HeadlessLevelWindows::SetInLevelRewardInfo(int, LevelMode, TapCoinCallback callback) {
    rewardTap_ = std::move(callback);
}

void HeadlessLevelWindows::SetLevelSuccessInfo(int levelId, LevelMode) { successLevel_ = levelId; }

ILevelWindows& LevelWindows::Current() { return *Installed(); }

void LevelWindows::Install(std::shared_ptr<ILevelWindows> windows) {
    Installed() = windows ? std::move(windows) : std::make_shared<HeadlessLevelWindows>();
}
