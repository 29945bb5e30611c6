#pragma once
// The library's start-up behind Mediation::InitializeAsync: the core module, consent
// gathering, then (once consent allows ads) the plugin and the ad networks, and the
// start-up statistics sent as "lib_mediation_initialize".
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediation/core/analytics_gate.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/core/consent.h"

namespace Vendrix::Core {

class InitializeStatistical : public std::enable_shared_from_this<InitializeStatistical> {
public:
    void OnInitializeStart();
    void OnInitializeCoreStart();
    void OnInitializeCoreEnd();
    void OnInitializeUmpStart();
    void OnInitializeUmpEnd(bool canRequestAds);
    void OnInitializeThirdAdsSdkStart();
    // Runs the start with a wrapping callback that notes the network's result and time,
    // then passes the flag on. The returned callback reports a start that never answered
    // (a time-out) as failed; whichever comes first counts, the other is dropped.
    std::function<void()> ExecuteInitializePlatform(const PlatformInfo& platformInfo,
                                                    std::shared_ptr<Plugins::IInitializedCallback> callback,
                                                    const std::function<void(const PlatformInfo&, std::shared_ptr<Plugins::IInitializedCallback>)>& start);
    void OnInitializeThirdAdsSdkEnd();
    // Sends "lib_mediation_initialize" with every parameter in the order added.
    void OnInitializeEnd(bool success);
    std::vector<Extension::Analytics::EventParameter> Parameters() const;

private:
    void Add(Extension::Analytics::EventParameter parameter);
    static std::int64_t Now();

    mutable std::mutex _mutex;
    std::vector<Extension::Analytics::EventParameter> _eventParameters;
    std::int64_t _initializeStartTime = 0;
    std::int64_t _initializeCoreStartTime = 0;
    std::int64_t _initializeUmpStartTime = 0;
    std::int64_t _initializeThirdAdsSdkStartTime = 0;
    bool _started = false;
};

}  // namespace Vendrix::Core

namespace Vendrix::Core::Engine {

// Time-outs (unscaled seconds) for a plugin or must-confirm network that never answers.
inline constexpr double PluginStartTimeout = 10.0;
inline constexpr double NetworkStartTimeout = 10.0;

class MediationStartup final : public Consent::IStartup {
public:
    void InitializeAsync(std::function<void()> onInitialized) override;
    void InitializeUmpModule(bool fromInitialize) override;
};

// Installs the start-up and the consent seams into the core object's hooks.
void Install();
// Tests: the start-up's process state starts again (with Mediation::ResetForTests).
void ResetForTests();

}  // namespace Vendrix::Core::Engine
