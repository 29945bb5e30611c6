/*
 * Sizes the splash, runs the consent window up to the player's acceptance, draws the loading
 * percentage and registers the start-up types. UIPrivacy finds its link spans when it becomes
 * visible, Update turns them into click areas once the text is laid out, and later taps are
 * matched against those areas. Accepting records the choice, closes the window and calls a
 * function kept in one static slot, so SetEnterGame has to run before the player can accept.
 * RegisterStartWindowTypes must come before these windows are opened.
 */
#include "game/ui/windows/start_windows.h"

#include <cmath>
#include <cstdio>

#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/ui/core/ui_manager.h"
#include "kinet/canvas.h"
#include "kinet/screen.h"
#include "kinet/serialized.h"
#include "kinet/trace.h"

// Matches the side that leaves no gap and lets the other overflow: a 1080 x 1920 sprite on a 1080
// x 2400 screen has a = 1.78, below 2.22, so the height is matched and the result is 1350 x 2400.
// A zero or negative width would spoil the divisions, so it yields the plain screen size.
glm::vec2 UISplash::CoverSize(float w, float h, float screenW, float screenH) {
    if (w <= 0.0f || screenW <= 0.0f) return {screenW, screenH};
    const float a = h / w;
    if (a < screenH / screenW) return {screenH / a, screenH};
    return {screenW, a * screenW};
}

void UISplash::Init() {
    Kinet::Image* image = Splash.Get();
    if (image == nullptr || !image->sprite()) return;
    const auto& sprite = *image->sprite();
    const glm::vec2 pixels = sprite.size * sprite.pixelsPerUnit;
    if (auto* rect = image->GetComponent<Kinet::RectTransform>())
        rect->SetSizeDelta(CoverSize(pixels.x, pixels.y, static_cast<float>(Kinet::Screen::width()),
                                     static_cast<float>(Kinet::Screen::height())));
}

void UISplash::Close() { gameObject()->SetActive(false); }

namespace {
// Function-local static, so it exists on first use whatever the order of static initialisation; it
// starts empty, which ClickAcceptButton checks for.
std::function<void()>& EnterGame() {
    static std::function<void()> enter;
    return enter;
}

Kinet::Camera* TextCamera(Kinet::Text* text) {
    Kinet::Canvas* canvas = text->GetComponentInParent<Kinet::Canvas>(true);
    return canvas ? canvas->rootCanvas()->EventCamera() : nullptr;
}

float CanvasScale(Kinet::Text* text) {
    Kinet::Canvas* canvas = text->GetComponentInParent<Kinet::Canvas>(true);
    return canvas ? canvas->rootCanvas()->scaleFactor() : 1.0f;
}
}  // namespace

void UIPrivacy::SetEnterGame(std::function<void()> enter) { EnterGame() = std::move(enter); }

void UIPrivacy::OnVisible() {
    BiReport::Instance().ReportPrivacyPv();
    GetCharInfo();
}

void UIPrivacy::GetCharInfo() {
    Kinet::Text* text = PrivacyText.Get();
    _spans = text ? FindPrivacySpans(text->text()) : PrivacySpans{};
    if (!_spans.hasTerms) NuvixDebug::LogError("UIPrivacy: the consent text has no terms link");
    if (!_spans.hasPrivacy) NuvixDebug::LogError("UIPrivacy: the consent text has no privacy-policy link");
}

// Tries again on each frame until the text has at least 6 laid-out characters; after that _isInit
// stays true and the areas are not rebuilt.
void UIPrivacy::Update() {
    if (_isInit) return;
    Kinet::Text* text = PrivacyText.Get();
    if (text == nullptr) return;
    Kinet::Canvas::ForceUpdateCanvases();
    if (text->textInfo().characters.size() < 6) return;
    BuildAreas();
}

// Relies on Update having found the text. The areas are in the text's local space, so
// OnPointerClick can compare them with a local point; a span that was not found gives an empty
// list.
void UIPrivacy::BuildAreas() {
    Kinet::Text* text = PrivacyText.Get();
    const Kinet::TextInfo& info = text->textInfo();
    const float scale = CanvasScale(text);
    const Kinet::Rect rect = text->GetComponent<Kinet::RectTransform>()->rect();
    _termsClickAreas = _spans.hasTerms ? SpanAreas(info, _spans.terms, scale, rect) : std::vector<Kinet::Rect>{};
    _privacyClickAreas = _spans.hasPrivacy ? SpanAreas(info, _spans.privacy, scale, rect) : std::vector<Kinet::Rect>{};
    _isInit = true;
    Kinet::Camera* camera = TextCamera(text);
    // Two opposite corners are projected to give a screen rectangle as x, y, width and height for
    // the trace; the stored areas stay local.
    for (const auto& area : _termsClickAreas) {
        const glm::vec2 a = Kinet::RectTransformUtility::WorldToScreenPoint(
            camera, text->transform()->TransformPoint({area.x, area.y, 0.0f}));
        const glm::vec2 b = Kinet::RectTransformUtility::WorldToScreenPoint(
            camera, text->transform()->TransformPoint({area.x + area.width, area.y + area.height, 0.0f}));
        char line[128];
        std::snprintf(line, sizeof line, "terms %.0f %.0f %.0f %.0f", a.x, a.y, b.x - a.x, b.y - a.y);
        Kinet::Trace::Print("privacy", line);
    }
}

// Taps before the areas exist are dropped. Terms areas are tested first and a hit returns, so one
// tap counts for one link at most, with terms winning an overlap.
void UIPrivacy::OnPointerClick(Kinet::PointerEventData& data) {
    Kinet::Text* text = PrivacyText.Get();
    if (!_isInit || text == nullptr) return;
    glm::vec2 local;
    if (!Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(
            *text->GetComponent<Kinet::RectTransform>(), data.position, TextCamera(text), local))
        return;
    for (const auto& area : _termsClickAreas) {
        if (AreaContains(area, local.x, local.y)) {
            ClickServiceButton();
            return;
        }
    }
    for (const auto& area : _privacyClickAreas) {
        if (AreaContains(area, local.x, local.y)) {
            ClickPrivacyButton();
            return;
        }
    }
}

void UIPrivacy::ClickServiceButton() {
    BiReport::Instance().ReportTosClick(BiReport::tos_click_welcome);
    NuvixDebug::LogWarning("UIPrivacy: no privacy package to open the terms of service");
}

void UIPrivacy::ClickPrivacyButton() {
    BiReport::Instance().ReportPrivacyPolicyClick(BiReport::privacy_policy_click_welcome);
    NuvixDebug::LogWarning("UIPrivacy: no privacy package to open the privacy policy");
}

// StartupDriver::Start reads this setting back to skip the window.
void UIPrivacy::AgreePrivacy(bool agreed) { DataManager::Instance().SettingData().AgreePrivacy(agreed); }

void UIPrivacy::ClickAcceptButton() {
    // The first way out: a second tap must not enter the game again.
    if (_accepted) return;
    // Set before the steps below; the consent is stored before the game is entered, so the entry
    // function finds it already recorded.
    _accepted = true;
    if (auto* button = PlayButton.Get()) button->SetInteractable(false);
    BiReport::Instance().ReportPrivacyAccept();
    AgreePrivacy(true);
    Close();
    if (EnterGame()) EnterGame()();
}

void UIPrivacy::OnClose() {}

void UILoading::RefreshLoading(float progress) {
    UIComponentProgressBar* bar = ProgressBar.Get();
    if (bar == nullptr) return;
    // Casting NaN to an integer is undefined, so it is captioned 0%. Truncation keeps 100% for a
    // full bar: 0.999 gives 99%.
    const float percent = std::isnan(progress) ? 0.0f : progress * 100.0f;
    bar->SetProgress(progress, std::to_string(static_cast<long long>(std::trunc(percent))) + "%");
}

void RegisterStartWindowTypes() {
    // The static's initialiser runs once, even with concurrent first calls.
    static const bool once = [] {
        using namespace Kinet;
        RegisterUiCoreTypes();
        Serialized<UISplash>().Field("Splash", &UISplash::Splash);
        Serialized<UIPrivacy>()
            .Base<UIWindow>()
            .Field("PlayButton", &UIPrivacy::PlayButton)
            .Field("PrivacyText", &UIPrivacy::PrivacyText);
        Methods<UIPrivacy>()
            .Add("ClickAcceptButton", &UIPrivacy::ClickAcceptButton)
            .Add("ClickServiceButton", &UIPrivacy::ClickServiceButton)
            .Add("ClickPrivacyButton", &UIPrivacy::ClickPrivacyButton);
        Serialized<UILoading>().Base<UIWindow>().Field("ProgressBar", &UILoading::ProgressBar);
        Serialized<UISceneLoading>().Base<UIWindow>();
        Serialized<UIAdLoading>().Base<UIWindow>();
        UIManager::RegisterWindowClass<UIPrivacy>();
        UIManager::RegisterWindowClass<UILoading>();
        UIManager::RegisterWindowClass<UISceneLoading>();
        UIManager::RegisterWindowClass<UIAdLoading>();
        return true;
    }();
    (void)once;
}
