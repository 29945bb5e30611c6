#pragma once
// Small parts that window assets reuse.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kinet/animation.h"
#include "kinet/event_system.h"
#include "kinet/graphic.h"
#include "kinet/routine.h"
#include "kinet/selectable.h"
#include "kinet/ui_text.h"

// Null-safe setters for the optional references a layout may leave empty.
namespace UiParts {
inline void SetShown(const Kinet::Ref<Kinet::GameObject>& object, bool shown) {
    if (Kinet::GameObject* o = object.Get()) o->SetActive(shown);
}
inline void SetText(const Kinet::Ref<Kinet::Text>& text, std::string value) {
    if (Kinet::Text* t = text.Get()) t->SetText(std::move(value));
}
}  // namespace UiParts

// Swallows taps that come within DelayTime real seconds of the last accepted one.
class UIComponentDelayedButton : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Button> DelayedButton;
    float DelayTime = 0.5f;

    // The tap as the rerouted button delivers it.
    void OnDelayedClick();

protected:
    void Start() override;

private:
    double _lastClickTime = 0.0;
    Kinet::ButtonClickedEvent m_OnClick;
};

// A fill whose width shows the progress, with an optional caption.
class UIComponentProgressBar : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Image> Background;
    Kinet::Ref<Kinet::Image> FillImage;
    Kinet::Ref<Kinet::Text> ProgressText;

    // Fill width = min(progress, 1) x full width, no lower clamp; NaN reads as 0. No tip
    // clears the caption.
    void SetProgress(float progress, std::optional<std::string> tip = std::nullopt);
    void SetProgress(int cur, int max, std::optional<std::string> tip = std::nullopt);

    float FillWidth() const { return _fillWidth; }

protected:
    void Awake() override;

private:
    void Capture();
    float _fillWidth = 0.0f;
    Kinet::Ref<Kinet::RectTransform> _fillRect;
    bool _captured = false;
};

// Plays the tap sound on every completed tap of its object.
class UIComponentSoundButton : public Kinet::Component, public Kinet::IPointerClickHandler {
public:
    static constexpr const char* kClickSound = "se_icon_click";
    // The sound service, installed by the app shell (the sound manager sits above this library).
    static void SetPlayer(std::function<void(std::string_view)> player);
    void OnPointerClick(Kinet::PointerEventData& data) override;
};

// Closes its window once its animator's clips have played.
class UIComponentAnimationEffect : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Animator> AnimEffect;

protected:
    void Start() override;

private:
    Kinet::Routine CloseAfter(float seconds);
};

// Registers the window base, toasts and shared parts for prefabs. Idempotent.
void RegisterUiCoreTypes();
