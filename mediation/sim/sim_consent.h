#pragma once
// A stand-in for the consent platform: consent information and the consent form as a
// scenario's "consent" section says. Answers are host timers on the unscaled clock and
// run on the Java thread, as the real platform delivers them off the main thread. The
// section's "network" list drives the device's internet reachability. Like the real platform,
// it keeps the last consent status it learnt in the app's preferences, so a later run on the
// same data folder starts from it rather than from the scenario's.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Zorrin::MediationSim {

struct ConsentSpec {
    std::string status = "obtained";  // unknown | not_required | required | obtained
    std::string choice = "accept";    // accept | decline
    double updateDelay = 0.3;
    double formDelay = 2.0;
    // (unscaled seconds, reachable) in time order.
    std::vector<std::pair<double, bool>> network;
    std::string tcf = "11111111111";

    // Throws std::runtime_error naming the bad entry.
    static ConsentSpec Parse(const nlohmann::json& section);
};

struct ConsentAnswerError {
    int code = 0;
    std::string message;
};

class SimConsent : public std::enable_shared_from_this<SimConsent> {
public:
    using Answer = std::function<void(std::optional<ConsentAnswerError>)>;
    using PreferenceWriter = std::function<void(const std::string& key, const std::string& value)>;
    using PreferenceReader = std::function<std::optional<std::string>(const std::string& key)>;
    static constexpr const char* TcfKey = "IABTCF_PurposeConsents";
    // The remembered status as its number; empty after Reset.
    static constexpr const char* StatusKey = "consent_status";

    // Schedules the network changes; "accept" writes the TCF purposes through writer, and each
    // learnt status is written under StatusKey. A status read through reader replaces the
    // scenario's (an unreadable one is ignored).
    static std::shared_ptr<SimConsent> Install(ConsentSpec spec, PreferenceWriter writer,
                                               PreferenceReader reader = {});
    // Pending answers are dropped.
    void Uninstall();

    void Update(Answer onAnswer);
    bool CanRequestAds();
    int ConsentStatus();
    int PrivacyOptionsRequirementStatus();
    void Reset();
    void LoadAndShowConsentFormIfRequired(Answer onDismissed);
    void ShowPrivacyOptionsForm(Answer onDismissed);

    // The user's next choice in a form.
    void SetChoice(std::string choice);
    // How many Java bridge calls had been made when CanRequestAds first answered true.
    std::optional<std::size_t> FirstAllowedCallIndex() const;
    std::int64_t UpdateCalls() const;
    std::int64_t FormsShown() const;

private:
    void Deliver(double delay, std::function<void()> work);
    // Called without the lock held.
    void Remember(int status);
    static int StatusOf(const std::string& word);

    mutable std::mutex mutex_;
    ConsentSpec spec_;
    PreferenceWriter writer_;
    int status_ = 3;
    bool installed_ = true;
    std::optional<std::size_t> firstAllowed_;
    std::int64_t updates_ = 0;
    std::int64_t forms_ = 0;
};

}  // namespace Zorrin::MediationSim
