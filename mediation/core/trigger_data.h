#pragma once
// One show attempt of a loader, and the rule that refuses interstitial triggers made
// right after the app came back to the foreground.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mediation/core/api_model.h"

namespace Vendrix::Core {

// What a trigger needs of its loader; the per-format loaders implement it.
class IAdLoader {
public:
    virtual ~IAdLoader() = default;
    virtual Api::Model::AdFormat GetAdFormat() const = 0;
    virtual std::shared_ptr<Api::Model::Params::LocalExtraParams> GetLocalExtraParams() const = 0;
};

}  // namespace Vendrix::Core

namespace Vendrix::Core::Model {

class TriggerData {
public:
    TriggerData(std::shared_ptr<IAdLoader> adLoader, std::string scene, const Api::Model::Params::TriggerParams& triggerParams);
    void OverrideDataForBanner(std::string scene);

    std::shared_ptr<IAdLoader> AdLoader;
    std::int64_t TriggerTime = 0;
    std::string Scene;
    Api::Model::Params::TriggerParams TriggerParams;
    std::shared_ptr<Api::Model::Params::LocalExtraParams> LocalExtraParams;
};

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Utils {

class BackgroundTriggerChecker {
public:
    static constexpr int TriggerTimeThresholdFromBackground = 5;  // seconds
    static bool CanTrigger(const Model::TriggerData& triggerData);
    // The app's last return to the foreground in whole seconds since 1970, from the
    // plugin's key-value store; the plugin bridge installs the reader.
    static void SetLastResumeSecondsReader(std::function<std::int64_t()> reader);
};

}  // namespace Vendrix::Core::Utils
