#pragma once
// The tutorial overlay: the active step's widget (hand, texts, button) and, for some steps, a
// full-screen mask over the board. The tutorial manager opens it and passes the step; the
// overlay itself finishes the steps that end with a tap on it. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "game/ui/core/guide_windows.h"
#include "game/ui/core/ui_window.h"
#include "kinet/ui_text.h"

class UIComponentGuide : public Kinet::Component {
public:
    int ID = 0;
    int StartID = 0;
    Kinet::Ref<Kinet::Text> LeftStepsTxt;
    Kinet::Ref<Kinet::RectTransform> Hand;

    void Activate();
    void Deactivate();
    void SetHandPosition(float x, float y, float z);
};

class UIGuide : public UIWindow {
public:
    Kinet::Ref<Kinet::GameObject> GuideMaskBg;

    void SetGuideID(int id);
    void ActivateGuide(int id);
    void FinishGuide(int id);
    void RefreshHandPosition();
    void ClickGuideMask();
    void ClickEndlessButton();
    void ClickItemButton();
    void ClickHintItemButton();

    int CurrentID() const { return _currentID; }
    const std::vector<UIComponentGuide*>& Guides() const { return _guides; }

    // The index of the nearest of these viewport depths: one scan, and depths that differ by
    // less than a relative tolerance count as equal so the lower index wins. -1 when empty.
    static int NearestIndex(const std::vector<float>& depths);
    // The board's tile positions and the level camera's view of them (installed by the glue).
    static std::function<std::vector<glm::vec3>()>& TilePositions();
    static std::function<glm::vec3(const glm::vec3& world)>& WorldToViewport();
    static std::function<glm::vec3(const glm::vec3& world)>& WorldToScreen();

protected:
    void OnVisible() override;

private:
    void Collect();
    bool _leaving = false;
    std::vector<UIComponentGuide*> _guides;
    int _currentID = -1;
};

// The guide windows over the window manager: UIGuide is real, the rest as the stand-in.
class ManagedGuideWindows : public HeadlessGuideWindows {
public:
    bool ShowGuide(int guideId) override;
    bool IsGuideOpen() const override;
    void HideGuide(int guideId) override;
    void RefreshHandPosition() override;
    void CloseGuide() override;
    bool ShowSkinUnlocked(int skinId, int skinType) override;
    bool ShowStoryUnlocked(int chapterId) override;
    // Hands the story-unlocked window its chapter; the story library, above this one, sets it.
    static std::function<void(UIWindow*, int chapterId)>& StoryUnlockedSetter();
    bool IsSkinUnlockedOpen() const override;
    void AnswerSkinUnlockedLater() override;
    void EnableMainRaycastMask(bool enabled) override;
};

// Registers the overlay for prefabs and scripts. Idempotent.
void RegisterGuideWindowTypes();
