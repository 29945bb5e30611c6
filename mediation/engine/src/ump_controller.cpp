/*
 * Gathers the user's consent, decides whether ads may be requested and sends an analytics event at
 * each stage. GatherConsent stores the caller's callback and starts a round: the platform updates
 * its consent data, a form is requested if ads are still not allowed, and Complete then either
 * hands back the result or waits for the network and starts another round. Progress lives in the
 * single g_flow, so platform answers pass through OnMainThread before touching it. A generation
 * number taken when the work was queued lets answers that outlive a reset be ignored.
 */
#include "mediation/engine/ump_controller.h"

#include <mutex>
#include <stdexcept>

#include "analytics/core/firebase_util.h"
#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/task.h"
#include "kinet/time.h"
#include "mediation/core/mediation.h"
#include "mediation/core/utils.h"

namespace Vendrix::Extension::Ump {

using Core::Utils::L;

AnalysisParamsBuilder& AnalysisParamsBuilder::Error(std::optional<std::string> v) {
    // An absent error is stored as monostate, which BuildParams skips, so the event carries no
    // "error" key at all. Storing it also overwrites an error set earlier on the same builder.
    return v ? AddParam("error", std::move(*v)) : AddParam("error", std::monostate{});
}

AnalysisParamsBuilder& AnalysisParamsBuilder::TcfPurposeStatus(std::optional<std::string> v) {
    return v ? AddParam("purpose_status", std::move(*v)) : AddParam("purpose_status", std::monostate{});
}

// Setting a name twice replaces the value in its original slot, so each key is sent at most once
// and the order stays that of first use.
AnalysisParamsBuilder& AnalysisParamsBuilder::AddParam(const std::string& name, Value value) {
    for (auto& [key, existing] : _params) {
        if (key == name) {
            existing = std::move(value);
            return *this;
        }
    }
    _params.emplace_back(name, std::move(value));
    return *this;
}

std::vector<Analytics::EventParameter> AnalysisParamsBuilder::BuildParams() const {
    std::vector<Analytics::EventParameter> out;
    for (const auto& [key, value] : _params) {
        if (std::holds_alternative<std::monostate>(value)) continue;
        // Doubles, 64-bit integers and strings are passed on; a bool ends in the throw. Flags
        // therefore have to be added as text, as OnUpdateAnswer does with "true" and "false".
        if (const auto* d = std::get_if<double>(&value)) out.emplace_back(key, *d);
        else if (const auto* i = std::get_if<std::int64_t>(&value)) out.emplace_back(key, *i);
        else if (const auto* s = std::get_if<std::string>(&value)) out.emplace_back(key, *s);
        else throw std::invalid_argument("错误类型的 value: k=" + key + ", v=" + (std::get<bool>(value) ? "True" : "False"));
    }
    return out;
}

namespace {
// Touched on the main thread only: every platform answer is moved there first.
struct FlowState {
    bool firstOpen = false;
    // Makes "UMP_status_app_open" go out once per flow state, however many rounds the network wait
    // causes.
    bool firstUpdate = true;
    // Raised after the update event is sent, so the first answer reports 0 and the next one 1.
    std::int32_t updateInfoRetryCount = 0;
    std::int32_t showFormRetryCount = 0;
    bool showing = false;
    bool consentObtained = false;
    int statusBeforeForm = 0;
    // Doubles as the marker of a gather in progress: it is non-empty from GatherConsent until
    // Complete takes it out.
    FormErrorCallback onComplete;
    // Bumped on reset, so answers to an earlier process's flow are dropped.
    std::uint64_t generation = 0;
};
FlowState g_flow;

std::shared_ptr<Core::Consent::IConsentPlatform> Platform() { return Core::Consent::ConsentPlatform(); }

// Answers arrive on the platform's thread; they are handled on the main thread.
FormErrorCallback OnMainThread(std::function<void(std::optional<FormError>)> handler) {
    // The generation is read when the handler is wrapped, so this must be called on the main
    // thread. The returned callback may run on another thread because it uses only its captured
    // copies until the work is back on the main thread.
    const auto generation = g_flow.generation;
    return [handler = std::move(handler), generation](std::optional<FormError> error) {
        Core::MediationBehavior::RunOnKinetMainThread([handler, error, generation] {
            if (generation == g_flow.generation) handler(error);
        });
    };
}

Kinet::Task<void> WaitForNetworkThenRefresh(std::uint64_t generation, std::function<void()> refresh) {
    while (!Core::Utils::NetworkUtils::NetAvailable()) {
        auto second = Kinet::Delay(1000);
        co_await second;
    }
    // A reset during the wait changes the generation, and the old wait then ends without starting
    // a round in the new state.
    if (generation == g_flow.generation) refresh();
}

}  // namespace

bool UmpController::InEditor() {
    switch (Kinet::Application::platform()) {
        case Kinet::RuntimePlatform::OSXEditor:
        case Kinet::RuntimePlatform::WindowsEditor:
        case Kinet::RuntimePlatform::LinuxEditor: return true;
        default: return false;
    }
}

bool UmpController::CanRequestAds() {
    if (InEditor()) return true;
    auto platform = Platform();
    return platform && platform->CanRequestAds();
}

int UmpController::ConsentStatus() {
    if (InEditor()) return 3;
    auto platform = Platform();
    return platform ? platform->ConsentStatus() : 0;
}

bool UmpController::PrivacyOptionsRequired() {
    if (InEditor()) return true;
    auto platform = Platform();
    return platform && platform->PrivacyOptionsRequirementStatus() == 2;
}

// Whole seconds since the application started, not the length of the consent flow; the cast drops
// the fraction, so 12.9 is reported as 12.
std::int64_t UmpController::TimeConsuming() {
    return static_cast<std::int64_t>(Kinet::Time::realtimeSinceStartupAsDouble());
}

void UmpController::Send(const std::string& name, const AnalysisParamsBuilder& builder) {
    Analytics::AnalysisModule::SendEvent(name, builder.BuildParams());
}

void UmpController::GatherConsent(bool firstOpen, FormErrorCallback onComplete) {
    Terravel::GameServices::KinetSyncContext::CheckKinetContext();
    L::I("Gathering consent.");
    if (InEditor()) {
        if (onComplete) onComplete(std::nullopt);
        return;
    }
    g_flow.firstOpen = firstOpen;
    if (g_flow.onComplete) return;
    // An empty callback is replaced by one that does nothing, because an empty member would read
    // as no gather in progress.
    g_flow.onComplete = onComplete ? std::move(onComplete) : FormErrorCallback([](std::optional<FormError>) {});
    InnerGatherConsent();
}

void UmpController::InnerGatherConsent() {
    auto platform = Platform();
    const bool netAvailable = Core::Utils::NetworkUtils::NetAvailable();
    if (!platform) {
        // No consent platform: ads can never be allowed, so the flow ends here.
        L::E("No consent platform installed");
        Complete(std::nullopt, netAvailable);
        return;
    }
    // The network state from the start of the round travels with the answer, so Complete can tell
    // whether the update had a connection to work with.
    platform->Update(OnMainThread([netAvailable](std::optional<FormError> error) { OnUpdateAnswer(error, netAvailable); }));
    if (g_flow.firstUpdate) {
        g_flow.firstUpdate = false;
        Send("UMP_status_app_open",
             AnalysisParamsBuilder::Create().LastConsent(g_flow.firstOpen ? -1 : platform->ConsentStatus()));
    }
    // Consent kept from an earlier session can finish the flow without waiting for the update. The
    // later answer then reaches Complete again, where the callback is already gone and is not
    // called twice.
    if (platform->CanRequestAds()) Complete(std::nullopt, netAvailable);
}

void UmpController::OnUpdateAnswer(std::optional<FormError> error, bool netAvailableAtRefresh) {
    std::string line = "ConsentInformation.Update Callback => ";
    if (error) line += "{ ErrorCode : " + std::to_string(error->ErrorCode) + ", Message : " + error->Message + " }";
    L::I(line);
    Send("UMP_status_update", AnalysisParamsBuilder::Create()
                                  .ConsentStatus(ConsentStatus())
                                  .Update(error ? "false" : "true")
                                  .TimeConsuming(TimeConsuming())
                                  .RetryCount(g_flow.updateInfoRetryCount)
                                  .Error(error ? std::optional<std::string>(error->Message) : std::nullopt));
    ++g_flow.updateInfoRetryCount;
    if (CanRequestAds()) {
        Complete(std::nullopt, netAvailableAtRefresh);
        return;
    }
    // One form at a time: an update answered while a form is pending sends its event but requests
    // no second form.
    if (g_flow.showing) return;
    auto platform = Platform();
    if (!platform) return;
    g_flow.showing = true;
    g_flow.statusBeforeForm = ConsentStatus();
    Send("UMP_show_dialog", AnalysisParamsBuilder::Create()
                                .ConsentStatus(g_flow.statusBeforeForm)
                                .RetryCount(g_flow.showFormRetryCount)
                                .TimeConsuming(TimeConsuming()));
    platform->LoadAndShowConsentFormIfRequired(
        OnMainThread([netAvailableAtRefresh](std::optional<FormError> e) { OnFormDismissed(e, netAvailableAtRefresh); }));
}

void UmpController::OnFormDismissed(std::optional<FormError> error, bool netAvailableAtRefresh) {
    g_flow.showing = false;
    // The result event is sent only when the status went from 2 before the form to 3 after it; a
    // form that leaves the status at 2 sends none.
    if (g_flow.statusBeforeForm == 2 && ConsentStatus() == 3) {
        Send("UMP_dialog_result", AnalysisParamsBuilder::Create()
                                      .ConsentStatus(3)
                                      .RetryCount(g_flow.showFormRetryCount)
                                      .TimeConsuming(TimeConsuming()));
    }
    ++g_flow.showFormRetryCount;
    Complete(error, netAvailableAtRefresh);
}

void UmpController::Complete(std::optional<FormError> error, bool netAvailableAtRefresh) {
    const bool canRequestAds = CanRequestAds();
    // Without permission for ads, the flow ends only if the network was there both when the round
    // began and now. If it was missing at the start and has since returned, the update may have
    // failed for that reason, so a new round runs.
    if (canRequestAds || (netAvailableAtRefresh && Core::Utils::NetworkUtils::NetAvailable())) {
        if (canRequestAds && !g_flow.consentObtained) {
            g_flow.consentObtained = true;
            Send("UMP_SDK_init", AnalysisParamsBuilder::Create().ConsentStatus(ConsentStatus()).TimeConsuming(TimeConsuming()));
        }
        UpdateConsentMode();
        // The callback is moved out and the member cleared before the call, so the callback itself
        // may start a new gather.
        auto callback = std::move(g_flow.onComplete);
        g_flow.onComplete = nullptr;
        if (callback) callback(error);
        return;
    }
    L::I("Wait until net available");
    WaitForNetworkThenRefresh(g_flow.generation, [] { InnerGatherConsent(); });
}

// The consent mode reaches Firebase once its readiness gate has started; nothing waits on it.
void UmpController::UpdateConsentMode() { Kordane::Core::Utils::FirebaseUtil::Instance().Initialize(); }

void UmpController::ShowPrivacyOptionsForm(FormErrorCallback onComplete) {
    L::I("Showing privacy options form.");
    if (InEditor()) return;
    auto platform = Platform();
    if (!platform) return;
    platform->ShowPrivacyOptionsForm(OnMainThread([onComplete](std::optional<FormError> error) {
        UpdateConsentMode();
        if (onComplete) onComplete(error);
    }));
}

void UmpController::ResetConsentInformation() {
    if (InEditor()) return;
    if (auto platform = Platform()) platform->Reset();
}

void UmpController::ResetForTests() {
    // The next generation is worked out before the state is replaced, since a fresh FlowState
    // starts at 0. Going from 4 to 5 makes handlers that captured 4 fail their comparison.
    const auto generation = g_flow.generation + 1;
    g_flow = FlowState{};
    g_flow.generation = generation;
}

}  // namespace Vendrix::Extension::Ump
