#pragma once
// The privacy package: the player's stored privacy decision, which the analytics
// services consult before they send an event marked sensitive. Only a recorded decision
// changes it (the game's first-start window keeps its own agreement).
#include <memory>
#include <optional>
#include <string>

#include "analytics/analysis/privacy_web.h"
#include "analytics/settings.h"
#include "framework/package.h"

namespace Kordane::Analysis {

namespace GS = Terravel::GameServices;

class IPrivacy : public virtual GS::IAPI {
public:
    // True when the stored decision is a refusal.
    virtual bool PrivacyIsRefused() const = 0;
    // Records a decision: the agreed version becomes the current one (also for a
    // refusal), the decision is stored for good, and "privacy_decline" or
    // "privacy_agree" goes through the analytics package.
    virtual void PrivacyIsRefused(bool refused) = 0;
    virtual float PrivacyAgreedVersion() const = 0;
    virtual float PrivacyVersion() const = 0;
    // Makes the page panel once (null when its layout cannot be made).
    virtual IPrivacyWeb* LoadPrivacyWeb() = 0;
    // Shows the page in the panel; throws std::invalid_argument for another page value.
    virtual IPrivacyWeb* OpenPrivacyWeb(PrivacyAgreementType page) = 0;
    // Closes the web view and destroys the panel; the next load makes a new one.
    virtual void ReleasePrivacyWeb() = 0;
};

class PrivacyModule final : public GS::Benchmark::PackageExtension,
                            public IPrivacy,
                            public std::enable_shared_from_this<PrivacyModule> {
public:
    static constexpr const char* kAgreedKey = "privacyIsAgreed";
    static constexpr const char* kAgreedVersionKey = "privacyAgreedVersion";

    PrivacyModule();
    std::string Id() const override { return "PrivacyModule"; }
    std::optional<std::string> PackageId() const override { return std::nullopt; }
    std::shared_ptr<GS::ILogger> Logger() const override { return logger_; }
    const std::shared_ptr<Setting::PrivacySetting>& Setting() const { return setting_; }

    bool PrivacyIsRefused() const override { return IsPrivacyRefused(); }
    void PrivacyIsRefused(bool refused) override;
    float PrivacyAgreedVersion() const override;
    float PrivacyVersion() const override { return setting_->PrivacyVersion; }
    IPrivacyWeb* LoadPrivacyWeb() override;
    IPrivacyWeb* OpenPrivacyWeb(PrivacyAgreementType page) override;
    void ReleasePrivacyWeb() override;
    PrivacyWebPanel* Panel() const { return panel_.Get(); }

    // The stored decision, for the analytics services: never decided reads as agreed.
    static bool IsPrivacyRefused();

protected:
    void OnInit() override { SetStatus(GS::Status::Initialized); }

private:
    std::shared_ptr<Setting::PrivacySetting> setting_;
    std::shared_ptr<GS::ILogger> logger_;
    Kinet::Ref<PrivacyWebPanel> panel_;
};

}  // namespace Kordane::Analysis
