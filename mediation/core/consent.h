#pragma once
// Seams of the start-up: the consent platform (the engine package's consent
// information and form calls) that a backend installs, and the start-up modules the
// engine library installs at load time. Core owns neither implementation.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vendrix::Core::Consent {

// A consent platform error (UMP FormError).
struct FormError {
    int ErrorCode = 0;
    std::string Message;
};

using FormErrorCallback = std::function<void(std::optional<FormError>)>;

// Answers may arrive on any thread; callers move them to the main thread.
class IConsentPlatform {
public:
    virtual ~IConsentPlatform() = default;
    // ConsentInformation.Update with default request parameters.
    virtual void Update(FormErrorCallback onAnswer) = 0;
    virtual bool CanRequestAds() = 0;
    // unknown 0, not required 1, required 2, obtained 3.
    virtual int ConsentStatus() = 0;
    // 2 means required.
    virtual int PrivacyOptionsRequirementStatus() = 0;
    virtual void Reset() = 0;
    // ConsentForm calls.
    virtual void LoadAndShowConsentFormIfRequired(FormErrorCallback onDismissed) = 0;
    virtual void ShowPrivacyOptionsForm(FormErrorCallback onDismissed) = 0;
};

void SetConsentPlatform(std::shared_ptr<IConsentPlatform> platform);
// None until a backend installs one.
std::shared_ptr<IConsentPlatform> ConsentPlatform();

// The start-up behind the core object's InitializeAsync and InitializeUmpModule.
class IStartup {
public:
    virtual ~IStartup() = default;
    virtual void InitializeAsync(std::function<void()> onInitialized) = 0;
    virtual void InitializeUmpModule(bool fromInitialize) = 0;
};

void SetStartup(std::shared_ptr<IStartup> startup);
std::shared_ptr<IStartup> Startup();

}  // namespace Vendrix::Core::Consent
