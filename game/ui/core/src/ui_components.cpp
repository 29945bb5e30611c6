/*
 * Holds the small behaviours that windows are assembled from, along with the text and picture
 * lookups they share. The components find their targets through serialized references and mostly
 * do nothing when one is missing, while failed lookups are logged and give an empty result.
 * RegisterUiCoreTypes ties the fields to their serialized names.
 */
#include "game/ui/core/ui_components.h"

#include <algorithm>
#include <cmath>

#include "game/app/base/nuvix_debug.h"
#include "game/ui/core/i18n_text.h"
#include "game/ui/core/toast_manager.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/serialized.h"
#include "kinet/time.h"
#include "kinet/ui.h"

std::string UITexts::Get(int id) {
    std::string text = I18nManager::Instance().GetI18nText(id);
    if (text.empty()) NuvixDebug::LogError("no text for id " + std::to_string(id));
    return text;
}

Kinet::SpritePtr UITexts::LoadSprite(const std::string& address) {
    // A load that throws and one that returns null end alike: logged, with a null sprite for the
    // caller.
    try {
        if (auto sprite = Kinet::Assets::LoadCached<Kinet::Sprite>(address)) return sprite;
        NuvixDebug::LogError("no picture at " + address);
    } catch (const std::exception& e) {
        NuvixDebug::LogError("no picture at " + address + ": " + e.what());
    }
    return nullptr;
}

void UIComponentDelayedButton::Start() {
    Kinet::Button* button = DelayedButton.Get();
    if (button == nullptr) button = GetComponent<Kinet::Button>();
    if (button == nullptr) return;
    DelayedButton = Kinet::Ref<Kinet::Button>(button);
    // The button's own listeners move to m_OnClick and the button gets a new event holding only
    // the delay check, so a click can reach them only through OnDelayedClick.
    m_OnClick = button->onClick;
    button->onClick = Kinet::ButtonClickedEvent{};
    Kinet::Ref<UIComponentDelayedButton> self(this);
    button->onClick.AddListener([self] {
        if (auto* delayed = self.Get()) delayed->OnDelayedClick();
    });
}

void UIComponentDelayedButton::OnDelayedClick() {
    const double now = Kinet::Time::realtimeSinceStartupAsDouble();
    // A dropped click does not restart the wait. With a DelayTime of 0.5, clicks at 10.0, 10.3 and
    // 10.6 run the first and the third, since 10.6 is measured from 10.0.
    if (now - _lastClickTime <= static_cast<double>(DelayTime)) return;
    _lastClickTime = now;
    m_OnClick.Invoke();
}

void UIComponentProgressBar::Awake() { Capture(); }

void UIComponentProgressBar::Capture() {
    // The full width must be read once, before the first resize; reading it later would take an
    // already shortened bar as full.
    if (_captured) return;
    Kinet::Image* fill = FillImage.Get();
    if (fill == nullptr) return;
    _captured = true;
    _fillRect = Kinet::Ref<Kinet::RectTransform>(fill->GetComponent<Kinet::RectTransform>());
    if (auto* rect = _fillRect.Get()) _fillWidth = rect->rect().width;
}

void UIComponentProgressBar::SetProgress(float progress, std::optional<std::string> tip) {
    Capture();  // a bar saved inactive has not woken yet
    // std::min would pass NaN through to the width, so it counts as an empty bar.
    if (std::isnan(progress)) progress = 0.0f;
    if (auto* rect = _fillRect.Get()) {
        // Progress above 1 stops at the captured width: for a 200 wide fill, 0.25 gives 50 and 1.5
        // gives 200.
        rect->SetSizeWithCurrentAnchors(Kinet::RectTransform::Axis::Horizontal, std::min(progress, 1.0f) * _fillWidth);
    }
    // Calling without a tip clears the caption rather than keeping the old one.
    if (auto* caption = ProgressText.Get()) caption->SetText(tip.value_or(std::string()));
}

void UIComponentProgressBar::SetProgress(int cur, int max, std::optional<std::string> tip) {
    // The casts avoid integer division: 3 of 4 gives 0.75, not 0. With max 0, a cur of 0 gives NaN
    // and so an empty bar, while a positive cur gives infinity and a full one.
    SetProgress(static_cast<float>(cur) / static_cast<float>(max), std::move(tip));
}

namespace {
std::function<void(std::string_view)>& SoundPlayer() {
    static std::function<void(std::string_view)> player;
    return player;
}
}  // namespace

void UIComponentSoundButton::SetPlayer(std::function<void(std::string_view)> player) {
    SoundPlayer() = std::move(player);
}

void UIComponentSoundButton::OnPointerClick(Kinet::PointerEventData&) {
    // Until a player is set, clicks are silent.
    if (SoundPlayer()) SoundPlayer()(kClickSound);
}

void UIComponentAnimationEffect::Start() {
    Kinet::Animator* animator = AnimEffect.Get();
    if (animator == nullptr) return;
    // The lengths of all the controller's clips are added to a 0.1 second margin: clips of 0.5 and
    // 1.2 seconds close the window after 1.8. Without a controller only the margin is left.
    float seconds = 0.1f;
    if (const auto& controller = animator->runtimeAnimatorController()) {
        for (const auto& clip : controller->animationClips())
            if (clip) seconds += clip->length;
    }
    StartRoutine(CloseAfter(seconds));
}

Kinet::Routine UIComponentAnimationEffect::CloseAfter(float seconds) {
    co_yield Kinet::WaitForSeconds(seconds);
    UIWindow* window = GetComponent<UIWindow>();
    UIManager* manager = UIManager::Instance();
    if (window != nullptr && manager != nullptr) manager->CloseWindow(window);
}

void RegisterUiCoreTypes() {
    // The static's initialiser runs the registration on the first call only, so repeated calls are
    // harmless.
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiTypes();
        RegisterTextWidget();
        UIManager::RegisterTypes();
        Serialized<UIToast>().Field("TipText", &UIToast::TipText);
        Serialized<UIComponentDelayedButton>()
            .Field("DelayedButton", &UIComponentDelayedButton::DelayedButton)
            .Field("DelayTime", &UIComponentDelayedButton::DelayTime);
        Serialized<UIComponentProgressBar>()
            .Field("Background", &UIComponentProgressBar::Background)
            .Field("FillImage", &UIComponentProgressBar::FillImage)
            .Field("ProgressText", &UIComponentProgressBar::ProgressText);
        Serialized<UIComponentSoundButton>();
        Serialized<I18nTextBase>()
            .Field("m_I18nRequired", &I18nTextBase::m_I18nRequired)
            .Field("m_TextKey", &I18nTextBase::m_TextKey);
        Serialized<I18nText>().Base<I18nTextBase>();
        Serialized<I18nTextMeshProUGUI>().Base<I18nTextBase>();
        Serialized<UIComponentAnimationEffect>().Field("AnimEffect", &UIComponentAnimationEffect::AnimEffect);
        return true;
    }();
    (void)once;
}
