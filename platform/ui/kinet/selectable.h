#pragma once
// Selectable widgets and the button. A selectable is interactable while its own switch is on
// and every CanvasGroup above it allows interaction (up to one that ignores its parents);
// otherwise it shows its disabled tint and ignores clicks.
#include <functional>
#include <vector>

#include "kinet/color.h"
#include "kinet/event_system.h"
#include "kinet/serialized.h"
#include "kinet/tween.h"

namespace Kinet {

class Graphic;

struct ColorBlock {
    Color normalColor = Color::white();
    Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1.0f};
    Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1.0f};
    Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1.0f};
    Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
    float colorMultiplier = 1.0f;
    float fadeDuration = 0.1f;
};

class Selectable : public Component, public IPointerDownHandler, public IPointerUpHandler {
public:
    enum class Transition { None = 0, ColorTint = 1 };
    enum class State { Normal = 0, Pressed = 1, Disabled = 2 };

    bool interactable() const { return interactable_; }
    void SetInteractable(bool value);
    Transition transition = Transition::ColorTint;
    Graphic* targetGraphic() const { return targetGraphic_.Get(); }
    void SetTargetGraphic(Graphic* graphic);
    ColorBlock colors;

    // Its own switch and every group above it.
    bool IsInteractable() const;
    State CurrentState() const;
    // Fades the target graphic's tint to the state's colour over colors.fadeDuration on
    // unscaled time (at once the first time); canvas updates call it.
    void RefreshTint();

    void OnPointerDown(PointerEventData& data) override;
    void OnPointerUp(PointerEventData& data) override;

protected:
    Selectable() = default;
    void OnEnable() override;
    void OnDisable() override;

private:
    void ResetTint();
    bool interactable_ = true;
    bool pressed_ = false;
    Ref<Graphic> targetGraphic_;
    Color tintTarget_;
    bool hasTint_ = false;
    TweenPtr fade_;
};

// A click event: the handlers its asset bound, then the ones added in code. The whole event
// can be replaced (a component that reroutes a button's clicks swaps in a new one).
class ButtonClickedEvent {
public:
    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    // Removes the listeners added in code; the asset's stay.
    void RemoveAllListeners() { listeners_.clear(); }
    int GetPersistentEventCount() const { return persistent.GetPersistentEventCount(); }
    void Invoke() const;

    PersistentEvent persistent;

private:
    std::vector<std::function<void()>> listeners_;
};

class Button final : public Selectable, public IPointerClickHandler {
public:
    ButtonClickedEvent onClick;
    void OnPointerClick(PointerEventData& data) override;
    // A click as a tap would give it (windows' `press` command, tests).
    void Press();
};

}  // namespace Kinet
