#include "analytics/analysis/privacy.h"

#include "analytics/analysis/analysis.h"
#include "analytics/core/k.h"
#include "analytics/core/storage.h"
#include "kinet/player_prefs.h"

namespace Kordane::Analysis {
namespace {

Core::Model::PlayerPrefsProvider agreed() {
    Core::Model::PlayerPrefsProvider p(PrivacyModule::kAgreedKey);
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
    setting_ = analysis->PrivacySetting ? analysis->PrivacySetting : std::make_shared<Setting::PrivacySetting>();
    logger_ = GS::LogUtils::Provide("PrivacyModule", analysis->LogLevel);
}

bool PrivacyModule::IsPrivacyRefused() { return !agreed().BoolData(); }

float PrivacyModule::PrivacyAgreedVersion() const { return agreedVersion().FloatData(); }

void PrivacyModule::PrivacyIsRefused(bool refused) {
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
