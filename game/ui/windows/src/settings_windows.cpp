/*
 * Backs the settings window, the about window and the feedback mail. The settings handlers write a
 * choice through the audio or vibration manager, then read it back to decide which button of a
 * pair is shown. The about window hides the banner ad, opens a privacy page through a replaceable
 * hook and brings the banner back when that page raises its close, refuse or agree event. Those
 * subscriptions have to be dropped before the page is released, which fixes the order inside
 * OnClose. The feedback path gathers device data into a text body, percent-encodes it into one
 * mailto address and hands that to the platform.
 */
#include "game/ui/windows/settings_windows.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "analytics/analysis/android_bridge.h"
#include "analytics/analysis/privacy.h"
#include "analytics/core/k.h"
#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/vibration_manager.h"
#include "game/ui/core/ui_manager.h"
#include "kinet/application.h"
#include "kinet/layout.h"
#include "kinet/serialized.h"
#include "kinet/uri.h"

namespace {

// A reference that yields no object is skipped, so a button absent from the layout does not stop
// the rest of a refresh.
void SetShown(const Kinet::Ref<Kinet::GameObject>& object, bool shown) {
    if (Kinet::GameObject* o = object.Get()) o->SetActive(shown);
}

constexpr const char* kFrom = "home";

// The result may be empty, so both hooks below test it before use.
std::shared_ptr<Kordane::Analysis::IPrivacy> PrivacyPackage() { return Kordane::K::Resolve<Kordane::Analysis::IPrivacy>(); }

}  // namespace

// ---- settings ----

bool UISettings::SoundEnabled() {
    // The live manager's state wins and the stored setting stands in when there is no manager.
    // SetSound picks its target in the same order, so a write is read back from the same place.
    if (AudioManager* audio = AudioManager::Instance()) return audio->IsEnabled();
    return DataManager::Instance().SettingData().SoundEnabled;
}

bool UISettings::VibrationEnabled() { return VibrationManager::Instance().IsEnabled(); }

void UISettings::OnVisible() {
    const bool required = AdManager::Instance().Mediation().UmpPrivacyOptionsRequired();
    SetShown(UmpButton, required);
    NuvixDebug::Log(std::string("UISettings: UMP required: ") + (required ? "True" : "False"));
    RefreshSound();
    RefreshVibrate();
    // Runs after the buttons have been switched on or off, since the layout depends on which
    // children are active; rebuilt earlier, it would be laid out for the previous set.
    if (Kinet::RectTransform* panel = ButtonPanel.Get()) Kinet::LayoutRebuilder::ForceRebuildLayoutImmediate(panel);
}

// Takes no argument and reads the state again, so the setting must be written before this is
// called. One button of the pair is shown and the other hidden.
void UISettings::RefreshSound() {
    const bool on = SoundEnabled();
    SetShown(SoundEnableButton, on);
    SetShown(SoundDisableButton, !on);
}

void UISettings::RefreshVibrate() {
    const bool on = VibrationEnabled();
    SetShown(VibrateEnableButton, on);
    SetShown(VibrateDisableButton, !on);
}

namespace {
void SetSound(bool on) {
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->EnableAudio(on);
    } else {
        DataManager::Instance().SettingData().EnableSound(on);
    }
}
}  // namespace

// The handler names follow the state being left, not the action: this one turns sound off, and
// ClickDisableSoundButton turns it on. The report carries the new state. The vibration pair works
// the same way.
void UISettings::ClickSoundButton() {
    SetSound(false);
    RefreshSound();
    BiReport::Instance().ReportSettingSound(kFrom, "off");
}

void UISettings::ClickDisableSoundButton() {
    SetSound(true);
    RefreshSound();
    BiReport::Instance().ReportSettingSound(kFrom, "on");
}

void UISettings::ClickVibrateButton() {
    VibrationManager::Instance().EnableVibration(false);
    RefreshVibrate();
    BiReport::Instance().ReportSettingVibration(kFrom, "off");
}

void UISettings::ClickDisableVibrateButton() {
    VibrationManager::Instance().EnableVibration(true);
    RefreshVibrate();
    BiReport::Instance().ReportSettingVibration(kFrom, "on");
}

void UISettings::ClickUmpButton() { AdManager::Instance().Mediation().ShowUmpPrivacyOptionsForm(); }

void UISettings::ClickContactButton() { FeedbackUtils::Feedback(); }

void UISettings::ClickAboutButton() {
    if (UIManager* manager = UIManager::Instance())
        if (UIAbout* about = manager->OpenWindow<UIAbout>()) about->Show();
}

// ---- about ----

std::function<UIAbout::IPrivacyWeb*(Kordane::Analysis::PrivacyAgreementType)>& UIAbout::OpenPage() {
    // Returned by reference, so assigning to the result replaces how pages are opened. The default
    // looks the privacy package up on each call instead of keeping it.
    static std::function<IPrivacyWeb*(Kordane::Analysis::PrivacyAgreementType)> open =
        [](Kordane::Analysis::PrivacyAgreementType page) -> IPrivacyWeb* {
        auto privacy = PrivacyPackage();
        if (!privacy) {
            NuvixDebug::LogWarning("UIAbout: no privacy package to open the page");
            return nullptr;
        }
        // A failure while opening becomes a log entry and a null page, which AddEvent ignores, so
        // the exception does not travel up into the click handler.
        try {
            return privacy->OpenPrivacyWeb(page);
        } catch (const std::exception& e) {
            NuvixDebug::LogError(std::string("UIAbout: ") + e.what());
            return nullptr;
        }
    };
    return open;
}

std::function<void()>& UIAbout::ReleasePage() {
    static std::function<void()> release = [] {
        if (auto privacy = PrivacyPackage()) privacy->ReleasePrivacyWeb();
    };
    return release;
}

void UIAbout::Start() {
    if (Kinet::Text* text = VersionText.Get()) text->SetText(Kinet::Application::version());
}

void UIAbout::ClickServiceButton() {
    AdManager::Instance().HideBannerAd();
    BiReport::Instance().ReportTosClick(BiReport::tos_click_setting);
    AddEvent(OpenPage()(Kordane::Analysis::PrivacyAgreementType::TermsOfService));
}

void UIAbout::ClickPrivacyButton() {
    AdManager::Instance().HideBannerAd();
    BiReport::Instance().ReportPrivacyPolicyClick(BiReport::privacy_policy_click_setting);
    AddEvent(OpenPage()(Kordane::Analysis::PrivacyAgreementType::PrivacyPolicy));
}

// Watches one page at a time. While a page is held a further one is ignored, because overwriting
// the three tokens would leave the first page's handlers with no way to be unsubscribed.
void UIAbout::AddEvent(IPrivacyWeb* web) {
    if (web == nullptr || _privacyWeb != nullptr) return;
    _privacyWeb = web;
    // A page may or may not be an engine component. If it is, the reference can later tell whether
    // it has been destroyed; if not, the cast gives null.
    auto* object = dynamic_cast<Kinet::Component*>(web);
    _privacyWebObject = Kinet::Ref<Kinet::Component>(object);
    // Kept apart from the reference because an empty reference is ambiguous later: it could mean a
    // destroyed component or a page that never was one.
    _privacyWebIsObject = object != nullptr;
    // Captures nothing, so the handler does not depend on this window still existing when the page
    // raises its event.
    auto showBanner = [](IPrivacyWeb*) { AdManager::Instance().ShowBannerAd(); };
    _closeToken = web->OnCloseEvent().Subscribe(showBanner);
    _refuseToken = web->OnRefuseEvent().Subscribe(showBanner);
    _agreeToken = web->OnAgreeEvent().Subscribe(showBanner);
}

void UIAbout::RemoveEvents() {
    IPrivacyWeb* web = _privacyWeb;
    _privacyWeb = nullptr;
    // A page panel destroyed elsewhere took its handlers with it (and is not touched).
    const bool alive = web != nullptr && (!_privacyWebIsObject || _privacyWebObject.Get() != nullptr);
    // A component page counts as alive while its reference resolves; any other page counts as
    // alive whenever a pointer was stored.
    if (alive) {
        web->OnCloseEvent().Unsubscribe(_closeToken);
        web->OnRefuseEvent().Unsubscribe(_refuseToken);
        web->OnAgreeEvent().Unsubscribe(_agreeToken);
    }
    // Back to the unwatched state, so AddEvent accepts a new page and a second RemoveEvents finds
    // nothing to do.
    _privacyWebObject = {};
    _privacyWebIsObject = false;
    _closeToken = _refuseToken = _agreeToken = 0;
}

void UIAbout::OnClose() {
    // The handlers would outlive the window otherwise; remove them before the page goes.
    RemoveEvents();
    // Called whether or not a page was opened. The test is for a hook that has been assigned an
    // empty function, which would throw when called.
    if (ReleasePage()) ReleasePage()();
}

// ---- feedback mail ----

std::string& FeedbackUtils::Recipient() {
    static std::string recipient = "support@zorrin.game";
    return recipient;
}

namespace {
constexpr const char* kCrLf = "\r\n";
// Seventeen em dashes of three UTF-8 bytes each make 51 bytes, which grow to 153 characters once
// MailAddress percent-encodes them.
std::string Rule() {
    std::string rule;
    for (int i = 0; i < 17; ++i) rule += "\xE2\x80\x94";
    return rule;
}
}  // namespace

// Returns plain, unencoded text; MailAddress does the encoding. Encoding here as well would make
// the percent signs show up in the mail.
std::string FeedbackUtils::Body(std::string_view model, std::string_view system, std::string_view version,
                                std::string_view clientId) {
    std::string body = "*** Write your Feedback below ***";
    for (int i = 0; i < 5; ++i) body += kCrLf;
    body += Rule() + kCrLf;
    body += "*** DO NOT DELETE THIS SECTION! ***";
    // One operand has to be a std::string, because two C string pointers cannot be added.
    body += std::string(kCrLf) + kCrLf;
    body += "Your Device  : " + std::string(model) + " " + kCrLf;
    body += "Your System  : " + std::string(system) + kCrLf;
    body += "Your Version : " + std::string(version) + kCrLf;
    body += "User Id      : " + std::string(clientId) + kCrLf;
    body += Rule() + kCrLf;
    return body;
}

std::string FeedbackUtils::Encode(std::string_view text) {
    // Keeps A-Z a-z 0-9 - . _ ~ and percent-encodes every other byte.
    return Kinet::Uri::Encode(text);
}

// Reverses Encode and returns nullopt on a malformed escape. For "%2F" the digits give 2 and 15,
// so 2 * 16 + 15 = 47, the slash. A plus sign is kept as it is, not turned into a space.
std::optional<std::string> FeedbackUtils::Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2 and fails, while "%41" has size 3
        // and passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = value(text[i + 1]);
        const int lo = value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step moves past the percent sign.
        i += 2;
    }
    return out;
}

// The recipient goes into the address without encoding, so characters that would start a query, a
// fragment or an escape, or break the line, are refused. It checks delimiters only, not the form
// of a mail address.
bool FeedbackUtils::IsValidRecipient(std::string_view to) {
    if (to.empty()) return false;
    for (const char c : to) {
        if (c == '?' || c == '&' || c == '#' || c == '%' || c == ' ' || c == '\r' || c == '\n') return false;
    }
    return true;
}

std::optional<std::string> FeedbackUtils::MailAddress(const std::string& to, const std::string& subject,
                                                      const std::string& content) {
    if (!IsValidRecipient(to)) return std::nullopt;
    // Encoding keeps the fields apart: a subject "A & B" becomes "A%20%26%20B", so its ampersand
    // cannot begin another parameter.
    return "mailto:" + to + "?subject=" + Encode(subject) + "&body=" + Encode(content);
}

bool FeedbackUtils::OpenEmail(const std::string& to, const std::string& subject, const std::string& content) {
    const auto address = MailAddress(to, subject, content);
    if (!address) {
        NuvixDebug::LogError("FeedbackUtils: the support address is not usable in a mail address");
        return false;
    }
    // Encoded, the address is one line and its parts cannot spill into each other.
    NuvixDebug::Log("mail " + *address);
    return Kinet::Application::OpenUrl(*address);
}

// Without a client id the mail is still opened, with the User Id line left blank.
void FeedbackUtils::Feedback() {
    const auto clientId = Kordane::Analysis::Utils::ApplicationExtension::GetClientId();
    const std::string body = Body(Kinet::Application::deviceModel(), Kinet::Application::operatingSystem(),
                                  Kinet::Application::version(), clientId.value_or(""));
    OpenEmail(Recipient(), kSubject, body);
}

// The work sits in the initializer of a static, so repeated calls register nothing twice.
void RegisterSettingsWindowTypes() {
    static const bool once = [] {
        using namespace Kinet;
        Serialized<UISettings>()
            .Base<UIWindow>()
            .Field("SoundEnableButton", &UISettings::SoundEnableButton)
            .Field("SoundDisableButton", &UISettings::SoundDisableButton)
            .Field("VibrateEnableButton", &UISettings::VibrateEnableButton)
            .Field("VibrateDisableButton", &UISettings::VibrateDisableButton)
            .Field("UmpButton", &UISettings::UmpButton)
            .Field("ButtonPanel", &UISettings::ButtonPanel);
        // The names are plain strings, so renaming a C++ member does not change them. Close is
        // inherited; the cast turns it into a member pointer of the derived window's type.
        Methods<UISettings>()
            .Add("ClickSoundButton", &UISettings::ClickSoundButton)
            .Add("ClickDisableSoundButton", &UISettings::ClickDisableSoundButton)
            .Add("ClickVibrateButton", &UISettings::ClickVibrateButton)
            .Add("ClickDisableVibrateButton", &UISettings::ClickDisableVibrateButton)
            .Add("ClickUmpButton", &UISettings::ClickUmpButton)
            .Add("ClickContactButton", &UISettings::ClickContactButton)
            .Add("ClickAboutButton", &UISettings::ClickAboutButton)
            .Add("Close", static_cast<void (UISettings::*)()>(&UIWindow::Close));
        Serialized<UIAbout>().Base<UIWindow>().Field("VersionText", &UIAbout::VersionText);
        Methods<UIAbout>()
            .Add("ClickServiceButton", &UIAbout::ClickServiceButton)
            .Add("ClickPrivacyButton", &UIAbout::ClickPrivacyButton)
            .Add("Close", static_cast<void (UIAbout::*)()>(&UIWindow::Close));
        Serialized<UIVersionUpdate>().Base<UIWindow>();
        Methods<UIVersionUpdate>().Add("CloseWindow", &UIVersionUpdate::CloseWindow);
        UIManager::RegisterWindowClass<UISettings>();
        UIManager::RegisterWindowClass<UIAbout>();
        UIManager::RegisterWindowClass<UIVersionUpdate>();
        return true;
    }();
    (void)once;
}
