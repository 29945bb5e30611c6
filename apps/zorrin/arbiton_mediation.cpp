/*
 * Connects the game's ad interface to the Arbiton facade and its banner, interstitial and reward
 * loaders. Installation happens once, on the first call that needs it, from a scenario file: a
 * simulated plugin or the editor's drawn ads first, then consent, then the engine. Loaders are
 * created separately, and a call that finds no loader does nothing or reports a failure at once. A
 * script verb chooses the outcome of the next show, even before the plugin exists. A revenue
 * source of its own passes the facade's paid impressions to the user-value reporter.
 */
#include "arbiton_mediation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "analytics/uservalue/reporter.h"
#include "kinet/application.h"
#include "kinet/script.h"
#include "kinet/trace.h"
#include "mediation/clients/editor_ad_views.h"
#include "mediation/core/consent.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/consent_adapter.h"
#include "mediation/engine/loaders.h"
#include "mediation/engine/startup.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"

namespace Zorrin {

using Vendrix::Api::Arbiton;
using Vendrix::Api::Loader::BannerLoader;
using Vendrix::Api::Loader::InterstitialLoader;
using Vendrix::Api::Loader::RewardLoader;
using Zorrin::MediationSim::ShowSpec;
using Zorrin::MediationSim::SimConsent;
using Zorrin::MediationSim::SimPlugin;

namespace {

// The plugin the script verb reaches (none in the editor or before the start).
std::weak_ptr<SimPlugin>& CurrentPlugin() {
    // Weak, so the script verb does not keep the plugin alive; ArbitonMediation's state is its
    // owner in this code.
    static std::weak_ptr<SimPlugin> plugin;
    return plugin;
}

// An outcome the script set before the plugin was installed; it reaches the plugin at install.
std::optional<ShowSpec>& PendingShow() {
    static std::optional<ShowSpec> show;
    return show;
}

// In micros, millionths of a currency unit: 10000 is 0.01.
constexpr std::int64_t kScriptedPaidMicros = 10000;

// Turns a script word into a show outcome. An unknown word gives no value, which the verb's check
// relies on to reject it.
std::optional<ShowSpec> ShowFor(const std::string& outcome) {
    ShowSpec show;
    // The times put the impression at 0.5 and the close at 2.0. A reward, where there is one,
    // comes at 1.5 and so before the close.
    show.impression = 0.5;
    show.close = 2.0;
    // A scripted ad that is seen pays, as a real one does: in test mode the library shows test
    // units the scenario cannot name, so the value is the script's own.
    show.paidMicros = kScriptedPaidMicros;
    if (outcome == "shown" || outcome == "rewarded") {
        show.reward = 1.5;
    } else if (outcome == "skipped") {
        // closed before the reward
    } else if (outcome == "fail") {
        show.answer = "fail";
    } else if (outcome == "none") {
        show.answer = "never";
    } else {
        return std::nullopt;
    }
    return show;
}

// The facade's revenue event in the reporter's terms. The reporter has one subscriber for the
// run; each is added to the facade's list for the process.
class FacadeRevenueSource final : public Kordane::Extension::UserValueEvent::IAdRevenueSource {
public:
    // Adds a handler to the facade's event and offers no way to remove it, so whatever the handler
    // captures must stay valid as long as the event can fire. An empty handler is ignored.
    void AddOnAdRevenuePaid(std::function<void(const Kordane::Extension::UserValueEvent::AdInfo&)> handler) override {
        if (!handler) return;
        Arbiton::Instance().OnAdRevenuePaidEvent.Add([handler = std::move(handler)](const Vendrix::Api::Model::AdInfo& ad) {
            Kordane::Extension::UserValueEvent::AdInfo info;
            // The enum's number crosses over unchanged, so both sides must number the formats
            // alike.
            info.AdFormat = static_cast<std::int32_t>(ad.Format);
            info.Platform = static_cast<std::int32_t>(ad.Platform_);
            info.UnitId = ad.UnitId;
            // The facade may report an impression without a value. The amount and currency then
            // keep the defaults of AdInfo.
            if (ad.Value) {
                info.AdValue.Value = ad.Value->Value;
                info.AdValue.CurrencyCode = ad.Value->CurrencyCode;
            }
            info.PlacementName = ad.PlacementName;
            info.NetworkId = ad.NetworkId;
            info.NetworkName = ad.NetworkName;
            handler(info);
        });
    }
};

}  // namespace

struct ArbitonMediation::State {
    std::string scenarioPath;
    bool installed = false;
    bool started = false;
    std::shared_ptr<SimPlugin> sim;
    std::shared_ptr<SimConsent> consent;
    std::shared_ptr<BannerLoader> banner;
    std::shared_ptr<InterstitialLoader> interstitial;
    std::shared_ptr<RewardLoader> reward;
    // Holds the token of the latest rewarded show; the next TriggerWithProgress replaces it.
    std::shared_ptr<Vendrix::Api::Loader::Utils::ICancelToken> progressToken;
    // Until a loader exists its per-show parameters land here.
    LocalExtraParams spare;
};

ArbitonMediation::ArbitonMediation(std::string scenarioPath) : state_(std::make_shared<State>()) {
    state_->scenarioPath = std::move(scenarioPath);
}

ArbitonMediation::~ArbitonMediation() {
    // The plugin is missing in the editor and both are missing if nothing was installed, so each
    // is checked by itself.
    if (state_->sim) state_->sim->Uninstall();
    if (state_->consent) state_->consent->Uninstall();
}

// Loads the scenario and drops the result, so any complaint Load has comes out here without
// installing anything.
void ArbitonMediation::CheckScenario() const { MediationSim::Scenario::Load(state_->scenarioPath); }

void ArbitonMediation::RegisterScriptCommands() {
    // Commands are registered for the process, so a second call must leave the first registration
    // alone.
    if (Kinet::Script::HasCommand("ad")) return;
    Kinet::ScriptCommand ad;
    ad.usage = "shown|rewarded|skipped|fail|none";
    ad.minArgs = ad.maxArgs = 1;
    // Unknown words are turned away here, so run can pass on the result of ShowFor without looking
    // at it again.
    ad.check = [](const Kinet::ScriptArgs& args) {
        if (!ShowFor(args.Text(0)))
            throw Kinet::ScriptError("ad: \"" + args.Text(0) + "\" is not shown, rewarded, skipped, fail or none");
    };
    ad.run = [](const Kinet::ScriptArgs& args) {
        if (auto plugin = CurrentPlugin().lock()) {
            plugin->SetNextShow(ShowFor(args.Text(0)));
        } else {
            // No plugin yet: the outcome waits for EnsureInstalled, and a second word before then
            // replaces the first.
            PendingShow() = ShowFor(args.Text(0));
        }
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("ad", std::move(ad));
}

void ArbitonMediation::InstallRevenueSource() {
    Kordane::Extension::UserValueEvent::SetAdRevenueSource(std::make_shared<FacadeRevenueSource>());
}

// Installs everything once. The order matters: the consent callback needs the plugin, and the
// consent platform is set before the engine is installed.
void ArbitonMediation::EnsureInstalled() {
    auto state = state_;
    if (state->installed) return;
    // Set before the work starts, so a call that comes back in during installation returns at
    // once.
    state->installed = true;
    const auto scenario = MediationSim::Scenario::Load(state->scenarioPath);
    if (!Kinet::Application::isEditor()) {
        state->sim = SimPlugin::Install(scenario, Kinet::Application::PersistentDataPath());
        CurrentPlugin() = state->sim;
        // The exchange empties the pending slot, so the outcome is handed over a single time.
        if (PendingShow()) state->sim->SetNextShow(std::exchange(PendingShow(), std::nullopt));
    } else {
        // The editor's test ads are drawn pages the player answers with their buttons.
        Vendrix::Core::Styles::Editor::EditorAdViews::Enable(true);
    }
    const auto spec = scenario.consent.is_null() ? MediationSim::ConsentSpec{} : MediationSim::ConsentSpec::Parse(scenario.consent);
    // Weak, so the consent callback does not keep the plugin alive. In the editor the pointer is
    // empty and preference writes are dropped.
    std::weak_ptr<SimPlugin> plugin = state->sim;
    state->consent = SimConsent::Install(spec, [plugin](const std::string& key, const std::string& value) {
        if (auto sim = plugin.lock()) sim->SetPreference(key, value);
    });
    Vendrix::Core::Consent::SetConsentPlatform(
        std::make_shared<Vendrix::Core::Engine::ConsentPlatformAdapter<SimConsent>>(state->consent));
    Vendrix::Core::Engine::Install();
}

// Starts the facade once. A later call returns without running its onStarted, so only the first
// caller's callback is ever used.
void ArbitonMediation::InitializeAsync(std::function<void()> onStarted) {
    EnsureInstalled();
    if (state_->started) return;
    state_->started = true;
    // Shared with the callback so that the trace line is written once even if the facade calls
    // back several times. onStarted itself runs on each of those calls.
    auto reported = std::make_shared<bool>(false);
    Arbiton::Instance().InitializeAsync([reported, onStarted = std::move(onStarted)] {
        if (!*reported) {
            *reported = true;
            auto& mediation = Vendrix::Core::Mediation::Instance();
            // Indexed by the number of the state, so the names must stay in the order of the enum
            // and cover each of its values.
            static const char* const kStates[] = {"Uninitialize", "Initializing", "Initialized", "InitializeFailed"};
            std::string networks;
            // Lists the supported ones separated by commas: with 50001 and 50027 supported the
            // line ends in "networks=50001,50027".
            for (int id : {50001, 50002, 50025, 50027, 50030}) {
                if (mediation.IsPlatformSupported(static_cast<Vendrix::Api::Model::Platform>(id))) {
                    networks += (networks.empty() ? "" : ",") + std::to_string(id);
                }
            }
            Kinet::Trace::Line("mediation", std::string("state=") + kStates[static_cast<int>(mediation.State())] +
                                                " networks=" + networks);
        }
        if (onStarted) onStarted();
    });
}

bool ArbitonMediation::TestMode() const {
    // The answer depends on the installed scenario, so even this const query may have to install
    // first.
    const_cast<ArbitonMediation*>(this)->EnsureInstalled();
    return Arbiton::Instance().TestMode();
}
void ArbitonMediation::SetDebugMode(bool on) {
    EnsureInstalled();
    Arbiton::Instance().SetDebugMode(on);
}

// Creating a loader again replaces the earlier one. These calls do not go through EnsureInstalled,
// and parameters already written to the spare set stay there.
void ArbitonMediation::CreateBannerLoader(const std::string& placementId, AdPosition position) {
    state_->banner = BannerLoader::Create(placementId, position);
}
void ArbitonMediation::CreateInterstitialLoader(const std::string& placementId, bool autoLoad) {
    state_->interstitial = InterstitialLoader::Create(placementId, autoLoad);
}
void ArbitonMediation::CreateRewardLoader(const std::string& placementId, bool autoLoad) {
    state_->reward = RewardLoader::Create(placementId, autoLoad);
}

void ArbitonMediation::LoadBanner(const std::string& scene) {
    if (state_->banner) state_->banner->Load(scene);
}
void ArbitonMediation::LoadInterstitial(const std::string& scene) {
    if (state_->interstitial) state_->interstitial->Load(scene);
}
void ArbitonMediation::LoadReward(const std::string& scene) {
    if (state_->reward) state_->reward->Load(scene);
}

// Returns a reference the caller writes into. Fetch it again after creating a loader, since it
// then refers to the loader's own set and no longer to the spare one. All three formats share that
// spare set.
IAdMediation::LocalExtraParams& ArbitonMediation::BannerExtraParams() {
    return state_->banner ? *state_->banner->LocalExtraParams : state_->spare;
}
IAdMediation::LocalExtraParams& ArbitonMediation::InterstitialExtraParams() {
    return state_->interstitial ? *state_->interstitial->LocalExtraParams : state_->spare;
}
IAdMediation::LocalExtraParams& ArbitonMediation::RewardExtraParams() {
    return state_->reward ? *state_->reward->LocalExtraParams : state_->spare;
}

void ArbitonMediation::ShowBanner(const std::string& scene) {
    if (state_->banner) state_->banner->ShowBanner(scene);
}
void ArbitonMediation::HideBanner() {
    if (state_->banner) state_->banner->HideBanner();
}

void ArbitonMediation::Trigger(const std::string& scene, std::function<void(InterstitialResult)> onResult,
                               std::function<void(bool)> preShow, const TriggerParams* params) {
    // Without a loader the callbacks still run, before this call returns: first preShow with
    // false, then Failure, so a waiting game flow goes on.
    if (!state_->interstitial) {
        if (preShow) preShow(false);
        if (onResult) onResult(InterstitialResult::Failure);
        return;
    }
    InterstitialLoader::PreProcessing pre;
    if (preShow) {
        pre = [preShow](bool ad) -> std::shared_ptr<Vendrix::Api::Loader::Utils::VXSyncContextAwaiter> {
            preShow(ad);
            // No awaiter, so the loader is given nothing to wait for between preShow and the show.
            return nullptr;
        };
    }
    // Results are converted by number, so the loader's enum and the interface's must list the same
    // values in the same order. Null params become an empty set.
    state_->interstitial->Trigger(
        scene,
        [onResult](InterstitialLoader::TriggerResult result) {
            if (onResult) onResult(static_cast<InterstitialResult>(static_cast<int>(result)));
        },
        std::move(pre), params ? *params : TriggerParams{});
}

// Without a loader the progress still runs from 0 to 1 before ShowFailure arrives, so a progress
// display that waits for 1 can close.
void ArbitonMediation::TriggerWithProgress(const std::string& scene, float timeoutSeconds,
                                           std::function<void(float)> onProgress, std::function<void(RewardResult)> onResult) {
    if (!state_->reward) {
        if (onProgress) onProgress(0.0f);
        if (onProgress) onProgress(1.0f);
        if (onResult) onResult(RewardResult::ShowFailure);
        return;
    }
    state_->progressToken = state_->reward->TriggerWithProgress(
        scene, timeoutSeconds, std::move(onProgress), [onResult](RewardLoader::TriggerResult result) {
            if (onResult) onResult(static_cast<RewardResult>(static_cast<int>(result)));
        });
}

// These two go straight to the facade and, unlike TestMode, do not install anything first.
bool ArbitonMediation::UmpPrivacyOptionsRequired() { return Arbiton::Instance().UmpPrivacyOptionsRequired(); }
void ArbitonMediation::ShowUmpPrivacyOptionsForm() { Arbiton::Instance().ShowUmpPrivacyOptionsForm(); }

}  // namespace Zorrin
