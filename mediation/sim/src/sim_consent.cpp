/*
 * Plays the consent platform from a scenario section: the section is parsed into a spec, one
 * object keeps the current status, and each answer arrives later through a host timer. Install
 * settles the starting status and times the network changes before any request is made. Update and
 * the consent form then hand their answer to Deliver, which drops it after Uninstall and otherwise
 * runs it on the Java thread. The answers themselves read reachability, move the status, write it
 * to preferences and call back. The mutex guards the status, the choice and the counters, and is
 * released before preferences are written or a callback runs.
 */
#include "mediation/sim/sim_consent.h"

#include <stdexcept>

#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"

namespace Zorrin::MediationSim {

namespace {
// These numbers are what ConsentStatus returns and what is stored as text under StatusKey.
// ParseStatus relies on them running from 0 to 3 without a gap.
constexpr int kUnknown = 0;
constexpr int kNotRequired = 1;
constexpr int kRequired = 2;
constexpr int kObtained = 3;
constexpr int kNetworkErrorCode = 2;

bool Reachable() {
    return Kinet::Application::internetReachability() != Kinet::NetworkReachability::NotReachable;
}

// A remembered status, or none for anything but one of the four numbers.
std::optional<int> ParseStatus(const std::string& text) {
    // One character from '0' to '3' is accepted, so "2" gives 2, while "4", "-1", "02" and an
    // empty text give none.
    if (text.size() != 1 || text[0] < '0' + kUnknown || text[0] > '0' + kObtained) return std::nullopt;
    return text[0] - '0';
}

double Seconds(const nlohmann::json& v, const char* key) {
    // The type is checked first, so a text or null gets the error that names the key. Zero is a
    // valid time.
    if (!v.is_number() || v.get<double>() < 0) throw std::runtime_error(std::string("consent.") + key + ": not a time in seconds");
    return v.get<double>();
}
}  // namespace

ConsentSpec ConsentSpec::Parse(const nlohmann::json& section) {
    if (!section.is_object()) throw std::runtime_error("consent: must be an object");
    ConsentSpec spec;
    // A missing key leaves the default in out. A present one must be one of the allowed words, so
    // the rest of the code can compare words without a fallback.
    auto word = [&](const char* key, std::string& out, std::initializer_list<const char*> allowed) {
        auto it = section.find(key);
        if (it == section.end()) return;
        if (!it->is_string()) throw std::runtime_error(std::string("consent.") + key + ": not a string");
        const auto value = it->get<std::string>();
        for (const char* a : allowed) {
            if (value == a) {
                out = value;
                return;
            }
        }
        throw std::runtime_error(std::string("consent.") + key + ": unknown value \"" + value + "\"");
    };
    word("status", spec.status, {"unknown", "not_required", "required", "obtained"});
    word("choice", spec.choice, {"accept", "decline"});
    if (auto it = section.find("updateDelay"); it != section.end()) spec.updateDelay = Seconds(*it, "updateDelay");
    if (auto it = section.find("formDelay"); it != section.end()) spec.formDelay = Seconds(*it, "formDelay");
    if (auto it = section.find("tcf"); it != section.end()) {
        if (!it->is_string()) throw std::runtime_error("consent.tcf: not a string");
        spec.tcf = it->get<std::string>();
    }
    if (auto it = section.find("network"); it != section.end()) {
        if (!it->is_array()) throw std::runtime_error("consent.network: not a list of [seconds, reachable]");
        for (const auto& step : *it) {
            if (!step.is_array() || step.size() != 2 || !step[1].is_boolean()) {
                throw std::runtime_error("consent.network: each entry is [seconds, reachable]");
            }
            // Entries keep the order of the list and are not sorted; each one gets its own timer
            // in Install.
            spec.network.emplace_back(Seconds(step[0], "network"), step[1].get<bool>());
        }
    }
    return spec;
}

int SimConsent::StatusOf(const std::string& word) {
    if (word == "unknown") return kUnknown;
    if (word == "not_required") return kNotRequired;
    if (word == "required") return kRequired;
    // Parse lets four words through, so what is left here is "obtained".
    return kObtained;
}

std::shared_ptr<SimConsent> SimConsent::Install(ConsentSpec spec, PreferenceWriter writer,
                                                PreferenceReader reader) {
    auto consent = std::make_shared<SimConsent>();
    // The scenario's status is the fallback and a remembered one wins: with "required" in the
    // scenario and "3" stored, the run starts as obtained. An empty stored text is what Reset
    // leaves, and it counts as nothing remembered.
    consent->status_ = StatusOf(spec.status);
    if (reader) {
        if (const auto stored = reader(StatusKey); stored && !stored->empty()) {
            if (const auto known = ParseStatus(*stored)) consent->status_ = *known;
        }
    }
    consent->spec_ = std::move(spec);
    consent->writer_ = std::move(writer);
    // Timers hold the object weakly, so a pending change does not keep it alive.
    std::weak_ptr<SimConsent> weak = consent;
    for (const auto& [at, reachable] : consent->spec_.network) {
        const auto value = reachable ? Kinet::NetworkReachability::ReachableViaLocalAreaNetwork
                                     : Kinet::NetworkReachability::NotReachable;
        // A change at time 0 is applied during Install, so the first request already sees it
        // instead of racing a timer.
        if (at <= 0) {
            Kinet::Application::SetInternetReachability(value);
            continue;
        }
        Kinet::Host::AddTimer(at, true, [weak, value] {
            if (auto self = weak.lock(); self && self->installed_) Kinet::Application::SetInternetReachability(value);
        });
    }
    return consent;
}

void SimConsent::Uninstall() {
    std::lock_guard lock(mutex_);
    // Timers are not cancelled; they look at this flag when they fire.
    installed_ = false;
}

void SimConsent::Deliver(double delay, std::function<void()> work) {
    std::weak_ptr<SimConsent> weak = shared_from_this();
    Kinet::Host::AddTimer(delay, true, [weak, work = std::move(work)] {
        auto self = weak.lock();
        if (!self) return;
        {
            // The lock covers the flag alone. The work takes the same non-recursive mutex, so
            // holding it while waiting for the Java thread would deadlock.
            std::lock_guard lock(self->mutex_);
            if (!self->installed_) return;
        }
        Kinet::Java::Bridge::RunOnJavaThread(work);
        Kinet::Java::Bridge::WaitForJavaThread();
    });
}

void SimConsent::Update(Answer onAnswer) {
    {
        std::lock_guard lock(mutex_);
        ++updates_;
    }
    std::weak_ptr<SimConsent> weak = shared_from_this();
    Deliver(spec_.updateDelay, [weak, onAnswer = std::move(onAnswer)] {
        auto self = weak.lock();
        if (!self) return;
        std::optional<ConsentAnswerError> error;
        std::optional<int> learnt;
        // Reachability counts when the answer is due, not when Update was called. With updateDelay
        // 0.3 and a network that goes off at 0.1, the answer is the network error and the status
        // stays as it was.
        if (!Reachable()) {
            error = ConsentAnswerError{kNetworkErrorCode, "Error making request: no network"};
        } else {
            std::lock_guard lock(self->mutex_);
            // The server tells an unknown user's region: here consent is required.
            if (self->status_ == kUnknown) self->status_ = kRequired;
            learnt = self->status_;
        }
        // The status is stored before the callback runs, and both happen without the lock, because
        // a callback may call CanRequestAds, which takes it.
        if (learnt) self->Remember(*learnt);
        if (onAnswer) onAnswer(error);
    });
}

bool SimConsent::CanRequestAds() {
    std::lock_guard lock(mutex_);
    const bool allowed = status_ == kNotRequired || status_ == kObtained;
    // Recorded once: a later Reset or a second allowed answer does not move it.
    if (allowed && !firstAllowed_) firstAllowed_ = Kinet::Java::Bridge::CallLog().size();
    return allowed;
}

int SimConsent::ConsentStatus() {
    std::lock_guard lock(mutex_);
    return status_;
}

int SimConsent::PrivacyOptionsRequirementStatus() {
    std::lock_guard lock(mutex_);
    // Required and obtained both give 2, so having answered the form does not take the privacy
    // options away.
    return status_ == kNotRequired || status_ == kUnknown ? 1 : 2;
}

void SimConsent::Reset() {
    {
        std::lock_guard lock(mutex_);
        // Goes back to the scenario's status, which need not be unknown. The empty text written
        // below makes the next Install do the same.
        status_ = StatusOf(spec_.status);
    }
    if (writer_) writer_(StatusKey, "");
}

void SimConsent::Remember(int status) {
    if (writer_) writer_(StatusKey, std::to_string(status));
}

void SimConsent::LoadAndShowConsentFormIfRequired(Answer onDismissed) {
    std::weak_ptr<SimConsent> weak = shared_from_this();
    bool show = false;
    {
        std::lock_guard lock(mutex_);
        // The form is counted when it is due to show, whatever choice is made in it later.
        show = status_ == kRequired && Reachable();
        if (show) ++forms_;
    }
    if (!show) {
        // Nothing to show, or the form cannot load without network.
        const bool offline = !Reachable();
        // Even with nothing to wait for, the answer goes through Deliver, so it arrives on the
        // Java thread and is dropped after Uninstall like the others.
        Deliver(0, [onDismissed = std::move(onDismissed), offline] {
            if (!onDismissed) return;
            if (offline) onDismissed(ConsentAnswerError{kNetworkErrorCode, "Error loading form: no network"});
            else onDismissed(std::nullopt);
        });
        return;
    }
    Deliver(spec_.formDelay, [weak, onDismissed = std::move(onDismissed)] {
        auto self = weak.lock();
        if (!self) return;
        std::string tcf;
        bool obtained = false;
        {
            std::lock_guard lock(self->mutex_);
            // The choice is read when the form closes, so a SetChoice made during formDelay still
            // counts. Declining leaves the status at required, and the next call shows the form
            // again.
            if (self->spec_.choice == "accept") {
                self->status_ = kObtained;
                obtained = true;
                tcf = self->spec_.tcf;
            }
        }
        // The purposes and the status are written before the dismissal is reported, so a callback
        // that reads preferences finds both. An empty tcf writes no purposes.
        if (!tcf.empty() && self->writer_) self->writer_(TcfKey, tcf);
        if (obtained) self->Remember(kObtained);
        if (onDismissed) onDismissed(std::nullopt);
    });
}

void SimConsent::ShowPrivacyOptionsForm(Answer onDismissed) {
    // The choice plays no part here: the form closes after formDelay with status and preferences
    // unchanged.
    Deliver(spec_.formDelay, [onDismissed = std::move(onDismissed)] {
        if (onDismissed) onDismissed(std::nullopt);
    });
}

void SimConsent::SetChoice(std::string choice) {
    std::lock_guard lock(mutex_);
    spec_.choice = std::move(choice);
}

std::optional<std::size_t> SimConsent::FirstAllowedCallIndex() const {
    std::lock_guard lock(mutex_);
    return firstAllowed_;
}

std::int64_t SimConsent::UpdateCalls() const {
    std::lock_guard lock(mutex_);
    return updates_;
}

std::int64_t SimConsent::FormsShown() const {
    std::lock_guard lock(mutex_);
    return forms_;
}

}  // namespace Zorrin::MediationSim
