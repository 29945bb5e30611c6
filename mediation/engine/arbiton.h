#pragma once
// The facade the game holds: start-up, debug and test-mode flags, the consent
// platform's privacy options, and the revenue and winner notifications.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediation/clients/ad_records.h"
#include "mediation/clients/mediated_ads.h"
#include "mediation/core/api_model.h"

namespace Vendrix::Api {

using OnAdRevenuePaidEvent = std::function<void(const Model::AdInfo&)>;
using OnWinnerAdLoadedEvent = std::function<void(const Model::AdInfo&)>;

// A copy-on-write handler list: adding and removing swap the whole list, so a
// subscription from another thread never loses a concurrent one.
class HandlerList {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Model::AdInfo&)>;
    Token Add(Handler handler);
    void Remove(Token token);
    bool Empty() const;
    // Every handler runs; one that throws is logged and the others still run.
    void Invoke(const Model::AdInfo& info) const;
    void Clear();

private:
    using List = std::vector<std::pair<Token, std::shared_ptr<Handler>>>;
    std::shared_ptr<const List> Load() const;
    std::shared_ptr<const List> _list = std::make_shared<const List>();
    std::atomic<Token> _next{1};
};

class Arbiton final {
public:
    static Arbiton& Instance();

    // The core's start-up; onCompleted runs once consent allowed ads and the networks started.
    void InitializeAsync(std::function<void()> onCompleted);
    bool TestMode() const;
    void SetDebugMode(bool debug);
    bool IsPadDevice();
    bool AdaptiveBanner() const;
    void SetAdaptiveBanner(bool value);
    std::int32_t GetAdaptiveBannerHeightInPx();
    bool UmpPrivacyOptionsRequired();
    void ShowUmpPrivacyOptionsForm();

    HandlerList OnAdRevenuePaidEvent;
    HandlerList OnWinnerAdLoadedEvent;

    // Library-internal: a paid impression (the clients' revenue seam and the Meta estimate).
    static void OnAdPaidEvent(const std::string& unitId, Model::AdFormat adFormat, Model::Platform platform,
                              std::shared_ptr<Model::AdValue> adValue, std::shared_ptr<Core::Styles::ExtraParams> extraParams);
    // Library-internal: a full-screen load's winner.
    static void InvokeWinnerAdLoaded(const std::shared_ptr<Core::Styles::IMediationAd>& ad);
    // Connects the clients' revenue seam to the facade (the start-up installs it).
    static void Install();

private:
    Arbiton() = default;
};

}  // namespace Vendrix::Api
