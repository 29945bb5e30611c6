#pragma once
// The privacy package's page panel: the terms or privacy page in the in-app web view with
// a button bar below it (close only, or agree, refuse and close).
#include <memory>

#include "analytics/core/base_panel.h"
#include "analytics/settings.h"
#include "kinet/event.h"
#include "kinet/ui.h"

namespace Kordane::Analysis {

enum class PrivacyAgreementType { TermsOfService = 0, PrivacyPolicy = 1 };

class IPrivacyWeb {
public:
    virtual ~IPrivacyWeb() = default;
    // Subscribe adds a handler, Unsubscribe removes it; the sender is the panel.
    virtual Kinet::Event<IPrivacyWeb*>& OnCloseEvent() = 0;
    virtual Kinet::Event<IPrivacyWeb*>& OnAgreeEvent() = 0;
    virtual Kinet::Event<IPrivacyWeb*>& OnRefuseEvent() = 0;
};

class PrivacyWebPanel final : public Core::UI::BasePanel, public IPrivacyWeb {
public:
    static constexpr const char* kLayout = "UI/PrivacyWebPanel.prefab";

    Kinet::RectTransform* DefaultAgreeButtonContainer = nullptr;
    Kinet::Button* defaultAgreeCloseButton = nullptr;
    Kinet::RectTransform* AgreeOrRefuseButtonContainer = nullptr;
    Kinet::Button* AgreeButton = nullptr;
    Kinet::Button* RefuseButton = nullptr;
    Kinet::Button* agreeOrRefusedCloseButton = nullptr;
    std::shared_ptr<Setting::PrivacySetting> PrivacySetting;

    static void RegisterType();

    void Init(std::shared_ptr<Setting::PrivacySetting> setting);
    Kinet::Button* CloseButton() const;
    Setting::PrivacyType PrivacyType() const { return PrivacySetting->PrivacyType; }

    // Shows the bar for the page; throws std::invalid_argument for another privacy type.
    void ChangeStyle(PrivacyAgreementType page);
    void ToStyleAgreeOrRefuse();
    void ToStyleDefaultAgree();
    // The bar's height on screen in pixels, truncated; nullopt for another privacy type.
    std::optional<int> BottomMargin() const;
    static int BottomMargin(float width, float height, float refX, float refY, float match, float barHeight);

    void OnClose() { Finish(OnCloseEvent_, "close"); }
    void OnAgree() { Finish(OnAgreeEvent_, "agree"); }
    void OnRefuse() { Finish(OnRefuseEvent_, "refuse"); }

    Kinet::Event<IPrivacyWeb*>& OnCloseEvent() override { return OnCloseEvent_; }
    Kinet::Event<IPrivacyWeb*>& OnAgreeEvent() override { return OnAgreeEvent_; }
    Kinet::Event<IPrivacyWeb*>& OnRefuseEvent() override { return OnRefuseEvent_; }

protected:
    void OnEnter() override;
    void OnExit() override;

private:
    void Finish(Kinet::Event<IPrivacyWeb*>& event, const char* name);

    Kinet::Event<IPrivacyWeb*> OnCloseEvent_, OnAgreeEvent_, OnRefuseEvent_;
};

}  // namespace Kordane::Analysis
