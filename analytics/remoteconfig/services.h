#pragma once
// The remote-configuration package's two services.
#include <map>
#include <memory>
#include <string>

#include "analytics/remoteconfig/remote_config.h"

namespace Kordane::RemoteConfig::Service {

// Serves the local defaults alone; its fetch is a Success at once.
class DebugService final : public GS::PackageService<Module::RemoteConfigModule>,
                           public IRemoteConfigService,
                           public std::enable_shared_from_this<DebugService> {
public:
    explicit DebugService(Module::RemoteConfigModule& module) : PackageService(module) {}
    bool Enable() const override;
    Kinet::Task<FetchResult> OnGetFetchResultAsync(RemoteSource source) override;
    std::shared_ptr<IConfigValue> OnGetConfigValue(const std::string& key) override;

    std::map<std::string, std::shared_ptr<Model::ConfigValue>> ConfigDict;

protected:
    std::string ServiceTag() const override { return "DebugService"; }
    void OnInitializing(Module::RemoteConfigModule& module) override;

private:
    Kinet::TaskCompletionSource<FetchResult> fetchResult_;
};

// Over the Firebase Remote Config SDK, after the Firebase readiness gate.
class FirebaseService final : public GS::PackageService<Module::RemoteConfigModule>,
                              public IRemoteConfigService,
                              public std::enable_shared_from_this<FirebaseService> {
public:
    explicit FirebaseService(Module::RemoteConfigModule& module) : PackageService(module) {}
    bool Enable() const override;
    Kinet::Task<FetchResult> OnGetFetchResultAsync(RemoteSource source) override;
    std::shared_ptr<IConfigValue> OnGetConfigValue(const std::string& key) override;

    // Made public for the start coroutine.
    void SetStatus(GS::Status status) override { PackageService::SetStatus(status); }
    void Log(std::string_view message, GS::LogLevel level) override { PackageService::Log(message, level); }
    void CompleteFetch(FetchResult result) { fetchResult_.TrySetResult(result); }
    Module::RemoteConfigModule& Module() const { return MainModule(); }

protected:
    std::string ServiceTag() const override { return "FirebaseService"; }
    void OnInitializing(Module::RemoteConfigModule& module) override;

private:
    Kinet::TaskCompletionSource<FetchResult> fetchResult_;
    // What the SDK would answer with its defaults, for while it has none (gate pending or failed).
    std::map<std::string, std::string> locals_;
};

}  // namespace Kordane::RemoteConfig::Service
