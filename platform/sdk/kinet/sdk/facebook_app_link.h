#pragma once
// The simulated Facebook SDK's deferred app link (SimConfig's facebook.deferred_link).
#include <functional>
#include <string>

namespace Kinet::Sdk::Facebook {

struct AppLinkResult {
    std::string Url;
    std::string TargetUrl;
};

// Answers facebook.deferred_link.delay_ms (unscaled) later on the main thread; without a
// configured link the result's texts are empty.
void FetchDeferredAppLinkData(std::function<void(const AppLinkResult&)> callback);

}  // namespace Kinet::Sdk::Facebook
