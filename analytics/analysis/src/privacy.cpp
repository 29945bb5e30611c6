/*
 * Records the player's privacy decision and runs the web panel on which it is made. OpenPrivacyWeb
 * loads or reuses the panel, styles it, opens the configured page and enters the panel. The
 * panel's agree and refuse events come back to PrivacyIsRefused, which stores the answer and then
 * sends an analytics event. One panel is kept at a time, until ReleasePrivacyWeb destroys it.
 */
#include "analytics/analysis/privacy.h"

#include "analytics/analysis/analysis.h"
#include "analytics/core/k.h"
#include "analytics/core/storage.h"
#include "analytics/core/web_util.h"
#include "kinet/console.h"
#include "kinet/player_prefs.h"
#include "kinet/prefab.h"

namespace Kordane::Analysis {
namespace {

Core::Model::PlayerPrefsProvider agreed() {
    Core::Model::PlayerPrefsProvider p(PrivacyModule::kAgreedKey);
    // A player who has not answered counts as having agreed, so IsPrivacyRefused is true only
    // after a stored refusal.
    p.DefaultBool = true;
    return p;
}

Core::Model::PlayerPrefsProvider agreedVersion() {
    Core::Model::PlayerPrefsProvider p(PrivacyModule::kAgreedVersionKey);
    p.DefaultFloat = 0.0f;
    return p;
}

}  // namespace

PrivacyModule::PrivacyModule() {
    auto analysis = Setting::AnalysisSetting::LoadSettings();
    // A missing section is replaced by default settings, so the other methods use setting_ without
    // a null test.
    setting_ = analysis->PrivacySetting ? analysis->PrivacySetting : std::make_shared<Setting::PrivacySetting>();
    logger_ = GS::LogUtils::Provide("PrivacyModule", analysis->LogLevel);
}

bool PrivacyModule::IsPrivacyRefused() { return !agreed().BoolData(); }

float PrivacyModule::PrivacyAgreedVersion() const { return agreedVersion().FloatData(); }

void PrivacyModule::PrivacyIsRefused(bool refused) {
    // The version is stored for a refusal too: it tells which version was answered, not which was
    // accepted.
    agreedVersion().SetFloatData(setting_->PrivacyVersion);
    agreed().SetBoolData(!refused);
    // A decision kept only in memory would be forgotten by a crash, and sensitive events
    // would flow again after a refusal.
    Kinet::PlayerPrefs::Save();
    const char* event = refused ? "privacy_decline" : "privacy_agree";
    if (auto analysis = K::Resolve<IAnalysis>()) {
        AnalysisExtension::SendEvent(*analysis, event, {});
    } else if (logger_) {
        logger_->Log(std::string("No analytics package: ") + event + " is not sent.", GS::LogLevel::Warn);
    }
}

}  // namespace Kordane::Analysis

namespace Kordane::Analysis {

IPrivacyWeb* PrivacyModule::LoadPrivacyWeb() {
    // A live panel is returned as it is. Running the steps below on it again would add second
    // listeners, and one click would record the decision twice.
    if (auto* live = panel_.Get()) return live;
    PrivacyWebPanel::RegisterType();
    Kinet::GameObject* instance = nullptr;
    try {
        instance = Kinet::Prefab::Load(PrivacyWebPanel::kLayout)->Instantiate();
    } catch (const std::exception& e) {
        Kinet::Debug::LogError(std::string("PrivacyModule: ") + e.what());
        return nullptr;
    }
    auto* panel = instance != nullptr ? instance->GetComponent<PrivacyWebPanel>() : nullptr;
    if (panel == nullptr) {
        Kinet::Debug::LogError("预制体 PrivacySetting.PrivacyWebPanel 上没有组件 <PrivacyWebPanel>");
        // Without its component the instance is of no use and nothing would keep track of it, so
        // it is destroyed here.
        if (instance != nullptr) Kinet::Object::Destroy(instance);
        return nullptr;
    }
    panel->Init(setting_);
    panel_ = Kinet::Ref<PrivacyWebPanel>(panel);
    // The panel can outlive the module, so its handlers hold the module weakly and do nothing once
    // it is gone.
    std::weak_ptr<PrivacyModule> self = weak_from_this();
    panel->OnRefuseEvent().Subscribe([self](IPrivacyWeb*) {
        if (auto module = self.lock()) module->PrivacyIsRefused(true);
    });
    panel->OnAgreeEvent().Subscribe([self](IPrivacyWeb*) {
        if (auto module = self.lock()) module->PrivacyIsRefused(false);
    });
    return panel;
}

IPrivacyWeb* PrivacyModule::OpenPrivacyWeb(PrivacyAgreementType page) {
    if (LoadPrivacyWeb() == nullptr) return nullptr;
    PrivacyWebPanel* panel = panel_.Get();
    panel->ChangeStyle(page);
    std::string address;
    switch (page) {
        case PrivacyAgreementType::PrivacyPolicy: address = setting_->PrivacyPolicyUrl; break;
        case PrivacyAgreementType::TermsOfService: address = setting_->TermsOfServiceUrl; break;
        default: throw std::invalid_argument("privacyAgreementType");
    }
    // The pages carry the player's decision: only a secure address is shown.
    if (!address.starts_with("https://")) {
        Kinet::Debug::LogError("PrivacyModule: refused a page that is not HTTPS: \"" +
                               Core::Utils::WebUtil::EncodeUrl(address) + "\"");
    } else {
        Core::Utils::WebUtil::OpenUrl(address, Core::Utils::WebUtil::OpenMode::Inner);
        if (Core::Utils::WebUtil::WebViewIsDisplaying()) {
            // The margin leaves the bottom strip to the button bar, so it matters only while a web
            // view is on screen.
            if (auto bottom = panel->BottomMargin()) Core::Utils::WebUtil::SetMargins(0, 0, 0, *bottom, true);
        }
    }
    // Entered even when the address was refused: the player then gets the panel and its buttons
    // without a page.
    panel->Enter();
    return panel;
}

void PrivacyModule::ReleasePrivacyWeb() {
    // With no live panel there is nothing to close or destroy, and only the reference is cleared.
    if (auto* panel = panel_.Get()) {
        Core::Utils::WebUtil::Close();
        Kinet::Object::Destroy(panel->gameObject());
    }
    panel_.Reset();
}

}  // namespace Kordane::Analysis
