// The logic's extension list and the bidding win-rate optimisation: a Meta bid loads its
// creative only once it is known to beat the AdMob and AppLovin competitors.
#include <algorithm>
#include <stdexcept>

#include "mediation/core/mediation.h"
#include "mediation/core/role_cast.h"
#include "mediation/engine/bidding.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::Platform;
using Bidding::RequestFacebookCreativeReason;

namespace {
// A null unit matches neither this test nor the next one, so callers can pass list entries
// unchecked.
bool IsMeta(const AdParamPtr& unit) { return unit && unit->Platform() == Platform::Facebook; }
bool IsCompetitor(const AdParamPtr& unit) {
    return unit && (unit->Platform() == Platform::Admob || unit->Platform() == Platform::Applovin);
}
}  // namespace

bool FunctionSwitch::IsBiddingWinRateOptimizationOn(int mode, const std::vector<AdParamPtr>& units) {
    return Utils::Utils2::IsCsV10Plus(mode) && std::any_of(units.begin(), units.end(), IsMeta);
}

// ---- the extension list

std::shared_ptr<LogicExt> LogicExt::Create(const BaseLogic& logic) {
    auto ext = std::make_shared<LogicExt>();
    if (FunctionSwitch::IsBiddingWinRateOptimizationOn(logic.ReqParam()->Controller.concurrent, logic.GetAdParameterList())) {
        auto bidding = std::make_shared<BiddingWinRateOptimization>(logic.ReqParam(), logic.GetAdParameterList());
        // The checkpoints need weak_from_this, which works only once a shared_ptr owns the object;
        // the constructor could not start them.
        bidding->StartCheckpoints();
        ext->_logicExtImpls.push_back(bidding);
    }
    return ext;
}

// One extension that throws must not keep the others from their call.
#define ZORRIN_EACH_EXT(call)                                                 \
    for (const auto& impl : _logicExtImpls) {                                 \
        try {                                                                 \
            impl->call;                                                       \
        } catch (...) {                                                       \
            LogFailure("Logic extension", std::current_exception());         \
        }                                                                     \
    }

void LogicExt::OnSingleAdRequest(const std::shared_ptr<BaseRequest>& request) { ZORRIN_EACH_EXT(OnSingleAdRequest(request)) }
void LogicExt::OnSingleAdBiddingSuccess(const AdPtr& ad) { ZORRIN_EACH_EXT(OnSingleAdBiddingSuccess(ad)) }
void LogicExt::OnSingleAdBiddingFailure(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
    ZORRIN_EACH_EXT(OnSingleAdBiddingFailure(request, error))
}
void LogicExt::OnSingleAdLoaded(const AdPtr& ad) { ZORRIN_EACH_EXT(OnSingleAdLoaded(ad)) }
void LogicExt::OnSingleAdFailToLoad(const std::shared_ptr<BaseRequest>& request, const ErrorPtr& error) {
    ZORRIN_EACH_EXT(OnSingleAdFailToLoad(request, error))
}
void LogicExt::OnLogicDecided() { ZORRIN_EACH_EXT(OnLogicDecided()) }
#undef ZORRIN_EACH_EXT

// ---- bid delegates

void BiddingWinRateOptimization::BiddingAdDelegate::TryNotifyLoadAdCreative(RequestFacebookCreativeReason reason) {
    // Both notify methods share this flag, so an ad gets one verdict at most and the first one
    // stands. It is set before the call, which makes a nested notification return at once.
    if (_isNotified) return;
    _isNotified = true;
    if (MediationAd) MediationAd->NotifyLoadAdCreative(reason);
    if (reason != RequestFacebookCreativeReason::WinBeforeWaiting && reason != RequestFacebookCreativeReason::AfterWaiting) {
        throw std::invalid_argument("Unknown reason: " + std::to_string(static_cast<int>(reason)));
    }
}

void BiddingWinRateOptimization::BiddingAdDelegate::TryNotifyNotLoadAdCreative() {
    if (_isNotified) return;
    _isNotified = true;
    if (MediationAd) MediationAd->NotifyNotLoadAdCreative();
}

// ---- the optimisation

BiddingWinRateOptimization::BiddingWinRateOptimization(ReqParamPtr reqParam, const std::vector<AdParamPtr>& units)
    : _reqParam(std::move(reqParam)) {
    // Counts the Meta bids whose outcome is awaited and lists the competitors still loading. The
    // bid and load callbacks below keep both up to date.
    for (const auto& unit : units) {
        if (IsMeta(unit)) ++_biddingCount;
        if (IsCompetitor(unit)) _requestingComparedAdParameterList.push_back(unit);
    }
}

// Stops a routine still waiting when nobody reported a decision; after an earlier OnLogicDecided
// this call returns at once.
BiddingWinRateOptimization::~BiddingWinRateOptimization() { OnLogicDecided(); }

void BiddingWinRateOptimization::StartCheckpoints() {
    // The routine gets only a weak pointer, so a pending checkpoint does not keep the optimisation
    // alive.
    _checkpoints = MediationBehavior::Instance().StartRoutine(Checkpoints(weak_from_this()));
}

Kinet::Routine BiddingWinRateOptimization::Checkpoints(std::weak_ptr<BiddingWinRateOptimization> weak) {
    co_yield Kinet::WaitForSecondsRealtime(3.0f);
    // The locked pointer lives only inside this if statement and is released before the next wait.
    if (auto self = weak.lock(); self && !self->_ended) {
        self->EnterPhase(TimeSpan::TIME_SPAN_3_7);
    } else {
        co_return;
    }
    // Four more seconds after the first three put the last phase at about seven seconds from the
    // start.
    co_yield Kinet::WaitForSecondsRealtime(4.0f);
    if (auto self = weak.lock(); self && !self->_ended) self->EnterPhase(TimeSpan::TIME_SPAN_7_MAX);
}

// Passing time alone can change the verdict, so each new phase runs the decision again without
// waiting for an ad event.
void BiddingWinRateOptimization::EnterPhase(TimeSpan phase) {
    _timeSpan = phase;
    TryNotifyWhetherToLoadAdCreative();
}

void BiddingWinRateOptimization::OnLogicDecided() {
    // A decided load has no held creative left to decide on: the checkpoints end with it.
    if (_ended) return;
    _ended = true;
    if (_checkpoints.IsValid()) {
        // The member is cleared before the stop, so it no longer refers to a routine being ended.
        // The Exists test matters because the destructor also comes here, possibly after the
        // behaviour is gone.
        auto handle = std::move(_checkpoints);
        _checkpoints = {};
        if (handle.IsRunning() && MediationBehavior::Exists()) MediationBehavior::Instance().StopRoutine(handle);
    }
}

void BiddingWinRateOptimization::OnSingleAdRequest(const std::shared_ptr<BaseRequest>& request) {
    if (!request || !IsMeta(request->AdParam())) return;
    // Clients that do not offer the bidding interface are left alone, and their creatives are not
    // held back by this call.
    if (auto* api = Utils::RoleCast<Bidding::IBiddingAdApi>(request->GetProxyClient().get())) {
        api->SetInterceptAdCreativeRequest(request->AdParam()->ReqSdkUnitId, true);
    }
}

void BiddingWinRateOptimization::OnSingleAdBiddingSuccess(const AdPtr& ad) {
    if (!ad || !IsMeta(ad->AdParam())) return;
    _successBiddingAds.emplace_back(ad);
    TryNotifyWhetherToLoadAdCreative();
}

void BiddingWinRateOptimization::OnSingleAdBiddingFailure(const std::shared_ptr<BaseRequest>& request, const ErrorPtr&) {
    if (!request || !IsMeta(request->AdParam())) return;
    // A failed bid is no longer waited for and can complete the first phase: with three Meta units
    // and two bids in, one failure makes the count 2 and the decision goes ahead.
    --_biddingCount;
    TryNotifyWhetherToLoadAdCreative();
}

// Matches by pointer, not by unit id, and leaves the list unchanged if the unit is not in it.
void BiddingWinRateOptimization::RemoveRequesting(const AdParamPtr& unit) {
    auto& list = _requestingComparedAdParameterList;
    const auto it = std::find(list.begin(), list.end(), unit);
    if (it != list.end()) list.erase(it);
}

void BiddingWinRateOptimization::OnSingleAdLoaded(const AdPtr& ad) {
    if (!ad || !IsCompetitor(ad->AdParam())) return;
    _successComparedAdList.push_back(ad);
    // Must come before the decision, or the unit's estimate would still count beside its real
    // value. With an estimate of 10, a loaded value of 6 and a bid of 8, the stale entry would
    // keep the bid waiting although it has won.
    RemoveRequesting(ad->AdParam());
    TryNotifyWhetherToLoadAdCreative();
}

void BiddingWinRateOptimization::OnSingleAdFailToLoad(const std::shared_ptr<BaseRequest>& request, const ErrorPtr&) {
    if (!request || !IsCompetitor(request->AdParam())) return;
    RemoveRequesting(request->AdParam());
    TryNotifyWhetherToLoadAdCreative();
}

void BiddingWinRateOptimization::TryNotifyWhetherToLoadAdCreative() {
    // Every event and checkpoint ends up here. The method finds the highest Meta bid, turns down
    // the others, and then loads the leader's creative, refuses it, or leaves it for a later call.
    if (_ended || _successBiddingAds.empty()) return;
    std::size_t lead = 0;
    for (std::size_t i = 1; i < _successBiddingAds.size(); ++i) {
        // The strict comparison keeps the earlier bid as leader on a tie.
        if (_successBiddingAds[i].MediationAd->GetValue() > _successBiddingAds[lead].MediationAd->GetValue()) lead = i;
    }
    auto& leader = _successBiddingAds[lead];
    if (!leader.IsInterceptAdCreativeRequest() || leader.IsNotified()) return;
    for (std::size_t i = 0; i < _successBiddingAds.size(); ++i) {
        // Lower bids are refused even while the first phase still waits for more, since only the
        // leader may load its creative.
        if (i != lead) _successBiddingAds[i].TryNotifyNotLoadAdCreative();
    }
    // In the first three seconds the leader waits until every Meta bid has succeeded or failed;
    // later phases decide with the bids at hand.
    if (_timeSpan == TimeSpan::TIME_SPAN_0_3 && _biddingCount != static_cast<int>(_successBiddingAds.size())) return;
    const double v = leader.MediationAd->GetValue();
    double best = -1;
    for (const auto& ad : _successComparedAdList) best = std::max(best, ad->GetValue());
    // A tie goes to the competitor, which has already loaded. With no competitor loaded, best is
    // -1 and does not stop a bid of zero or more.
    if (v <= best) {
        leader.TryNotifyNotLoadAdCreative();
        return;
    }
    // After the last checkpoint, competitors still loading no longer count; beating the loaded
    // ones is enough.
    if (_timeSpan == TimeSpan::TIME_SPAN_7_MAX) {
        leader.TryNotifyLoadAdCreative(RequestFacebookCreativeReason::AfterWaiting);
        return;
    }
    // The bound is the highest value a competitor has reached or is expected to reach. With a bid
    // of 12, a loaded ad at 8 and a pending unit estimated at 15, the bound is 15 and nothing is
    // sent. If that unit fails, the bound drops to 8 and the creative loads.
    double bound = best;
    for (const auto& unit : _requestingComparedAdParameterList) {
        bound = std::max(bound, static_cast<double>(unit->ECpm()));
        // A pending AppLovin unit counts for at least the request's floor price, read afresh on
        // each pass.
        if (unit->Platform() == Platform::Applovin) bound = std::max(bound, _reqParam ? _reqParam->FloorPrice.load() : 0.0);
    }
    if (v > bound) leader.TryNotifyLoadAdCreative(RequestFacebookCreativeReason::WinBeforeWaiting);
}

}  // namespace Vendrix::Core::Engine
