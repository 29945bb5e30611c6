/*
 * Keeps the process-wide ad backend and implements two that need no ad network. SimulatedMediation
 * plays starting, loading and showing as timed coroutines over one shared State, and a one-shot
 * outcome, settable from scripts, decides how the next full-screen show ends. The coroutines hold
 * that State weakly, so once the backend is gone they stop at their next step without calling
 * back. Loads are ignored until InitializeAsync has finished. UnstartedMediation fails each show
 * request at once.
 */
#include "game/app/ad_mediation.h"

#include <algorithm>
#include <utility>

#include "kinet/async.h"
#include "kinet/console.h"
#include "kinet/script.h"
#include "kinet/task.h"
#include "kinet/time.h"

const char* InterstitialResultName(InterstitialResult result) {
    return result == InterstitialResult::Success ? "Success" : "Failure";
}

const char* RewardResultName(RewardResult result) {
    switch (result) {
        case RewardResult::ShowAndRewarded: return "ShowAndRewarded";
        case RewardResult::ShowNotRewarded: return "ShowNotRewarded";
        // Leaves the switch for the return below, which also covers a value outside the enum.
        case RewardResult::ShowFailure: break;
    }
    return "ShowFailure";
}

namespace {

std::shared_ptr<IAdMediation>& InstalledBackend() {
    static std::shared_ptr<IAdMediation> backend;
    return backend;
}

// Belongs to the process and not to a backend, so an outcome can be chosen before any backend
// exists.
SimulatedMediation::Outcome& NextOutcome() {
    static SimulatedMediation::Outcome outcome = SimulatedMediation::Outcome::Shown;
    return outcome;
}

// Takes the chosen outcome and puts Shown back, so a choice affects one show: after "ad fail" the
// next trigger fails and the one after it behaves normally.
SimulatedMediation::Outcome TakeOutcome() {
    const auto outcome = NextOutcome();
    NextOutcome() = SimulatedMediation::Outcome::Shown;
    return outcome;
}

}  // namespace

// AdManager picks up its backend in its constructor, so another backend has to be installed before
// that.
void AdMediation::Install(std::shared_ptr<IAdMediation> backend) { InstalledBackend() = std::move(backend); }

// Falls back to a simulated backend on first need and keeps it, so later callers share the same
// one.
std::shared_ptr<IAdMediation> AdMediation::Current() {
    auto& backend = InstalledBackend();
    if (!backend) backend = std::make_shared<SimulatedMediation>();
    return backend;
}

// --- SimulatedMediation ---------------------------------------------------------------------

struct SimulatedMediation::State {
    // An ad moves from idle to loading, ready and showing, then back to idle, or straight to
    // loading when autoLoad is set. StartLoad and the trigger methods keep at most one of the
    // three flags set.
    struct Loader {
        bool created = false;
        bool autoLoad = false;
        bool loading = false;
        bool ready = false;
        bool showing = false;
        LocalExtraParams extra;
    };
    // startRequested blocks a second start right away; started follows after the delay and is what
    // loads and shows check.
    bool startRequested = false;
    bool started = false;
    bool bannerVisible = false;
    Loader banner, interstitial, reward;
};

namespace {

using State = SimulatedMediation::State;

// The arguments are taken by value because the coroutine outlives its caller; references could
// dangle after the first wait.
Kinet::FireAndForget StartLater(std::weak_ptr<State> weak, std::function<void()> onStarted) {
    co_await Kinet::Delay(SimulatedMediation::kStartMs, true);
    auto state = weak.lock();
    if (!state) co_return;
    // Set before the callback, which asks for the first loads; StartLoad would ignore them
    // otherwise.
    state->started = true;
    if (onStarted) onStarted();
}

// `which` selects the loader inside State, so one coroutine serves banner, interstitial and
// reward. A simulated load always succeeds.
Kinet::FireAndForget LoadLater(std::weak_ptr<State> weak, State::Loader State::*which) {
    co_await Kinet::Delay(SimulatedMediation::kLoadMs, true);
    auto state = weak.lock();
    if (!state) co_return;
    auto& loader = (*state).*which;
    loader.loading = false;
    loader.ready = true;
}

// Does nothing before the start or while an ad is loading, ready or showing, so callers may ask
// freely without doubling a load.
void StartLoad(const std::shared_ptr<State>& state, State::Loader State::*which) {
    auto& loader = (*state).*which;
    if (!state->started || loader.loading || loader.ready || loader.showing) return;
    loader.loading = true;
    LoadLater(state, which);
}

// Takes the ready ad and shows it for the show's length; nullopt-like "none" never ends.
template <typename Result>
Kinet::FireAndForget ShowLater(std::weak_ptr<State> weak, State::Loader State::*which, bool endless,
                               Result result, std::function<void(Result)> onResult) {
    co_await Kinet::Delay(SimulatedMediation::kShowMs, true);
    auto state = weak.lock();
    if (!state) co_return;
    // showing stays set, so later triggers of this kind are dropped as well.
    if (endless) co_return;  // the ad never closes: the caller waits on
    auto& loader = (*state).*which;
    // Cleared before the reload, since StartLoad refuses a loader that is still showing.
    loader.showing = false;
    if (loader.autoLoad) StartLoad(state, which);
    if (onResult) onResult(result);
}

// Waits for a rewarded ad that was not ready when asked for. It reports progress each frame but
// looks at the loader at most once a second, the first time no earlier than one second in: an ad
// ready after 1.2 seconds is noticed at about 2.
Kinet::FireAndForget WaitForReward(std::weak_ptr<State> weak, float timeoutSeconds,
                                   SimulatedMediation::Outcome outcome, std::function<void(float)> onProgress,
                                   std::function<void(RewardResult)> onResult) {
    const double begin = Kinet::Time::unscaledTimeAsDouble();
    double lastCheck = begin;
    for (;;) {
        co_await Kinet::NextFrame();
        // Locked anew each frame and released before the next wait, so that waiting does not keep
        // the State alive.
        auto state = weak.lock();
        if (!state) co_return;
        const double now = Kinet::Time::unscaledTimeAsDouble();
        const double elapsed = now - begin;
        if (now - lastCheck >= 1.0) {
            lastCheck = now;
            // Tested before the timeout, so an ad found in the very frame the time runs out is
            // still shown.
            if (state->reward.ready) {
                if (onProgress) onProgress(1.0f);
                state->reward.ready = false;
                state->reward.showing = true;
                const bool endless = outcome == SimulatedMediation::Outcome::None;
                const RewardResult result = outcome == SimulatedMediation::Outcome::Skipped
                                                ? RewardResult::ShowNotRewarded
                                                : RewardResult::ShowAndRewarded;
                ShowLater<RewardResult>(state, &State::reward, endless, result, std::move(onResult));
                co_return;
            }
        }
        if (elapsed >= timeoutSeconds) {
            // Progress reaches 1 before the failure is delivered, so a caller that covers the
            // screen while fetching can uncover it first.
            if (onProgress) onProgress(1.0f);
            if (onResult) onResult(RewardResult::ShowFailure);
            co_return;
        }
        // The share of the timeout used up: 2.5 seconds of 5 give 0.5.
        if (onProgress) onProgress(timeoutSeconds > 0 ? static_cast<float>(elapsed / timeoutSeconds) : 1.0f);
    }
}

}  // namespace

SimulatedMediation::SimulatedMediation() : state_(std::make_shared<State>()) {}
SimulatedMediation::~SimulatedMediation() = default;

void SimulatedMediation::SetNextOutcome(Outcome outcome) { NextOutcome() = outcome; }

// Matches the lower-case words exactly. `outcome` may be null just to test a word, and it is left
// unchanged when nothing matches.
bool SimulatedMediation::ParseOutcome(const std::string& text, Outcome* outcome) {
    static const std::pair<const char*, Outcome> kNames[] = {{"shown", Outcome::Shown},
                                                              {"rewarded", Outcome::Rewarded},
                                                              {"skipped", Outcome::Skipped},
                                                              {"fail", Outcome::Fail},
                                                              {"none", Outcome::None}};
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            if (outcome) *outcome = value;
            return true;
        }
    }
    return false;
}

void SimulatedMediation::RegisterScriptCommands() {
    // Makes repeated calls harmless: the command is registered once.
    if (Kinet::Script::HasCommand("ad")) return;
    Kinet::ScriptCommand ad;
    ad.usage = "shown|rewarded|skipped|fail|none";
    ad.minArgs = ad.maxArgs = 1;
    // Rejects an unknown word with an error; run ignores the parse result and would take such a
    // word as Shown.
    ad.check = [](const Kinet::ScriptArgs& args) {
        if (!ParseOutcome(args.Text(0), nullptr))
            throw Kinet::ScriptError("ad: \"" + args.Text(0) + "\" is not shown, rewarded, skipped, fail or none");
    };
    ad.run = [](const Kinet::ScriptArgs& args) {
        Outcome outcome = Outcome::Shown;
        ParseOutcome(args.Text(0), &outcome);
        SetNextOutcome(outcome);
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("ad", std::move(ad));
}

bool SimulatedMediation::Started() const { return state_->started; }
bool SimulatedMediation::InterstitialReady() const { return state_->interstitial.ready; }
bool SimulatedMediation::RewardReady() const { return state_->reward.ready; }
bool SimulatedMediation::BannerLoaded() const { return state_->banner.ready; }
bool SimulatedMediation::BannerVisible() const { return state_->bannerVisible; }

void SimulatedMediation::InitializeAsync(std::function<void()> onStarted) {
    // The callback of a second call is dropped, not queued.
    if (state_->startRequested) return;  // the library starts once
    state_->startRequested = true;
    StartLater(state_, std::move(onStarted));
}

void SimulatedMediation::SetDebugMode(bool on) {
    Kinet::Debug::Log(std::string("SimulatedMediation: debug mode ") + (on ? "on" : "off"));
}

void SimulatedMediation::CreateBannerLoader(const std::string&, AdPosition) { state_->banner.created = true; }

void SimulatedMediation::CreateInterstitialLoader(const std::string&, bool autoLoad) {
    state_->interstitial.created = true;
    // Read when a show ends: with it set, ShowLater starts the next load by itself.
    state_->interstitial.autoLoad = autoLoad;
}

void SimulatedMediation::CreateRewardLoader(const std::string&, bool autoLoad) {
    state_->reward.created = true;
    state_->reward.autoLoad = autoLoad;
}

// The placement name plays no part here; each kind has a single loader.
void SimulatedMediation::LoadBanner(const std::string&) { StartLoad(state_, &State::banner); }
void SimulatedMediation::LoadInterstitial(const std::string&) { StartLoad(state_, &State::interstitial); }
void SimulatedMediation::LoadReward(const std::string&) { StartLoad(state_, &State::reward); }

// These references point into the State, so what a caller writes stays there for later shows until
// it is overwritten.
IAdMediation::LocalExtraParams& SimulatedMediation::BannerExtraParams() { return state_->banner.extra; }
IAdMediation::LocalExtraParams& SimulatedMediation::InterstitialExtraParams() { return state_->interstitial.extra; }
IAdMediation::LocalExtraParams& SimulatedMediation::RewardExtraParams() { return state_->reward.extra; }

void SimulatedMediation::ShowBanner(const std::string&) { state_->bannerVisible = true; }
void SimulatedMediation::HideBanner() { state_->bannerVisible = false; }

// Delivers failures before it returns and a success only after the show's length. An ad that is
// not ready fails at once instead of being waited for, unlike a rewarded one.
void SimulatedMediation::Trigger(const std::string&, std::function<void(InterstitialResult)> onResult,
                                 std::function<void(bool)> preShow, const TriggerParams*) {
    auto& loader = state_->interstitial;
    // Returns before the outcome is taken, so a chosen outcome is kept for the next trigger that
    // gets through.
    if (loader.showing) return;  // dropped without a callback, as the library does
    const Outcome outcome = TakeOutcome();
    if (!state_->started || !loader.ready || outcome == Outcome::Fail) {
        if (preShow) preShow(false);
        // Begins a load so that a later attempt can find an ad. A forced failure with an ad ready
        // leaves that ad in place.
        if (state_->started && !loader.ready) StartLoad(state_, &State::interstitial);
        if (onResult) onResult(InterstitialResult::Failure);
        return;
    }
    if (preShow) preShow(true);
    loader.ready = false;
    loader.showing = true;
    // An interstitial has no reward to miss, so Shown, Rewarded and Skipped all end in Success;
    // None never reports a result.
    ShowLater<InterstitialResult>(state_, &State::interstitial, outcome == Outcome::None, InterstitialResult::Success,
                                  std::move(onResult));
}

// Reports progress 0 first and 1 before any result. A ready ad is shown at once; otherwise a load
// is requested and WaitForReward takes over until the ad is there or the timeout passes.
void SimulatedMediation::TriggerWithProgress(const std::string&, float timeoutSeconds,
                                             std::function<void(float)> onProgress,
                                             std::function<void(RewardResult)> onResult) {
    auto& loader = state_->reward;
    if (loader.showing) return;
    const Outcome outcome = TakeOutcome();
    if (onProgress) onProgress(0.0f);
    if (!state_->started || outcome == Outcome::Fail) {
        if (onProgress) onProgress(1.0f);
        if (onResult) onResult(RewardResult::ShowFailure);
        return;
    }
    if (loader.ready) {
        if (onProgress) onProgress(1.0f);
        loader.ready = false;
        loader.showing = true;
        // Skipped ends without the reward, Shown and Rewarded with it, and None never ends.
        ShowLater<RewardResult>(state_, &State::reward, outcome == Outcome::None,
                                outcome == Outcome::Skipped ? RewardResult::ShowNotRewarded
                                                            : RewardResult::ShowAndRewarded,
                                std::move(onResult));
        return;
    }
    // Has no effect when a load is already running; the wait then simply catches that one. The
    // outcome taken above is handed along, because the stored one has already been reset.
    StartLoad(state_, &State::reward);
    WaitForReward(state_, timeoutSeconds, outcome, std::move(onProgress), std::move(onResult));
}

bool SimulatedMediation::UmpPrivacyOptionsRequired() {
    Kinet::Debug::Log("SimulatedMediation: no privacy options form");
    return false;
}

void SimulatedMediation::ShowUmpPrivacyOptionsForm() {
    Kinet::Debug::Log("SimulatedMediation: no privacy options form to show");
}

// --- UnstartedMediation ---------------------------------------------------------------------

void UnstartedMediation::InitializeAsync(std::function<void()>) { initializeRequested_ = true; }

// Both callbacks run inside this call, so the caller's state must be complete before it triggers.
void UnstartedMediation::Trigger(const std::string&, std::function<void(InterstitialResult)> onResult,
                                 std::function<void(bool)> preShow, const TriggerParams*) {
    if (preShow) preShow(false);
    if (onResult) onResult(InterstitialResult::Failure);
}

// Sends the same 0 and 1 as a real wait, so a caller that closes its cover at 1 does so before the
// failure arrives. The timeout is ignored, as nothing is waited for.
void UnstartedMediation::TriggerWithProgress(const std::string&, float, std::function<void(float)> onProgress,
                                             std::function<void(RewardResult)> onResult) {
    if (onProgress) onProgress(0.0f);
    if (onProgress) onProgress(1.0f);
    if (onResult) onResult(RewardResult::ShowFailure);
}

bool UnstartedMediation::UmpPrivacyOptionsRequired() {
    Kinet::Debug::Log("UnstartedMediation: no privacy options form");
    return false;
}

void UnstartedMediation::ShowUmpPrivacyOptionsForm() {
    Kinet::Debug::Log("UnstartedMediation: no privacy options form to show");
}
