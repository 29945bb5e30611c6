/*
 * Simulates the Facebook SDK's start-up and event logging from the simulation settings. Init
 * counts the attempt and then either throws or schedules its completion on host timers, which set
 * the initialized flag and call the caller back. Events and purchases go straight to the journal
 * and do not depend on Init having finished. One static state object holds the flag and counters,
 * and its generation number turns timers from before a test reset into no-ops.
 */
#include "kinet/sdk/facebook.h"

#include <stdexcept>

#include "kinet/host.h"
#include "kinet/sdk/sim_config.h"

namespace Kinet::Sdk::Facebook {
namespace {

struct State {
    bool initialized = false;
    bool configured = false;  // already_initialized applied
    int activations = 0;
    int inits = 0;
    std::function<void(bool)> onHideGame;
    std::uint64_t generation = 1;
};

State& state() {
    static State s;
    return s;
}

// Applies the already_initialized setting on first use and once only. Reading it again on later
// calls would overwrite the flag that a finished Init has set. Until a reset, a later change to
// that setting has no effect.
State& configured() {
    auto& s = state();
    if (!s.configured) {
        s.configured = true;
        s.initialized = SimConfig::Current().facebook.already_initialized;
    }
    return s;
}

}  // namespace

bool FB::IsInitialized() { return configured().initialized; }

void FB::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideGame) {
    auto& s = configured();
    ++s.inits;
    const auto& config = SimConfig::Current().facebook;
    // The throw comes after the attempt is counted but before onHideGame is stored or a timer is
    // added, so a failed Init leaves no callback behind.
    if (config.init_result == SimConfig::FacebookInitResult::Throw) {
        throw std::runtime_error("FB.Init failed (simulated)");
    }
    s.onHideGame = std::move(onHideGame);
    const std::uint64_t generation = s.generation;
    const bool succeeds = config.init_result == SimConfig::FacebookInitResult::Initialized;
    Host::AddTimer(static_cast<double>(config.init_delay_ms) / 1000.0, true,
                   [generation, succeeds, done = std::move(onInitComplete)] {
                       if (state().generation != generation) return;
                       if (succeeds) state().initialized = true;
                       // The callback runs whether or not initialization succeeded, so the caller
                       // must ask IsInitialized. The flag is set first, which lets the callback
                       // see the new value.
                       if (done) done();
                   });
    // A separate timer can set the flag later; a negative setting turns it off. With init_delay_ms
    // 100, a result other than Initialized and initialized_after_ms 500, the callback at 0.1 s
    // still sees false and the flag turns true at 0.5 s.
    if (config.initialized_after_ms >= 0) {
        Host::AddTimer(static_cast<double>(config.initialized_after_ms) / 1000.0, true, [generation] {
            if (state().generation == generation) state().initialized = true;
        });
    }
}

void FB::ActivateApp() { ++configured().activations; }

void FB::LogAppEvent(const std::string& name, std::optional<float> valueToSum, Parameters parameters) {
    std::vector<std::pair<const char*, JournalValue>> fields;
    fields.emplace_back("event", name);
    // An absent value leaves its key out of the journal line altogether, while params is written
    // even when empty.
    if (valueToSum) fields.emplace_back("value_to_sum", *valueToSum);
    fields.emplace_back("params", std::move(parameters));
    Journal::Append("facebook", std::move(fields));
}

void FB::LogPurchase(float amount, std::optional<std::string> currency, Parameters parameters) {
    std::vector<std::pair<const char*, JournalValue>> fields;
    fields.emplace_back("purchase", amount);
    if (currency) fields.emplace_back("currency", *currency);
    fields.emplace_back("params", std::move(parameters));
    Journal::Append("facebook", std::move(fields));
}

std::string FB::AppId() { return SimConfig::Current().facebook.app_id; }

int FB::ActivateCount() { return state().activations; }
int FB::InitCount() { return state().inits; }

void FB::ResetForTests() {
    auto& s = state();
    // Read before the state is replaced, since the fresh State would start at generation 1 again
    // and could match an old timer.
    const auto next = s.generation + 1;
    s = State{};
    s.generation = next;
}

}  // namespace Kinet::Sdk::Facebook
