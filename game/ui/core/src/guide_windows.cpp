/*
 * Stands in for the tutorial windows by passing shows and closes on to LevelWindows and keeping
 * the last guide, skin and chapter ids as plain state. ShowGuide also calls back into the tutorial
 * manager through the host pointer. The installed windows and the host are process-wide slots
 * reached through GuideWindows.
 */
#include "game/ui/core/guide_windows.h"

#include "game/ui/core/level_windows.h"

namespace {

std::shared_ptr<IGuideWindows>& Installed() {
    static std::shared_ptr<IGuideWindows> windows = std::make_shared<HeadlessGuideWindows>();
    return windows;
}

IGuideHost*& TheHost() {
    static IGuideHost* host = nullptr;
    return host;
}

}  // namespace

bool HeadlessGuideWindows::ShowGuide(int guideId) {
    if (failGuide_) return false;
    LevelWindows::Current().Show(GuideWindow::Guide);
    shownGuide_ = guideId;
    // Without a host the mask stays off and no finish condition is armed, yet the guide still
    // counts as shown.
    IGuideHost* host = GuideWindows::Host();
    mask_ = host && host->IsMaskShown(guideId);
    if (host) host->RegisterFinishEvent(guideId);
    RefreshHandPosition();
    return true;
}

bool HeadlessGuideWindows::IsGuideOpen() const { return LevelWindows::Current().IsOpen(GuideWindow::Guide); }

void HeadlessGuideWindows::HideGuide(int guideId) {
    // A hide meant for another guide is ignored: while guide 2 is shown, HideGuide(1) changes
    // nothing.
    if (shownGuide_ == guideId) shownGuide_ = -1;
}

void HeadlessGuideWindows::CloseGuide() {
    shownGuide_ = -1;
    LevelWindows::Current().Close(GuideWindow::Guide);
}

bool HeadlessGuideWindows::ShowSkinUnlocked(int skinId, int) {
    LevelWindows::Current().Show(GuideWindow::SkinUnlocked);
    skinId_ = skinId;
    return true;
}

bool HeadlessGuideWindows::IsSkinUnlockedOpen() const {
    return LevelWindows::Current().IsOpen(GuideWindow::SkinUnlocked);
}

void HeadlessGuideWindows::AnswerSkinUnlockedLater() { LevelWindows::Current().Close(GuideWindow::SkinUnlocked); }

bool HeadlessGuideWindows::ShowStoryUnlocked(int chapterId) {
    LevelWindows::Current().Show(GuideWindow::StoryUnlocked);
    chapterId_ = chapterId;
    return true;
}

IGuideWindows& GuideWindows::Current() { return *Installed(); }

void GuideWindows::Install(std::shared_ptr<IGuideWindows> windows) {
    Installed() = windows ? std::move(windows) : std::make_shared<HeadlessGuideWindows>();
}

IGuideHost* GuideWindows::Host() { return TheHost(); }
void GuideWindows::SetHost(IGuideHost* host) { TheHost() = host; }
