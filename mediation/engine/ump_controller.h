#pragma once
// Consent gathering over the installed consent platform: one flow at a time, each
// step reported as a consent analytics event. Every platform answer is moved to the
// main thread before it is handled.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mediation/core/analytics_gate.h"
#include "mediation/core/consent.h"

namespace Vendrix::Extension::Ump {

using FormError = Core::Consent::FormError;
using FormErrorCallback = Core::Consent::FormErrorCallback;

class AnalysisParamsBuilder {
public:
    using Value = std::variant<std::monostate, double, std::int64_t, std::string, bool>;
    static AnalysisParamsBuilder Create() { return {}; }
    AnalysisParamsBuilder& ConsentStatus(std::int64_t v) { return AddParam("consent_status", v); }
    AnalysisParamsBuilder& Update(std::string v) { return AddParam("update", std::move(v)); }
    AnalysisParamsBuilder& TimeConsuming(std::int64_t v) { return AddParam("time_consuming", v); }
    AnalysisParamsBuilder& RetryCount(std::int64_t v) { return AddParam("retry_count", v); }
    AnalysisParamsBuilder& Error(std::optional<std::string> v);
    AnalysisParamsBuilder& LastConsent(std::int64_t v) { return AddParam("last_consent", v); }
    AnalysisParamsBuilder& AttStatus(bool v) { return AddParam("att_status", std::string(v ? "true" : "false")); }
    AnalysisParamsBuilder& TcfPurposeStatus(std::optional<std::string> v);
    AnalysisParamsBuilder& AddParam(const std::string& name, Value value);
    // Throws std::invalid_argument for a value that is not a double, integer or text.
    std::vector<Analytics::EventParameter> BuildParams() const;

private:
    std::vector<std::pair<std::string, Value>> _params;
};

class UmpController {
public:
    static bool CanRequestAds();
    static int ConsentStatus();
    static bool PrivacyOptionsRequired();
    static void GatherConsent(bool firstOpen, FormErrorCallback onComplete);
    static void ShowPrivacyOptionsForm(FormErrorCallback onComplete);
    static void ResetConsentInformation();
    // Tests: the process-wide flow state starts again.
    static void ResetForTests();

private:
    static bool InEditor();
    static void InnerGatherConsent();
    static void OnUpdateAnswer(std::optional<FormError> error, bool netAvailableAtRefresh);
    static void OnFormDismissed(std::optional<FormError> error, bool netAvailableAtRefresh);
    static void Complete(std::optional<FormError> error, bool netAvailableAtRefresh);
    static void UpdateConsentMode();
    static void Send(const std::string& name, const AnalysisParamsBuilder& builder);
    static std::int64_t TimeConsuming();
};

}  // namespace Vendrix::Extension::Ump
