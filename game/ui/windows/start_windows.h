#pragma once
// The windows before and between the scenes: splash, privacy, loading bar, scene- and
// ad-loading screens.
#include <functional>
#include <vector>

#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_window.h"
#include "game/ui/windows/privacy_areas.h"
#include "kinet/event_system.h"
#include "kinet/graphic.h"
#include "kinet/selectable.h"
#include "kinet/ui_text.h"

// The boot scene's splash image (not a window).
class UISplash : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Image> Splash;

    // Covers the screen with the sprite's proportions kept.
    void Init();
    void Close();
    // The image size for a sprite of w x h on a W x H screen.
    static glm::vec2 CoverSize(float w, float h, float screenW, float screenH);

protected:
    void Awake() override { Init(); }
};

class UIPrivacy : public UIWindow, public Kinet::IPointerClickHandler {
public:
    Kinet::Ref<Kinet::Button> PlayButton;
    Kinet::Ref<Kinet::Text> PrivacyText;

    void ClickAcceptButton();
    void ClickServiceButton();
    void ClickPrivacyButton();
    void AgreePrivacy(bool agreed);
    void OnPointerClick(Kinet::PointerEventData& data) override;

    // Entering the game after acceptance; the start-up driver installs it.
    static void SetEnterGame(std::function<void()> enter);

    bool AreasReady() const { return _isInit; }
    const std::vector<Kinet::Rect>& TermsAreas() const { return _termsClickAreas; }
    const std::vector<Kinet::Rect>& PrivacyAreas() const { return _privacyClickAreas; }

protected:
    void OnVisible() override;
    void OnClose() override;
    void Update() override;

private:
    void GetCharInfo();
    void BuildAreas();

    PrivacySpans _spans;
    std::vector<Kinet::Rect> _termsClickAreas;
    std::vector<Kinet::Rect> _privacyClickAreas;
    bool _isInit = false;
    bool _accepted = false;
};

class UILoading : public UIWindow {
public:
    Kinet::Ref<UIComponentProgressBar> ProgressBar;

    // The bar at `progress`, captioned "<progress x 100, truncated>%".
    void RefreshLoading(float progress);
};

class UISceneLoading : public UIWindow {};
class UIAdLoading : public UIWindow {};

// Registers the start-up windows for prefabs and scripts. Idempotent.
void RegisterStartWindowTypes();
