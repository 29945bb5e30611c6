// The CsMax V5/V7 cascade over a placement's AppLovin units: one unit at a time, from
// the default or the best recent fill, upward while a preset beats what loaded, and for
// rewarded ads downward until two ads are held.
#include <algorithm>
#include <set>

#include "mediation/core/database.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/cs.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::AdFormat;
using Api::Model::Platform;
using Trace::MediationError;

// Gives one pair per unit in the order of units, which is what lets _prefabValues[i] stand for
// _requests[i]. A unit that no entry names gets 0. With entries a=5, a=9, b=2 and units b, a, c
// the presets are 2, 5, 0.
std::vector<std::pair<std::string, double>> BaseCsMaxV5PlusRequest::PresetValues(const std::vector<AdParamPtr>& units,
                                                                                 const Model::AdsGlobalConfig& global) {
    const auto entries = global.CsIdValues();
    std::set<std::string> seen;
    std::string repeated;
    for (const auto& entry : entries) {
        if (!seen.insert(entry.id).second) repeated += (repeated.empty() ? "" : ",") + entry.id;
    }
    if (!repeated.empty()) {
        // Once per configuration, not once per load.
        static std::mutex mutex;
        static std::set<std::string> warned;
        std::lock_guard lock(mutex);
        if (warned.insert(repeated).second) Utils::L::W("cs_id_value names " + repeated + " more than once; the first entry applies");
    }
    std::vector<std::pair<std::string, double>> values;
    values.reserve(units.size());
    for (const auto& unit : units) {
        double preset = 0;
        for (const auto& entry : entries) {
            if (entry.id == unit->SdkUnitId()) {
                preset = entry.Value();
                break;
            }
        }
        values.emplace_back(unit->SdkUnitId(), preset);
    }
    return values;
}

BaseCsMaxV5PlusRequest::BaseCsMaxV5PlusRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                                               const std::shared_ptr<CancelToken>& token, int maxUpwardTimes)
    : BasicGroupRequest(logic, std::move(requests), token), _maxUpwardTimes(maxUpwardTimes) {
    // Must come before the presets are read: it keeps the two lists aligned, and PresetValues,
    // IndexOf and the walks dereference units without a null test.
    _requests.erase(std::remove(_requests.begin(), _requests.end(), nullptr), _requests.end());
    // The base got a copy of logic, not a move, so it can still be locked here. If the logic is
    // gone, the presets come from a default configuration.
    if (auto owner = logic.lock()) ReqParam = owner->ReqParam();
    _prefabValues = PresetValues(_requests, ReqParam ? ReqParam->AdsGlobalConfig_ : Model::AdsGlobalConfig{});
}

void BaseCsMaxV5PlusRequest::StartGroupRequest() {
    // Nobody awaits the cascade, so it catches its own failures; the shared pointer it is given
    // keeps the group alive until it ends.
    Kinet::Forget(Cascade(std::static_pointer_cast<BaseCsMaxV5PlusRequest>(shared_from_this())));
}

// The object itself is preferred over an equal id, so of two units that share an id the exact one
// is found.
int BaseCsMaxV5PlusRequest::IndexOf(const AdParamPtr& unit) const {
    if (!unit) return -1;
    for (std::size_t i = 0; i < _requests.size(); ++i) {
        if (_requests[i] == unit) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < _requests.size(); ++i) {
        if (_requests[i]->SdkUnitId() == unit->SdkUnitId()) return static_cast<int>(i);
    }
    return -1;
}

// Goes through the records first and the units second, so the record's rank decides, not the
// unit's place in the group: records x, c, a with units a, b, c give c. No match gives the default
// unit.
Kinet::Task<AdParamPtr> BaseCsMaxV5PlusRequest::FindOptimizedAdParameter() {
    const int format = ReqParam ? static_cast<int>(ReqParam->AdFormat) : 0;
    const int rows = ReqParam && ReqParam->AdFormat == AdFormat::Reward ? 5 : 3;
    std::vector<Model::AdFillRecord> records;
    try {
        records = co_await Database::DatabaseHandler::GetInstance().QueryLatestNFillRecordWithPlatformDescAsync(
            format, rows, static_cast<int>(Platform::Applovin));
    } catch (...) {
        // A failed query is not fatal: the records stay empty and the default unit is returned.
        LogFailure("Fill history", std::current_exception());
    }
    for (const auto& record : records) {
        for (const auto& unit : _requests) {
            if (unit->SdkUnitId() == record.UnitId) co_return unit;
        }
    }
    co_return DefaultAdParameter();
}

// Runs one unit and turns its completion event into an awaited ad. Null stands for three cases
// alike: no unit, a unit this group has asked before, and no fill.
Kinet::Task<AdPtr> BaseCsMaxV5PlusRequest::SendRequest(AdParamPtr unit, std::string tag) {
    if (!unit || std::find(_requestedAdParams.begin(), _requestedAdParams.end(), unit) != _requestedAdParams.end()) {
        co_return nullptr;
    }
    _requestedAdParams.push_back(unit);
    unit->RequestType = std::move(tag);
    auto request = ToRequest(unit);
    auto done = std::make_shared<Kinet::TaskCompletionSource<AdPtr>>();
    auto loaded = std::make_shared<AdPtr>();
    // A strong pointer here would make the request own itself through its own handler.
    std::weak_ptr<BaseRequest> weakRequest = request;
    request->OnAdLoadedEvent.Subscribe([weakRequest, loaded](const AdPtr& ad) {
        auto r = weakRequest.lock();
        if (r && !r->IsFinished() && ad) *loaded = ad;
    });
    // The ad holds its request, whose handlers hold this slot: emptied, no cycle stays.
    request->OnCompletedEvent.Subscribe([done, loaded] {
        AdPtr ad = std::move(*loaded);
        loaded->reset();
        done->TrySetResult(std::move(ad));
    });
    request->Start();
    AdPtr ad = co_await done->GetTask();
    if (ad) {
        const bool rewarded = ReqParam && ReqParam->AdFormat == AdFormat::Reward;
        // A rewarded ad that the cache does not hold is not counted among the two that
        // StartDownwardTask aims for, though it is still returned and can win by value.
        if (rewarded && !AdCacheHolder::Contains(ad)) _ignoredLoadedAd.push_back(ad);
        else _loadedAd.push_back(ad);
    }
    co_return ad;
}

// Takes the nearest higher unit whose preset is strictly above the ad's value, not the highest
// one. With presets 9, 5, 3, 0 and an ad worth 4 from index 3, index 2 is passed over and index 1
// is returned.
int BaseCsMaxV5PlusRequest::FindUpwardIndex(const AdPtr& ad) const {
    if (!ad) return -1;
    const int current = IndexOf(ad->AdParam());
    if (current < 0) return -1;
    const double value = ad->GetValue();
    for (int i = current - 1; i >= 0; --i) {
        if (_prefabValues[static_cast<std::size_t>(i)].second > value) return i;
    }
    return -1;
}

namespace {
std::string Tag(int kind, int count) { return std::to_string(kind) + "_" + std::to_string(count); }
}  // namespace

Kinet::Task<AdPtr> BaseCsMaxV5PlusRequest::StartUpwardTask(AdPtr ad, int kind) {
    AdPtr current = ad;
    while (true) {
        const int target = FindUpwardIndex(current);
        if (target < 0) break;
        ++_upwardSteps;
        const int count = kind == 2 ? Requested() - 1 : Requested();
        AdPtr next = co_await SendRequest(_requests[static_cast<std::size_t>(target)], Tag(kind, count));
        // A missing, equal or lower fill ends the climb with the current ad kept; only a strictly
        // better one can earn another step.
        if (!next || next->GetValue() <= current->GetValue()) break;
        current = next;
        SafeRaise("upward success", OnUpwardSuccessEvent);
        if (_upwardSteps >= _maxUpwardTimes || IsCanceled()) break;
    }
    co_return current;
}

Kinet::Task<AdPtr> BaseCsMaxV5PlusRequest::StartDownwardTask(AdPtr ad) {
    if (!ReqParam || ReqParam->AdFormat != AdFormat::Reward) co_return ad;
    if (_loadedAd.size() >= 2) co_return ad;
    AdPtr current = ad;
    // A step of 0 counts as no minimum yet, as the list helper the walk was built on does.
    AdParamPtr topmost;
    for (const auto& unit : _requestedAdParams) {
        if (!topmost || topmost->AdStep == 0 || unit->AdStep < topmost->AdStep) topmost = unit;
    }
    // The walk starts just below that unit; IndexOf gives -1 for none, which makes it start at 0.
    const int start = 1 + IndexOf(topmost);
    for (int position = start; position < Count(); ++position) {
        if (IsCanceled()) break;
        const auto& unit = _requests[static_cast<std::size_t>(position)];
        unit->DownwardTimes = position - start + 1;
        AdPtr next = co_await SendRequest(unit, Tag(3, unit->DownwardTimes));
        if (!next) continue;
        if (!current || next->GetValue() > current->GetValue()) current = next;
        // Tested after a fill only, so units without one do not end the walk. A fill at the second
        // position stops it when nothing was ignored (2 - 0 > 1), but with one ignored ad and
        // fewer than two held it goes on (2 - 1 = 1).
        if (_loadedAd.size() >= 2 || unit->DownwardTimes - static_cast<int>(_ignoredLoadedAd.size()) > 1) break;
    }
    if (_loadedAd.size() < 2 && !IsCanceled()) {
        AdPtr fallback = co_await SendRequest(DefaultAdParameter(), Tag(3, DefaultAdParameter()->DownwardTimes));
        if (fallback && (!current || fallback->GetValue() > current->GetValue())) current = fallback;
    }
    co_return current;
}

Kinet::Task<void> BaseCsMaxV5PlusRequest::Cascade(std::shared_ptr<BaseCsMaxV5PlusRequest> self) {
    try {
        const AdParamPtr first = co_await self->FindFirstRequestAdParameterImpl();
        const bool firstIsDefault = !first || first == self->DefaultAdParameter();
        // Tag kinds: 0 for the default asked first, 1 for another unit asked first, 2 for the
        // default after that unit failed, 3 for the downward walk.
        int kind = firstIsDefault ? 0 : 1;
        AdPtr ad = co_await self->SendRequest(firstIsDefault ? self->DefaultAdParameter() : first, Tag(kind, 0));
        if (!ad) {
            if (firstIsDefault) {
                self->DispatchFailedResult(MediationError::ByPlatformLoadFailed);
                co_return;
            }
            kind = 2;
            ad = co_await self->SendRequest(self->DefaultAdParameter(), Tag(kind, self->Requested() - 1));
            if (!ad) {
                self->DispatchFailedResult(MediationError::ByPlatformLoadFailed);
                co_return;
            }
        }
        if (self->IsFinished()) co_return;
        // A cancel stops further requests but does not lose the ad in hand.
        if (self->IsCanceled()) {
            self->DispatchLoadResult(ad);
            co_return;
        }
        ad = co_await self->StartUpwardTask(ad, kind);
        ad = co_await self->StartDownwardTask(ad);
        self->DispatchLoadResult(ad);
    } catch (...) {
        LogFailure(std::string(self->Kind()) + " group", std::current_exception());
        // Has no effect if a result went out before the failure, since the first dispatch wins.
        self->DispatchFailedResult(MediationError::ByAllPlatformFailed);
    }
}

// ---- V5 and V7

std::map<AdFormat, bool>& CsMaxV5Request::FirstRequest4AdFormatDict() {
    static std::map<AdFormat, bool> dict;
    return dict;
}

void CsMaxV5Request::ResetForTests() { FirstRequest4AdFormatDict().clear(); }

bool CsMaxV5Request::FirstRequest4AdFormat() const {
    if (!ReqParam) return true;
    const auto& dict = FirstRequest4AdFormatDict();
    const auto it = dict.find(ReqParam->AdFormat);
    return it == dict.end() || it->second;
}

void CsMaxV5Request::FirstRequest4AdFormat(bool value) {
    if (ReqParam) FirstRequest4AdFormatDict()[ReqParam->AdFormat] = value;
}

CsMaxV5Request::CsMaxV5Request(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                               const std::shared_ptr<CancelToken>& token)
    : BaseCsMaxV5PlusRequest(std::move(logic), std::move(requests), token, 1) {
    // The handler takes the format by value and not the group, which would otherwise own itself
    // through its event. Until an upward step succeeds, V5 groups of this format begin at the
    // default unit.
    if (FirstRequest4AdFormat() && ReqParam) {
        const AdFormat format = ReqParam->AdFormat;
        OnUpwardSuccessEvent.Subscribe([format] { FirstRequest4AdFormatDict()[format] = false; });
    }
}

Kinet::Task<AdParamPtr> CsMaxV5Request::FindFirstRequestAdParameterImpl() {
    if (FirstRequest4AdFormat()) return Kinet::Task<AdParamPtr>::FromResult(DefaultAdParameter());
    return FindOptimizedAdParameter();
}

// The largest int leaves it to presets, values and cancelling to end the climb, where V5 stops
// after one step.
CsMaxV7Request::CsMaxV7Request(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                               const std::shared_ptr<CancelToken>& token)
    : BaseCsMaxV5PlusRequest(std::move(logic), std::move(requests), token, 2147483647) {}

Kinet::Task<AdParamPtr> CsMaxV7Request::FindFirstRequestAdParameterImpl() { return FindOptimizedAdParameter(); }

}  // namespace Vendrix::Core::Engine
