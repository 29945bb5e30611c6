#pragma once
// What the tutorials ask of the windows: the guide overlay UIGuide (its mask, the guide's
// widgets and hand), the skin-unlocked and story-unlocked windows with their subject, and the
// home window's full-screen input blocker; and what the guide overlay asks back of the tutorial
// manager (IGuideHost, installed by it). The window libraries install their IGuideWindows; until
// then a headless stand-in opens the windows through the installed level windows (so their
// "ui: show <Class>" lines are traced) and arms the guide's finish condition as the overlay
// would. Main thread only.
#include <memory>
#include <string>

namespace GuideWindow {
inline constexpr const char* Guide = "UIGuide";
inline constexpr const char* Main = "UIMain";
inline constexpr const char* SkinUnlocked = "UISkinUnlocked";
inline constexpr const char* StoryUnlocked = "UIStoryUnlocked";
inline constexpr const char* VersionUpdate = "UIVersionUpdate";
inline constexpr const char* StoreGuide = "UIStoreGuide";
inline constexpr const char* EndlessLevelMain = "UIEndlessLevelMain";
}  // namespace GuideWindow

// The tutorial manager as the guide overlay sees it.
class IGuideHost {
public:
    virtual ~IGuideHost() = default;
    virtual bool IsMaskShown(int guideId) const = 0;
    // Arms the finish condition of the guide on screen.
    virtual void RegisterFinishEvent(int guideId) = 0;
    virtual void FinishGuide(int guideId) = 0;
    virtual int CurrentGuideID() const = 0;
};

class IGuideWindows {
public:
    virtual ~IGuideWindows() = default;

    // Opens and shows UIGuide for the guide: the mask by IsMaskShown, the finish condition armed
    // through the host's RegisterFinishEvent, the guide's widgets shown and its hand placed.
    // False when the window could not open.
    virtual bool ShowGuide(int guideId) = 0;
    virtual bool IsGuideOpen() const = 0;
    // Hides the widgets of that guide; the window stays open.
    virtual void HideGuide(int guideId) = 0;
    // Moves the hand of guides 1 and 2 onto the board's nearest tile.
    virtual void RefreshHandPosition() = 0;
    virtual void CloseGuide() = 0;

    // UISkinUnlocked with its skin (type 0 a tile skin, 1 a background); false when it could not open.
    virtual bool ShowSkinUnlocked(int skinId, int skinType) = 0;
    // UISkinUnlocked is open: it takes the screen's taps until the player answers it.
    virtual bool IsSkinUnlockedOpen() const = 0;
    // The player's "Later" on UISkinUnlocked; nothing when it is not open.
    virtual void AnswerSkinUnlockedLater() = 0;
    // UIStoryUnlocked with its chapter; false when it could not open.
    virtual bool ShowStoryUnlocked(int chapterId) = 0;
    // The home window's full-screen input blocker.
    virtual void EnableMainRaycastMask(bool enabled) = 0;
};

class HeadlessGuideWindows : public IGuideWindows {
public:
    bool ShowGuide(int guideId) override;
    bool IsGuideOpen() const override;
    void HideGuide(int guideId) override;
    void RefreshHandPosition() override { ++handMoves_; }
    void CloseGuide() override;
    bool ShowSkinUnlocked(int skinId, int skinType) override;
    bool IsSkinUnlockedOpen() const override;
    void AnswerSkinUnlockedLater() override;
    bool ShowStoryUnlocked(int chapterId) override;
    void EnableMainRaycastMask(bool enabled) override { raycastMask_ = enabled; }

    // Test hooks: the next opens of UIGuide fail while set.
    void FailGuideOpen(bool fail) { failGuide_ = fail; }
    int ShownGuideID() const { return shownGuide_; }
    bool MaskShown() const { return mask_; }
    int HandMoves() const { return handMoves_; }
    bool RaycastMask() const { return raycastMask_; }
    int SkinID() const { return skinId_; }
    int ChapterID() const { return chapterId_; }

private:
    bool failGuide_ = false;
    int shownGuide_ = -1;
    bool mask_ = false;
    int handMoves_ = 0;
    bool raycastMask_ = false;
    int skinId_ = -1;
    int chapterId_ = -1;
};

class GuideWindows {
public:
    // The installed windows; the headless stand-in until the window libraries install theirs.
    static IGuideWindows& Current();
    static void Install(std::shared_ptr<IGuideWindows> windows);
    // The tutorial manager, or null before it installs itself.
    static IGuideHost* Host();
    static void SetHost(IGuideHost* host);
};
