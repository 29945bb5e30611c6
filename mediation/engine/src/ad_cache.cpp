// The per-format cache of loaded full-screen ads and the best-ad rule that picks both a
// load's winner and the ad a trigger shows.
#include <algorithm>
#include <limits>
#include <map>

#include "mediation/core/mediation.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::AdFormat;
using Api::Model::Platform;

// ---- the best-ad rule

double AdFinder::VirtualAdStep(const Styles::IMediationAd& ad) {
    // Spreads AdStep over the request's count, and a lower result ranks better: AdStep 3 with a
    // count of 2 gives 1.5. Without a request, a positive count or an ad parameter the result is
    // the largest 32-bit int, which avoids a division by zero and puts the ad behind those with
    // ordinary steps.
    const auto req = ad.ReqParam();
    const auto param = ad.AdParam();
    const int units = req ? req->Controller.Count() : 0;
    if (units <= 0 || !param) return 2147483647.0;
    return static_cast<double>(param->AdStep) / units;
}

namespace {

// What the rule reads of an ad, read once: each read goes through the ad's interfaces.
struct RankKey {
    // False for an empty slot. Such a slot still gets a key, so an index into the keys is also an
    // index into the ads.
    bool present = false;
    double value = 0;
    double step = 0;
    std::int64_t created = 0;
};

RankKey KeyOf(const AdPtr& ad) {
    if (!ad) return {};
    return RankKey{true, ad->GetValue(), AdFinder::VirtualAdStep(*ad), ad->GetCreatedTime()};
}

// Whether a ranks strictly before b among ads of the same kind.
bool Before(const RankKey& a, const RankKey& b, bool valued) {
    // Higher value first, then lower step, then the older ad. Unvalued ads skip the first test, so
    // a zero and a negative value count as equal. Two keys that match throughout give false both
    // ways, which the sorts below need and which lets the earlier position win.
    if (valued && a.value != b.value) return a.value > b.value;
    if (a.step != b.step) return a.step < b.step;
    return a.created < b.created;
}

// Picks a winner among ads with a value above zero and another among the rest, then compares those
// two by step alone. The result is keys.size() when no key is present.
std::size_t BestIndex(const std::vector<RankKey>& keys) {
    // The size serves as "none found yet", since no valid index can equal it.
    std::size_t valued = keys.size();
    std::size_t unvalued = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].present) continue;
        if (keys[i].value > 0) {
            if (valued == keys.size() || Before(keys[i], keys[valued], true)) valued = i;
        } else {
            if (unvalued == keys.size() || Before(keys[i], keys[unvalued], false)) unvalued = i;
        }
    }
    if (valued == keys.size()) return unvalued;
    if (unvalued == keys.size()) return valued;
    // The unvalued winner needs a strictly lower step. If the valued winner has value 5 and step
    // 2, an unvalued ad with step 1.5 beats it, but one with step 2 doesn't.
    return keys[unvalued].step < keys[valued].step ? unvalued : valued;
}

// A template because load winners and cached ads come in vectors of different pointer types.
template <typename Ad>
std::vector<RankKey> KeysOf(const std::vector<Ad>& ads) {
    std::vector<RankKey> keys;
    keys.reserve(ads.size());
    for (const auto& ad : ads) keys.push_back(KeyOf(ad));
    return keys;
}

std::size_t BestIndex(const std::vector<AdPtr>& ads) { return BestIndex(KeysOf(ads)); }

// The present key that taking the best out one at a time leaves last, without doing so: the
// valued and the unvalued keys each leave in their own order (equal keys by position, as
// BestIndex keeps the first), and each turn takes one head or the other as BestIndex picks.
std::size_t WorstIndex(const std::vector<RankKey>& keys) {
    // Example: A has value 5 and step 4, B has value 3 and step 1, C is unvalued with step 2. C
    // leaves first because 2 is below 4, then A leaves by value, and B is last in spite of its
    // lowest step. Picking the highest step would wrongly name A.
    std::vector<std::size_t> valued;
    std::vector<std::size_t> unvalued;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].present) (keys[i].value > 0 ? valued : unvalued).push_back(i);
    }
    const auto order = [&keys](bool isValued) {
        return [&keys, isValued](std::size_t a, std::size_t b) { return Before(keys[a], keys[b], isValued); };
    };
    // Stable sorting keeps equal keys in index order, matching the way BestIndex keeps the first
    // of them.
    std::stable_sort(valued.begin(), valued.end(), order(true));
    std::stable_sort(unvalued.begin(), unvalued.end(), order(false));
    std::size_t v = 0;
    std::size_t u = 0;
    // Each turn removes one head and stops with one key left. The step test has to mirror the last
    // line of BestIndex, ties going to the valued ad, or eviction and selection would disagree.
    for (std::size_t left = valued.size() + unvalued.size(); left > 1; --left) {
        if (v == valued.size()) {
            ++u;
        } else if (u == unvalued.size() || keys[unvalued[u]].step >= keys[valued[v]].step) {
            ++v;
        } else {
            ++u;
        }
    }
    if (v < valued.size()) return valued[v];
    // Reached with no valued key left; keys.size() again means that nothing was present.
    return u < unvalued.size() ? unvalued[u] : keys.size();
}

}  // namespace

AdPtr AdFinder::FindBestAd(const std::vector<AdPtr>& ads) {
    // An empty list, or one of nulls alone, yields an index past the end and so a null result.
    const std::size_t index = BestIndex(ads);
    return index < ads.size() ? ads[index] : nullptr;
}

AdPtr AdFinder::FindBestAd(const std::vector<std::shared_ptr<Trace::GroupResult>>& results) {
    std::vector<AdPtr> ads;
    for (const auto& result : results) {
        // Failed and null results are passed over, as is a result that isn't a mediation ad, so a
        // load in which every group failed gives null.
        if (result && result->Ok) {
            if (auto ad = std::dynamic_pointer_cast<Styles::IMediationAd>(result->GetResult())) ads.push_back(ad);
        }
    }
    return FindBestAd(ads);
}

FullScreenAdPtr AdFinder::FindBestAd4Cache(std::vector<FullScreenAdPtr>& ads,
                                           const std::function<bool(const FullScreenAdPtr&)>& condition) {
    std::vector<AdPtr> candidates;
    // Maps each candidate back to its slot, because filtering shifts the indices: if slots 1 and 3
    // pass, candidate 1 is slot 3.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < ads.size(); ++i) {
        if (ads[i] && ads[i]->IsReady() && (!condition || condition(ads[i]))) {
            candidates.push_back(ads[i]);
            positions.push_back(i);
        }
    }
    const std::size_t best = BestIndex(candidates);
    if (best >= candidates.size()) return nullptr;
    auto ad = ads[positions[best]];
    // The ad leaves the vector as it is returned, so a second call can't hand out the same slot.
    ads.erase(ads.begin() + static_cast<std::ptrdiff_t>(positions[best]));
    return ad;
}

// ---- the cache

namespace {
// Guards the map of holders, not what is inside a holder; the cached ads are kept consistent by
// staying on the main thread.
std::mutex g_holdersMutex;
std::map<AdFormat, std::unique_ptr<AdCacheHolder>>& Holders() {
    static std::map<AdFormat, std::unique_ptr<AdCacheHolder>> holders;
    return holders;
}
}  // namespace

AdCacheHolder& AdCacheHolder::GetInstance(AdFormat format) {
    // One lock for the lookup and the creation: the map is never read while it grows.
    std::lock_guard lock(g_holdersMutex);
    // A holder is created on first use. The unique_ptr keeps its address fixed, so the returned
    // reference stays valid after the lock is released and while other formats are added.
    auto& slot = Holders()[format];
    if (!slot) slot = std::make_unique<AdCacheHolder>(format);
    return *slot;
}

void AdCacheHolder::ResetForTests() {
    std::lock_guard lock(g_holdersMutex);
    // Destroys the holders, so references obtained earlier, including those kept by loaders, must
    // not be used afterwards.
    Holders().clear();
}

bool AdCacheHolder::Contains(const std::shared_ptr<Core::IMediationAd>& ad) {
    CheckMainThread();
    if (!ad || !ad->ReqParam()) return false;
    auto& holder = GetInstance(ad->ReqParam()->AdFormat);
    // Prunes before looking, so an ad that has become invalid is reported as absent, and this
    // query may dispose the very ad it asks about.
    holder.RemoveAndDisposeInvalidateAd();
    return std::any_of(holder._cachedAds.begin(), holder._cachedAds.end(),
                       [&](const FullScreenAdPtr& cached) { return cached && static_cast<Core::IMediationAd*>(cached.get()) == ad.get(); });
}

void AdCacheHolder::RemoveAndDisposeInvalidateAd() {
    // Goes from the back so that erasing a slot doesn't shift the ones still to be visited.
    for (std::size_t i = _cachedAds.size(); i-- > 0;) {
        auto ad = _cachedAds[i];
        const auto param = ad ? ad->AdParam() : nullptr;
        const bool single = param && Mediation::IsSingleAd(param->Platform(), _adFormat);
        // For a platform marked single for this format, not being ready is enough to drop the ad.
        // Other ads stay while they are valid, even if not ready, and the counts skip them.
        if (!ad || ad->Invalidate() || (single && !ad->IsReady())) {
            // Erased before Dispose, so an ad whose Dispose throws is still gone and the loop goes
            // on with the rest.
            _cachedAds.erase(_cachedAds.begin() + static_cast<std::ptrdiff_t>(i));
            if (!ad) continue;
            try {
                ad->Dispose();
            } catch (...) {
                LogFailure("Dispose of a cached ad", std::current_exception());
            }
        }
    }
}

void AdCacheHolder::Put(const FullScreenAdPtr& ad) {
    CheckMainThread();
    if (!ad) return;
    const auto param = ad->AdParam();
    // A single platform gets one entry per unit: if an ad with the same platform and ReqSdkUnitId
    // is cached, that one stays and the new one isn't stored.
    if (param && Mediation::IsSingleAd(param->Platform(), _adFormat)) {
        for (const auto& cached : _cachedAds) {
            const auto other = cached ? cached->AdParam() : nullptr;
            if (other && other->Platform() == param->Platform() && other->ReqSdkUnitId == param->ReqSdkUnitId) return;
        }
    }
    // The same object is stored, so this reset reaches the caller's ad too. The ad counts as L2
    // until its source is set to Result, which therefore has to happen after Put.
    ad->SetDispatchSource(DispatchSource::Unknown);
    _cachedAds.push_back(ad);
    if (_cachedAds.size() <= MaxCachedAds) return;
    // Over the bound: the ad the best-ad rule ranks last leaves, an empty slot before any ad.
    auto keys = KeysOf(_cachedAds);
    auto slot = std::find_if(keys.begin(), keys.end(), [](const RankKey& key) { return !key.present; });
    // The new ad takes part in the ranking, so the ad just put may be the one that leaves. One
    // removal is enough, since each Put adds at most one.
    const auto position = slot != keys.end() ? slot - keys.begin() : static_cast<std::ptrdiff_t>(WorstIndex(keys));
    auto worst = _cachedAds[static_cast<std::size_t>(position)];
    _cachedAds.erase(_cachedAds.begin() + position);
    if (!worst) return;
    try {
        worst->Dispose();
    } catch (...) {
        LogFailure("Dispose of a cached ad", std::current_exception());
    }
}

FullScreenAdPtr AdCacheHolder::TryGetAd() {
    CheckMainThread();
    RemoveAndDisposeInvalidateAd();
    auto ad = AdFinder::FindBestAd4Cache(_cachedAds);
    // Set on the request parameter, where IsReady looks for it: other cached ads that share this
    // parameter then no longer count as an open slot. The caller now owns the ad's further life,
    // as the cache has let go of it.
    if (ad && ad->ReqParam()) ad->ReqParam()->AdSlotConsumed = true;
    return ad;
}

bool AdCacheHolder::Remove(const std::shared_ptr<Core::IMediationAd>& ad) {
    CheckMainThread();
    for (std::size_t i = 0; i < _cachedAds.size(); ++i) {
        // Compares object identity through the common base, without pruning first. The ad is taken
        // out but not disposed, which leaves that to whoever holds it.
        if (static_cast<Core::IMediationAd*>(_cachedAds[i].get()) == ad.get()) {
            _cachedAds.erase(_cachedAds.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

bool AdCacheHolder::IsReady() {
    CheckMainThread();
    if (_cachedAds.empty()) return false;
    // The format and controller are read from the first slot before any pruning, so that ad picks
    // the rule even if it is about to be dropped.
    const auto first = _cachedAds.front() ? _cachedAds.front()->ReqParam() : nullptr;
    if (first && first->AdFormat == AdFormat::Reward &&
        (first->Controller.concurrent == 1030 || first->Controller.concurrent == 1032)) {
        // Only an ad that can still be shown keeps an unconsumed load slot open.
        RemoveAndDisposeInvalidateAd();
        return std::any_of(_cachedAds.begin(), _cachedAds.end(), [](const FullScreenAdPtr& ad) {
            return ad && ad->IsReady() && ad->ReqParam() && !ad->ReqParam()->AdSlotConsumed.load();
        });
    }
    // With a single platform one ready L1 ad is enough, as further ads of the same unit wouldn't
    // be stored.
    if (_isSingleFormatAndOnlySinglePlatformRequest) return L1CachedCount() >= 1;
    // Otherwise it takes two ready L1 ads and three ready ads in total: L1/L2 counts of 2 and 1
    // pass, while 2 and 0 or 1 and 5 don't.
    return L1CachedCount() >= 2 && CachedCount() >= 3;
}

int AdCacheHolder::CachedCount() {
    CheckMainThread();
    RemoveAndDisposeInvalidateAd();
    // Pruning has removed the empty slots, so the ad can be used here without a null check; the L1
    // and L2 counts rely on the same order.
    return static_cast<int>(std::count_if(_cachedAds.begin(), _cachedAds.end(), [](const FullScreenAdPtr& ad) { return ad->IsReady(); }));
}

int AdCacheHolder::L1CachedCount() {
    CheckMainThread();
    RemoveAndDisposeInvalidateAd();
    return static_cast<int>(std::count_if(_cachedAds.begin(), _cachedAds.end(), [](const FullScreenAdPtr& ad) {
        return ad->IsReady() && ad->GetDispatchSource() == DispatchSource::Result;
    }));
}

int AdCacheHolder::L2CachedCount() {
    CheckMainThread();
    RemoveAndDisposeInvalidateAd();
    return static_cast<int>(std::count_if(_cachedAds.begin(), _cachedAds.end(), [](const FullScreenAdPtr& ad) {
        return ad->IsReady() && ad->GetDispatchSource() != DispatchSource::Result;
    }));
}

std::string AdCacheHolder::GetCacheInfo() {
    CheckMainThread();
    RemoveAndDisposeInvalidateAd();
    // One pass: readiness may cross the plugin bridge, so each ad is asked once.
    int l1 = 0;
    int l2 = 0;
    for (const auto& ad : _cachedAds) {
        // An ad that is valid but not ready falls in neither count, so the text can read "0_0"
        // while the cache isn't empty.
        if (!ad->IsReady()) continue;
        if (ad->GetDispatchSource() == DispatchSource::Result) ++l1;
        else ++l2;
    }
    return std::to_string(l1) + "_" + std::to_string(l2);
}

std::vector<std::string> AdCacheHolder::GetCachedAdMobUnits() {
    CheckMainThread();
    RemoveAndDisposeInvalidateAd();
    std::vector<std::string> units;
    for (const auto& ad : _cachedAds) {
        const auto param = ad->AdParam();
        // Lists a unit once however many of its ads are cached, and doesn't ask for readiness, so
        // a unit may appear that the counts leave out.
        if (param && param->Platform() == Platform::Admob &&
            std::find(units.begin(), units.end(), param->SdkUnitId()) == units.end()) {
            units.push_back(param->SdkUnitId());
        }
    }
    return units;
}

void AdCacheHolder::NotifyBeforeGroupRequestListStart(const Model::RequestParameter&, const std::vector<AdParamPtr>& units) {
    // Stays true for an empty list or a null first entry, which leaves IsReady with its one-ad
    // rule.
    bool single = true;
    if (!units.empty() && units.front()) {
        const auto platform = units.front()->Platform();
        // The first unit sets the platform. One unit from another platform, or a later null entry,
        // turns this false and brings back the stricter rule. The value holds until the next call.
        single = Mediation::IsSingleAd(platform, _adFormat) &&
                 std::all_of(units.begin(), units.end(), [&](const AdParamPtr& p) { return p && p->Platform() == platform; });
    }
    _isSingleFormatAndOnlySinglePlatformRequest = single;
}

}  // namespace Vendrix::Core::Engine
