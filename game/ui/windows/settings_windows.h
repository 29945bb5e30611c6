#pragma once
// The windows behind the home screen's settings button: the settings switches, the about
// window with its two page links, the one-time version-update notice, and the feedback mail.
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/analysis/privacy_web.h"
#include "game/ui/core/ui_window.h"
#include "kinet/event.h"
#include "kinet/selectable.h"
#include "kinet/ui_text.h"

class UISettings : public UIWindow {
public:
    Kinet::Ref<Kinet::GameObject> SoundEnableButton, SoundDisableButton, VibrateEnableButton, VibrateDisableButton;
    Kinet::Ref<Kinet::GameObject> UmpButton;
    Kinet::Ref<Kinet::RectTransform> ButtonPanel;

    void ClickSoundButton();
    void ClickDisableSoundButton();
    void ClickVibrateButton();
    void ClickDisableVibrateButton();
    void ClickUmpButton();
    void ClickContactButton();
    void ClickAboutButton();

    static bool SoundEnabled();
    static bool VibrationEnabled();

protected:
    void OnVisible() override;

private:
    void RefreshSound();
    void RefreshVibrate();
};

class UIAbout : public UIWindow {
public:
    using IPrivacyWeb = Kordane::Analysis::IPrivacyWeb;
    Kinet::Ref<Kinet::Text> VersionText;

    void ClickServiceButton();
    void ClickPrivacyButton();
    // Subscribes to the first page object only; later ones get no handlers.
    void AddEvent(IPrivacyWeb* web);
    IPrivacyWeb* PrivacyWeb() const { return _privacyWeb; }

    // Opens the in-app page of the privacy package; tests install their own.
    static std::function<IPrivacyWeb*(Kordane::Analysis::PrivacyAgreementType)>& OpenPage();
    static std::function<void()>& ReleasePage();

protected:
    void Start() override;
    void OnClose() override;

private:
    void RemoveEvents();
    IPrivacyWeb* _privacyWeb = nullptr;
    // Set when the page is a scene object, so that a page destroyed elsewhere is not touched.
    Kinet::Ref<Kinet::Component> _privacyWebObject;
    bool _privacyWebIsObject = false;
    Kinet::Event<IPrivacyWeb*>::Token _closeToken = 0, _refuseToken = 0, _agreeToken = 0;
};

class UIVersionUpdate : public UIWindow {
public:
    void CloseWindow() { Close(); }
};

class FeedbackUtils {
public:
    static constexpr const char* kSubject = "Feedback By Nuvix";

    // The support address the mail goes to (a game setting).
    static std::string& Recipient();

    // Composes the mail (device, system, version, client id) and opens it.
    static void Feedback();
    // False (with an error line) for a recipient that would break the address.
    static bool OpenEmail(const std::string& to, const std::string& subject, const std::string& content);

    static std::string Body(std::string_view model, std::string_view system, std::string_view version,
                            std::string_view clientId);
    // The address OpenEmail opens; none for a refused recipient.
    static std::optional<std::string> MailAddress(const std::string& to, const std::string& subject,
                                                  const std::string& content);
    // UTF-8 bytes with A-Z a-z 0-9 - . _ ~ kept and every other byte as %XX (upper-case hex).
    static std::string Encode(std::string_view text);
    // The inverse of Encode; none for a malformed escape.
    static std::optional<std::string> Decode(std::string_view text);
    static bool IsValidRecipient(std::string_view to);
};

// Registers the four windows for prefabs and scripts. Idempotent.
void RegisterSettingsWindowTypes();
