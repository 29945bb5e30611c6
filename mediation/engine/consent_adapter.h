/*
 * Forwards every consent call to one shared platform object and translates only the answers. A
 * callback given by the core is moved into Wrap, which turns the platform's own error type into a
 * Consent::FormError or std::nullopt; the status calls and Reset pass straight through.
 */
#pragma once
// Puts a consent platform stand-in (any type with the platform's calls, answering with
// an optional {code, message} error) behind the core's consent seam.
#include <memory>
#include <optional>
#include <utility>

#include "mediation/core/consent.h"

namespace Vendrix::Core::Engine {

template <typename Platform>
class ConsentPlatformAdapter final : public Consent::IConsentPlatform {
public:
    explicit ConsentPlatformAdapter(std::shared_ptr<Platform> platform) : _platform(std::move(platform)) {}
    void Update(Consent::FormErrorCallback onAnswer) override { _platform->Update(Wrap(std::move(onAnswer))); }
    bool CanRequestAds() override { return _platform->CanRequestAds(); }
    int ConsentStatus() override { return _platform->ConsentStatus(); }
    int PrivacyOptionsRequirementStatus() override { return _platform->PrivacyOptionsRequirementStatus(); }
    void Reset() override { _platform->Reset(); }
    void LoadAndShowConsentFormIfRequired(Consent::FormErrorCallback onDismissed) override {
        _platform->LoadAndShowConsentFormIfRequired(Wrap(std::move(onDismissed)));
    }
    void ShowPrivacyOptionsForm(Consent::FormErrorCallback onDismissed) override {
        _platform->ShowPrivacyOptionsForm(Wrap(std::move(onDismissed)));
    }

private:
    // The lambda owns the moved callback, so it may run after the forwarding call has returned. It
    // takes any error that tests as a bool and dereferences to code and message, and an empty
    // callback makes the answer do nothing.
    static auto Wrap(Consent::FormErrorCallback callback) {
        return [callback = std::move(callback)](const auto& error) {
            if (!callback) return;
            if (error) callback(Consent::FormError{error->code, error->message});
            else callback(std::nullopt);
        };
    }
    // Must not be null, as the forwarding calls dereference it unchecked.
    std::shared_ptr<Platform> _platform;
};

}  // namespace Vendrix::Core::Engine
