/*
 * Forwards the public API's calls to the mediation core, the plugin helper and the consent
 * controller, and turns paid and winning ads into AdInfo records for subscribers. Subscribers sit
 * in lists that are never edited in place: a change publishes a new list, and a dispatch walks the
 * one it loaded. Install has to run before revenue reported through AdRevenueSeam can reach
 * OnAdPaidEvent. Both event paths work out a network id first, then stop early when nobody
 * listens.
 */
#include "mediation/engine/arbiton.h"

#include <cmath>
#include <exception>

#include "framework/sync_context.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/mediation.h"
#include "mediation/core/utils.h"
#include "mediation/engine/ump_controller.h"

namespace Vendrix::Api {

using Core::Utils::L;
using Model::Platform;

// ---- handler lists

std::shared_ptr<const HandlerList::List> HandlerList::Load() const { return std::atomic_load(&_list); }

// Copies the current list, appends the handler and publishes the copy only if no other thread
// changed the list meanwhile. A failed exchange reloads current, so the next round builds on the
// newer list and no concurrent Add or Remove is lost.
HandlerList::Token HandlerList::Add(Handler handler) {
    const Token token = _next.fetch_add(1);
    auto entry = std::make_shared<Handler>(std::move(handler));
    auto current = Load();
    while (true) {
        auto next = std::make_shared<List>(*current);
        next->emplace_back(token, entry);
        std::shared_ptr<const List> desired = next;
        if (std::atomic_compare_exchange_weak(&_list, &current, desired)) return token;
    }
}

// Uses the same copy and exchange loop as Add. An unknown token just publishes an equal list. A
// dispatch that is already running keeps its old list, so it may still call the removed handler
// once.
void HandlerList::Remove(Token token) {
    auto current = Load();
    while (true) {
        auto next = std::make_shared<List>();
        for (const auto& entry : *current) {
            if (entry.first != token) next->push_back(entry);
        }
        std::shared_ptr<const List> desired = next;
        if (std::atomic_compare_exchange_weak(&_list, &current, desired)) return;
    }
}

bool HandlerList::Empty() const { return Load()->empty(); }

void HandlerList::Clear() { std::atomic_store(&_list, std::shared_ptr<const List>(std::make_shared<const List>())); }

void HandlerList::Invoke(const Model::AdInfo& info) const {
    // Holding this snapshot lets a handler add or remove handlers during the loop without
    // disturbing the iteration; such changes show from the next Invoke on.
    const auto list = Load();
    for (const auto& entry : *list) {
        // One handler's fault must not starve the handlers after it.
        try {
            (*entry.second)(info);
        } catch (const std::exception& e) {
            L::E(std::string("Arbiton handler failed: ") + e.what());
        } catch (...) {
            L::E("Arbiton handler failed");
        }
    }
}

// ---- the facade

Arbiton& Arbiton::Instance() {
    static Arbiton instance;
    return instance;
}

void Arbiton::InitializeAsync(std::function<void()> onCompleted) { Core::Mediation::Instance().InitializeAsync(std::move(onCompleted)); }
bool Arbiton::TestMode() const { return Core::Mediation::Instance().TestMode; }
void Arbiton::SetDebugMode(bool debug) { Core::Mediation::Instance().SetDebugMode(debug); }
bool Arbiton::IsPadDevice() { return Core::Mediation::Instance().IsPadDevice(); }
bool Arbiton::AdaptiveBanner() const { return Vendrix::Plugins::PluginManagerHelper::AdaptiveBanner(); }
void Arbiton::SetAdaptiveBanner(bool value) { Vendrix::Plugins::PluginManagerHelper::SetAdaptiveBanner(value); }
std::int32_t Arbiton::GetAdaptiveBannerHeightInPx() {
    return Vendrix::Plugins::PluginManagerHelper::GetAdaptiveBannerHeightInPx(IsPadDevice());
}
bool Arbiton::UmpPrivacyOptionsRequired() { return Extension::Ump::UmpController::PrivacyOptionsRequired(); }
void Arbiton::ShowUmpPrivacyOptionsForm() {
    Extension::Ump::UmpController::ShowPrivacyOptionsForm([](std::optional<Core::Consent::FormError> error) {
        L::D("Ump ShowPrivacyOptionsForm 结果：errorCode=" + (error ? std::to_string(error->ErrorCode) : std::string()) +
             " errorMsg=" + (error ? error->Message : std::string()));
    });
}

void Arbiton::OnAdPaidEvent(const std::string& unitId, Model::AdFormat adFormat, Platform platform,
                            std::shared_ptr<Model::AdValue> adValue, std::shared_ptr<Core::Styles::ExtraParams> extraParams) {
    // The code below reads the value without further checks, so a missing one becomes zero.
    if (!adValue) adValue = std::make_shared<Model::AdValue>(0, "");
    int networkId = static_cast<int>(platform);
    const bool mediated = extraParams && Core::Mediation::IsMediationPlatform(platform);
    if (mediated) {
        const int mapped = extraParams->NetworkId(platform);
        // A result of -1 means there is no mapping, and the platform's own number stays in place.
        if (mapped != -1) networkId = mapped;
    }
    if (Core::Mediation::Instance().TestMode) {
        const std::int64_t origin = adValue->Value;
        // Test mode raises small values in the shared AdValue itself, so handlers get the raised
        // number too: 2500 becomes 100000 with 2500 logged as originValue, while 250000 stays as
        // it is.
        if (adValue->Value <= 100000) adValue->Value = 100000;
        std::string line = "Uac broadcast => adFormat:" + std::string(Model::AdFormatName(adFormat)) +
                           ",platform:" + Model::PlatformName(platform) + ",value:" + std::to_string(adValue->Value) +
                           ",originValue:" + std::to_string(origin);
        if (mediated) {
            line += ",networkId:" + std::to_string(networkId) + ",networkName:" + extraParams->NetworkName().value_or("") +
                    ",networkPlacement:" + extraParams->NetworkPlacement().value_or("") +
                    ",PlacementName:" + extraParams->PlacementName().value_or("");
        }
        L::I(line);
    }
    auto& self = Instance();
    if (self.OnAdRevenuePaidEvent.Empty()) return;
    Model::AdInfo info(adFormat, platform, unitId, adValue);
    if (extraParams) {
        info.PlacementName = extraParams->PlacementName();
        info.NetworkName = extraParams->NetworkName();
        info.NetworkPlacement = extraParams->NetworkPlacement();
    }
    info.NetworkId = networkId;
    self.OnAdRevenuePaidEvent.Invoke(info);
}

void Arbiton::InvokeWinnerAdLoaded(const std::shared_ptr<Core::Styles::IMediationAd>& ad) {
    if (!ad || !ad->AdParam() || !ad->ReqParam()) return;
    const Platform platform = ad->AdParam()->Platform();
    // A Facebook winner raises no winner event.
    if (platform == Platform::Facebook) return;
    int networkId = static_cast<int>(platform);
    const auto& extra = ad->GetExtraData();
    if (Core::Mediation::IsMediationPlatform(platform) && extra.NetworkId) {
        try {
            std::size_t used = 0;
            const int parsed = std::stoi(*extra.NetworkId, &used);
            // std::stoi stops at the first character that is no digit, so the whole text must have
            // been used: "12ab" gives 12 with used at 2 of 4 and is rejected. Text without a
            // number, or one too large for int, throws and leaves the platform's number.
            if (used == extra.NetworkId->size() && parsed != -1) networkId = parsed;
        } catch (const std::exception&) {
        }
    }
    auto& self = Instance();
    if (self.OnWinnerAdLoadedEvent.Empty()) return;
    // A price per thousand impressions times 1000 is micros for one impression: 2.5 gives 2500.
    const auto micros = static_cast<std::int64_t>(std::nearbyint(ad->GetValue() * 1000.0));
    Model::AdInfo info(ad->ReqParam()->AdFormat, platform, ad->AdParam()->SdkUnitId(),
                       std::make_shared<Model::AdValue>(micros, "USD"));
    // The placement comes from the request's scene here, whereas OnAdPaidEvent takes it from the
    // extra parameters.
    info.PlacementName = ad->ReqParam()->GetScene();
    info.NetworkId = networkId;
    info.NetworkName = extra.NetworkName;
    info.NetworkPlacement = extra.NetworkPlacement;
    self.OnWinnerAdLoadedEvent.Invoke(info);
}

void Arbiton::Install() {
    // The callback captures nothing and reaches the facade through Instance, so it has no lifetime
    // to manage.
    Core::Styles::AdRevenueSeam::Set([](const std::string& unitId, Model::AdFormat format, Platform platform,
                                        Core::Styles::AdValuePtr value, Core::Styles::ExtraParamsPtr extras) {
        OnAdPaidEvent(unitId, format, platform, std::move(value), std::move(extras));
    });
}

}  // namespace Vendrix::Api
