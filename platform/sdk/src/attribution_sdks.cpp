// The simulated Adjust SDK, Firebase Messaging token, Facebook deferred app link and the
// app's install-referrer Java classes.

#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/adjust.h"
#include "kinet/sdk/facebook_app_link.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/messaging.h"
#include "kinet/sdk/sim_config.h"

namespace Kinet::Sdk {
namespace {

// State shared by the Adjust functions. The generation number outlives a reset: an attribution
// timer remembers the value it started under and does nothing once the two differ.
struct AdjustState {
    bool started = false;
    int starts = 0;
    std::uint64_t generation = 1;
};

AdjustState& adjustState() {
    static AdjustState s;
    return s;
}

// The simulation settings give delays in milliseconds and the host timers are given seconds, so
// 1500 becomes 1.5.
double seconds(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

}  // namespace

namespace Adjust {

// A value that matches no case leaves the switch and is reported as Info.
const char* ToString(AdjustLogLevel level) {
    switch (level) {
        case AdjustLogLevel::Verbose: return "Verbose";
        case AdjustLogLevel::Debug: return "Debug";
        case AdjustLogLevel::Info: return "Info";
        case AdjustLogLevel::Warn: return "Warn";
        case AdjustLogLevel::Error: return "Error";
        case AdjustLogLevel::Assert: return "Assert";
        case AdjustLogLevel::Suppress: return "Suppress";
    }
    return "Info";
}

const char* ToString(AdjustEnvironment environment) {
    return environment == AdjustEnvironment::Production ? "Production" : "Sandbox";
}

// Keeps the first four characters and stars the rest, so "abcdef" becomes "abcd**". A token
// shorter than four is starred completely ("abc" becomes "***"), and an empty one stays empty.
std::string MaskToken(const std::string& token) {
    const std::size_t shown = token.size() < 4 ? 0 : 4;
    return token.substr(0, shown) + std::string(token.size() - shown, '*');
}

// Takes effect once until ResetForTests. A second call returns before it counts, journals or
// schedules anything, so its config and callback are ignored.
void Adjust::start(const AdjustConfig& config) {
    auto& s = adjustState();
    if (s.started) return;
    s.started = true;
    ++s.starts;
    Journal::Append("adjust", {{"start", MaskToken(config.appToken)},
                               {"environment", std::string(ToString(config.environment))},
                               {"log_level", std::string(ToString(config.logLevel))},
                               {"allow_suppress", config.allowSuppressLogLevel}});
    const auto& sim = SimConfig::Current().adjust;
    // Without a configured attribution, or without a callback to receive it, no timer is needed.
    // The start itself is already journaled by then.
    if (!sim.attribution || !config.attributionChanged) return;
    const auto generation = s.generation;
    // The attribution and the callback are captured by value, because the config reference and the
    // simulation settings may have changed or gone when the timer fires.
    Host::AddTimer(seconds(sim.delay_ms), true,
                   [generation, attribution = *sim.attribution, callback = config.attributionChanged] {
                       if (adjustState().generation == generation) callback(attribution);
                   });
}

// g++ 12 at -O2 reports the variant copies below as maybe uninitialized (a known false
// positive of std::variant); every value here is built before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void Adjust::trackEvent(const AdjustEvent& event) {
    const JournalValue revenue = event.revenue ? JournalValue(*event.revenue) : JournalValue();
    // The currency depends on the revenue, not on its own content: an event without revenue gets
    // an empty value here even if a currency was set. The journal keys stay the same for every
    // event.
    const JournalValue currency = event.revenue ? JournalValue(event.currency) : JournalValue();
    const JournalValue transaction = event.transactionId ? JournalValue(*event.transactionId) : JournalValue();
    Journal::Append("adjust", {{"track_event", event.eventToken},
                               {"revenue", revenue},
                               {"currency", currency},
                               {"transaction_id", transaction}});
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void Adjust::trackAdRevenue(const AdjustAdRevenue& adRevenue) {
    JournalParams params;
    params.emplace_back("source", adRevenue.source);
    // A missing amount is journaled as an empty value instead of being left out. Unlike
    // trackEvent, the currency below is written whether or not there is an amount.
    params.emplace_back("amount", adRevenue.revenue ? JournalScalar(*adRevenue.revenue) : JournalScalar());
    params.emplace_back("currency", adRevenue.currency);
    params.emplace_back("network", adRevenue.network);
    params.emplace_back("unit", adRevenue.unit);
    params.emplace_back("placement", adRevenue.placement);
    Journal::Append("adjust", {{"ad_revenue", std::move(params)}});
}

void Adjust::setDeviceToken(const std::string& token) { Journal::Append("adjust", {{"device_token", token}}); }

bool Adjust::IsStarted() { return adjustState().started; }
int Adjust::StartCount() { return adjustState().starts; }

// Clears the started flag and the counter but moves the generation on. With generation 1 before
// the reset it is 2 afterwards, so a timer from before finds a mismatch and drops its callback.
void Adjust::ResetForTests() {
    const auto generation = adjustState().generation + 1;
    adjustState() = AdjustState{};
    adjustState().generation = generation;
}

}  // namespace Adjust

namespace Firebase {

// Answers later through a host timer, not during the call. A configured error reaches the caller
// only as nullopt; its text is not passed on.
void FirebaseMessaging::GetToken(std::function<void(std::optional<std::string> token)> done) {
    // Copied, so the answer reflects the settings at the time of the request even if they change
    // during the delay.
    const auto sim = SimConfig::Current().messaging;
    Host::AddTimer(seconds(sim.token_delay_ms), true, [sim, done = std::move(done)] {
        if (!done) return;
        if (sim.token_error.empty()) {
            done(sim.token);
        } else {
            done(std::nullopt);
        }
    });
}

}  // namespace Firebase

namespace Facebook {

// The callback runs after the configured delay even when there is no link. Both fields are then
// empty strings, so the caller has to test for empty to know that nothing was found.
void FetchDeferredAppLinkData(std::function<void(const AppLinkResult&)> callback) {
    const auto link = SimConfig::Current().facebook.deferred_link;
    Host::AddTimer(seconds(link.delay_ms), true, [link, callback = std::move(callback)] {
        if (callback) callback({link.url.value_or(""), link.target_url.value_or("")});
    });
}

}  // namespace Facebook

// Registers the referrer classes with the Java bridge. DefineAppJavaSide calls this along with its
// own definitions.
void DefineReferrerJavaSide() {
    using Java::Args;
    using Java::Bridge;
    using Java::JavaProxy;
    using Java::Value;
    Bridge::Define(kReferrerManagerClass).Static("getReferrer", [](const Args& args) -> Value {
        // Two things can be wrong with the argument: it may be absent or of another type, which
        // gives a null pointer here, or it may be a proxy pointer that is itself null. Both end in
        // the exception below.
        const auto* callback = args.empty() ? nullptr : std::get_if<std::shared_ptr<JavaProxy>>(&args[0]);
        if (callback == nullptr || !*callback) {
            throw Java::JavaException("java.lang.NullPointerException: getReferrer needs a callback");
        }
        const auto referrer = SimConfig::Current().java.referrer;
        // With neither a text nor an error configured the method returns normally and the callback
        // is not called by it, so callers cannot count on an answer.
        if (!referrer.text && !referrer.error) return {};
        // The text wins if an error is configured as well. The choice is made now, so the timer
        // needs only the flag and one string.
        const bool success = referrer.text.has_value();
        const std::string text = success ? *referrer.text : *referrer.error;
        // The lambda holds its own shared pointer to the proxy, which keeps it alive through the
        // delay after the argument list is gone.
        Host::AddTimer(seconds(referrer.delay_ms), true, [proxy = *callback, success, text] {
            JavaProxy::InvokeFromJava(proxy, success ? "onSuccess" : "onError", {text});
        });
        return {};
    });
    Bridge::Define(kCampaignClientClass).Static("getCampaign", [](const Args&) -> Value {
        const auto& campaign = SimConfig::Current().java.install_campaign;
        // An unset campaign is returned as an empty Value, which differs from a campaign
        // configured as an empty string.
        if (!campaign) return {};
        return *campaign;
    });
    Bridge::Define(kMetaInstallReferrerClass).Static("getInstallReferrer", [](const Args&) -> Value { return {}; });
}

}  // namespace Kinet::Sdk
