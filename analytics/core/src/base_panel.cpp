/*
 * Moves a panel between states and shows or hides it through its canvas group. Each public
 * transition goes through Change, which tests the current state against a bit mask, runs a virtual
 * hook, stores the new state and then fires the event. Awake leaves the panel hidden in state
 * None, from which any transition is allowed.
 */
#include "analytics/core/base_panel.h"

namespace Kordane::Core::Extensions {

void LayoutExtension::SetActive(Kinet::CanvasGroup* group, bool active) {
    if (group == nullptr) return;
    group->alpha = active ? 1.0f : 0.0f;
    group->interactable = active;
    group->blocksRaycasts = active;
}

}  // namespace Kordane::Core::Extensions

namespace Kordane::Core::UI {

namespace {
constexpr unsigned Bits(PanelState s) { return static_cast<unsigned>(s); }
constexpr unsigned kEnterFrom = Bits(PanelState::None) | Bits(PanelState::Exit);
// The mask is 0 | 1 | 8 = 9, so a paused panel (4) can neither exit nor pause again; it has to
// resume first.
constexpr unsigned kExitOrPauseFrom = Bits(PanelState::None) | Bits(PanelState::Enter) | Bits(PanelState::Resume);
constexpr unsigned kResumeFrom = Bits(PanelState::None) | Bits(PanelState::Pause);
}  // namespace

void BasePanel::Awake() {
    // References assigned beforehand are kept; only null ones are looked up on the object.
    if (rectTransform == nullptr) rectTransform = GetComponent<Kinet::RectTransform>();
    if (canvasGroup == nullptr) canvasGroup = GetComponent<Kinet::CanvasGroup>();
    Extensions::LayoutExtension::SetActive(canvasGroup, false);
    state_ = PanelState::None;
}

// From Exit (2), the enter mask 2 leaves no bit and allows the change; from Enter (1) it leaves 1
// and refuses. None is 0 and passes every mask.
bool BasePanel::CanChangeState(unsigned allowed) const { return (Bits(state_) & ~allowed) == 0; }
bool BasePanel::CanEnter() const { return CanChangeState(kEnterFrom); }
bool BasePanel::CanExit() const { return CanChangeState(kExitOrPauseFrom); }
bool BasePanel::CanPause() const { return CanChangeState(kExitOrPauseFrom); }
bool BasePanel::CanResume() const { return CanChangeState(kResumeFrom); }

// The hook runs while CurrentPanelState still gives the old state, and the event sees the new one,
// so an event handler can start the next transition. If the hook throws, the state stays as it
// was.
bool BasePanel::Change(unsigned allowed, PanelState target, bool toFront, void (BasePanel::*hook)(),
                       const std::function<void()>& event) {
    if (!CanChangeState(allowed)) return false;
    if (toFront && transform() != nullptr) transform()->SetAsLastSibling();
    (this->*hook)();
    state_ = target;
    if (event) event();
    return true;
}

bool BasePanel::Enter() { return Change(kEnterFrom, PanelState::Enter, true, &BasePanel::OnEnter, OnEnterEvent); }
bool BasePanel::Exit() { return Change(kExitOrPauseFrom, PanelState::Exit, false, &BasePanel::OnExit, OnExitEvent); }
bool BasePanel::Pause() {
    return Change(kExitOrPauseFrom, PanelState::Pause, false, &BasePanel::OnPause, OnPauseEvent);
}
bool BasePanel::Resume() {
    return Change(kResumeFrom, PanelState::Resume, true, &BasePanel::OnResume, OnResumeEvent);
}

void BasePanel::OnEnter() { Extensions::LayoutExtension::SetActive(canvasGroup, true); }
void BasePanel::OnExit() { Extensions::LayoutExtension::SetActive(canvasGroup, false); }
// Only raycasts are switched off, so a paused panel stays visible beneath whatever covers it.
void BasePanel::OnPause() {
    if (canvasGroup != nullptr) canvasGroup->blocksRaycasts = false;
}
void BasePanel::OnResume() {
    if (canvasGroup != nullptr) canvasGroup->blocksRaycasts = true;
}

}  // namespace Kordane::Core::UI
