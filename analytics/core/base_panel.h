#pragma once
// The base of the service family's full-screen panels: four guarded state changes, each
// with a hook and an event, and the group helper that shows or hides a panel.
#include <cstdint>
#include <functional>

#include "kinet/canvas.h"
#include "kinet/objects.h"
#include "kinet/rect_transform.h"

namespace Kordane::Core::Extensions {

class LayoutExtension {
public:
    static void SetActive(Kinet::CanvasGroup* group, bool active);
};

}  // namespace Kordane::Core::Extensions

namespace Kordane::Core::UI {

enum class PanelState : std::uint8_t { None = 0, Enter = 1, Exit = 2, Pause = 4, Resume = 8 };

class BasePanel : public Kinet::Component {
public:
    Kinet::RectTransform* rectTransform = nullptr;
    Kinet::CanvasGroup* canvasGroup = nullptr;
    std::function<void()> OnEnterEvent, OnExitEvent, OnPauseEvent, OnResumeEvent;

    PanelState CurrentPanelState() const { return state_; }

    bool Enter();
    bool Exit();
    bool Pause();
    bool Resume();

    bool CanEnter() const;
    bool CanExit() const;
    bool CanPause() const;
    bool CanResume() const;
    // Whether the state has no bit outside the allowed set.
    bool CanChangeState(unsigned allowed) const;

protected:
    void Awake() override;
    virtual void OnEnter();
    virtual void OnExit();
    virtual void OnPause();
    virtual void OnResume();

private:
    bool Change(unsigned allowed, PanelState target, bool toFront, void (BasePanel::*hook)(),
                const std::function<void()>& event);
    PanelState state_ = PanelState::None;
};

}  // namespace Kordane::Core::UI
