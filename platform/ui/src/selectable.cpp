/*
 * Tracks whether a control is usable and pressed, and shows that state by tinting a target
 * graphic. Pointer events and interactable changes update the flags, then RefreshTint derives the
 * state and sets or fades the color. Button adds the click action, which runs its persistent calls
 * before its added listeners.
 */
#include "kinet/selectable.h"

#include "kinet/canvas.h"
#include "kinet/graphic.h"

namespace Kinet {

void Selectable::SetInteractable(bool value) {
    if (interactable_ == value) return;
    interactable_ = value;
    if (!value) pressed_ = false;
    RefreshTint();
}

void Selectable::SetTargetGraphic(Graphic* graphic) {
    // Must run before the target changes, so that the old graphic loses its fade and returns to
    // white.
    ResetTint();
    targetGraphic_ = Ref<Graphic>(graphic);
    RefreshTint();
}

void Selectable::ResetTint() {
    if (fade_) fade_->Kill();
    fade_.reset();
    hasTint_ = false;
    if (Graphic* graphic = targetGraphic_.Get(); graphic != nullptr && transition == Transition::ColorTint)
        graphic->SetTintColor(Color::white());
}

// Walks from this object up through its parents. An enabled CanvasGroup that isn't interactable
// blocks the control, unless a nearer enabled group with ignoreParentGroups has ended the walk.
bool Selectable::IsInteractable() const {
    if (!interactable_) return false;
    for (const GameObject* o = gameObject(); o != nullptr; o = o->ParentObject()) {
        const auto* group = o->GetComponent<CanvasGroup>();
        if (group == nullptr || !group->Enabled()) continue;
        if (!group->interactable) return false;
        if (group->ignoreParentGroups) break;
    }
    return true;
}

Selectable::State Selectable::CurrentState() const {
    if (!IsInteractable()) return State::Disabled;
    return pressed_ ? State::Pressed : State::Normal;
}

void Selectable::RefreshTint() {
    Graphic* graphic = targetGraphic_.Get();
    if (graphic == nullptr || transition != Transition::ColorTint) return;
    Color c = colors.normalColor;
    switch (CurrentState()) {
        case State::Disabled: c = colors.disabledColor; break;
        case State::Pressed: c = colors.pressedColor; break;
        case State::Normal: break;
    }
    const float m = colors.colorMultiplier;
    const Color target(c.r * m, c.g * m, c.b * m, c.a * m);
    // Avoids restarting a fade that is already heading for the same color.
    if (hasTint_ && target == tintTarget_) return;
    if (fade_) fade_->Kill();
    fade_.reset();
    const bool first = !hasTint_;
    tintTarget_ = target;
    hasTint_ = true;
    // The first tint after a reset is applied at once, so a newly enabled control doesn't visibly
    // fade in from white.
    if (first || colors.fadeDuration <= 0.0f) {
        graphic->SetTintColor(target);
        return;
    }
    // The tween's callbacks hold this reference instead of the raw pointer, since the graphic may
    // be destroyed during the fade.
    Ref<Graphic> ref(graphic);
    auto tween = Tweens::To<glm::vec4>(
        [ref] {
            const Graphic* g = ref.Get();
            const Color t = g != nullptr ? g->tintColor() : Color::white();
            return glm::vec4(t.r, t.g, t.b, t.a);
        },
        [ref](const glm::vec4& v) {
            if (Graphic* g = ref.Get()) g->SetTintColor(Color(v.r, v.g, v.b, v.a));
        },
        glm::vec4(target.r, target.g, target.b, target.a), colors.fadeDuration);
    tween->SetUpdate(true).SetLink([ref] { return ref.IsAlive(); });
    fade_ = tween;
}

void Selectable::OnEnable() {
    if (!targetGraphic_) targetGraphic_ = Ref<Graphic>(GetComponent<Graphic>());
    RefreshTint();
}

void Selectable::OnDisable() {
    pressed_ = false;
    ResetTint();
}

void Selectable::OnPointerDown(PointerEventData&) {
    if (!IsInteractable()) return;
    pressed_ = true;
    RefreshTint();
}

void Selectable::OnPointerUp(PointerEventData&) {
    pressed_ = false;
    RefreshTint();
}

void ButtonClickedEvent::Invoke() const {
    // Copies: a listener may replace or clear the event it was called from.
    const PersistentEvent calls = persistent;
    const auto listeners = listeners_;
    calls.Invoke();
    for (const auto& listener : listeners) {
        if (listener) listener();
    }
}

void Button::OnPointerClick(PointerEventData&) { Press(); }

void Button::Press() {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    // Works on a copy, so a listener that replaces onClick or destroys the button doesn't pull the
    // event away while it runs.
    const ButtonClickedEvent event = onClick;
    event.Invoke();
}

}  // namespace Kinet
