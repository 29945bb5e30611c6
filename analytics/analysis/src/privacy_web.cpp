/*
 * Drives the privacy panel: its buttons, its two layouts and the strip kept free below the web
 * page. Init comes first, since it stores the setting whose privacy type then selects the close
 * button, the visible container and the bar to measure. When the panel ends through Finish, the
 * web view is closed and the panel left before the result is raised as an event.
 */
#include "analytics/analysis/privacy_web.h"

#include <algorithm>
#include <stdexcept>

#include "analytics/core/web_util.h"
#include "kinet/application.h"
#include "kinet/canvas.h"
#include "kinet/serialized.h"
#include "kinet/trace.h"

namespace Kordane::Analysis {

using Core::Utils::WebUtil;

void PrivacyWebPanel::RegisterType() {
    static bool done = false;
    if (done) return;
    done = true;
    Kinet::RegisterUiTypes();
    Kinet::Serialized<PrivacyWebPanel>()
        .Field("DefaultAgreeButtonContainer", &PrivacyWebPanel::DefaultAgreeButtonContainer)
        .Field("defaultAgreeCloseButton", &PrivacyWebPanel::defaultAgreeCloseButton)
        .Field("AgreeOrRefuseButtonContainer", &PrivacyWebPanel::AgreeOrRefuseButtonContainer)
        .Field("AgreeButton", &PrivacyWebPanel::AgreeButton)
        .Field("RefuseButton", &PrivacyWebPanel::RefuseButton)
        .Field("agreeOrRefusedCloseButton", &PrivacyWebPanel::agreeOrRefusedCloseButton);
}

void PrivacyWebPanel::Init(std::shared_ptr<Setting::PrivacySetting> setting) {
    PrivacySetting = setting ? std::move(setting) : std::make_shared<Setting::PrivacySetting>();
    // Listeners keep a Ref instead of a bare pointer and test it on each click, so a click that
    // arrives after the panel is gone does nothing.
    Kinet::Ref<PrivacyWebPanel> self(this);
    auto on = [self](void (PrivacyWebPanel::*handler)()) {
        return [self, handler] {
            if (auto* p = self.Get()) (p->*handler)();
        };
    };
    if (Kinet::Button* close = CloseButton()) close->onClick.AddListener(on(&PrivacyWebPanel::OnClose));
    // In this mode the terms page shows the default container, whose close button CloseButton does
    // not return, so it is wired here as well. In DefaultAgree mode the line above has already
    // wired it, and a second listener would run OnClose twice.
    if (PrivacyType() == Setting::PrivacyType::AgreeOrRefused && defaultAgreeCloseButton != nullptr)
        defaultAgreeCloseButton->onClick.AddListener(on(&PrivacyWebPanel::OnClose));
    if (AgreeButton != nullptr) AgreeButton->onClick.AddListener(on(&PrivacyWebPanel::OnAgree));
    if (RefuseButton != nullptr) RefuseButton->onClick.AddListener(on(&PrivacyWebPanel::OnRefuse));
}

Kinet::Button* PrivacyWebPanel::CloseButton() const {
    switch (PrivacyType()) {
        case Setting::PrivacyType::AgreeOrRefused: return agreeOrRefusedCloseButton;
        case Setting::PrivacyType::DefaultAgree: return defaultAgreeCloseButton;
    }
    return nullptr;
}

namespace {
void Show(Kinet::RectTransform* rect, bool on) {
    if (rect != nullptr) rect->gameObject()->SetActive(on);
}
}  // namespace

void PrivacyWebPanel::ToStyleAgreeOrRefuse() {
    Show(AgreeOrRefuseButtonContainer, true);
    Show(DefaultAgreeButtonContainer, false);
}

void PrivacyWebPanel::ToStyleDefaultAgree() {
    Show(DefaultAgreeButtonContainer, true);
    Show(AgreeOrRefuseButtonContainer, false);
}

void PrivacyWebPanel::ChangeStyle(PrivacyAgreementType page) {
    switch (PrivacyType()) {
        case Setting::PrivacyType::AgreeOrRefused:
            // The player is asked to choose only on the privacy policy page. Other pages get the
            // container that can merely be closed.
            if (page == PrivacyAgreementType::PrivacyPolicy) {
                ToStyleAgreeOrRefuse();
            } else {
                ToStyleDefaultAgree();
            }
            return;
        case Setting::PrivacyType::DefaultAgree: ToStyleDefaultAgree(); return;
    }
    throw std::invalid_argument("PrivacyType");
}

int PrivacyWebPanel::BottomMargin(float width, float height, float refX, float refY, float match, float barHeight) {
    const float scale = width / refX + (height / refY - width / refX) * std::clamp(match, 0.0f, 1.0f);
    return static_cast<int>(scale * barHeight);
}

std::optional<int> PrivacyWebPanel::BottomMargin() const {
    Kinet::RectTransform* bar = nullptr;
    switch (PrivacyType()) {
        case Setting::PrivacyType::DefaultAgree: bar = DefaultAgreeButtonContainer; break;
        case Setting::PrivacyType::AgreeOrRefused: bar = AgreeOrRefuseButtonContainer; break;
        default: return std::nullopt;
    }
    // No value tells the caller to leave the margins alone, which differs from a margin of 0.
    if (bar == nullptr) return std::nullopt;
    const float w = static_cast<float>(Kinet::Application::screenWidth());
    const float h = static_cast<float>(Kinet::Application::screenHeight());
    const auto* scaler = GetComponent<Kinet::CanvasScaler>();
    // Without a usable scaler the bar height is taken as pixels one to one. The size tests also
    // keep a zero out of the divisions in the overload below.
    if (scaler == nullptr || scaler->referenceResolution.x <= 0 || scaler->referenceResolution.y <= 0) {
        return static_cast<int>(bar->rect().height);
    }
    return BottomMargin(w, h, scaler->referenceResolution.x, scaler->referenceResolution.y,
                        scaler->matchWidthOrHeight, bar->rect().height);
}

void PrivacyWebPanel::OnEnter() {
    BasePanel::OnEnter();
    Kinet::Trace::Line("panel", "enter");
}

void PrivacyWebPanel::OnExit() {
    BasePanel::OnExit();
    Kinet::Trace::Line("panel", "exit");
}

// The order matters to subscribers: when the event reaches them, the web view has been closed and
// the panel told to exit. Raising comes last, so nothing here touches the panel after a handler
// has run.
void PrivacyWebPanel::Finish(Kinet::Event<IPrivacyWeb*>& event, const char* name) {
    WebUtil::Close();
    Exit();
    Kinet::Trace::Line("panel", name);
    event.Raise(this);
}

}  // namespace Kordane::Analysis
