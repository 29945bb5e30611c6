// Group requests: the waterfall, the parallel group and the AppLovin climb, their
// generators, and the ordering rules the waterfall and its cut share.
#include <algorithm>
#include <stdexcept>

#include "mediation/clients/platform_clients.h"
#include "mediation/core/mediation.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/src/engine_internal.h"

namespace Vendrix::Core::Engine {

using Api::Model::Platform;
using Trace::GroupResult;
using Trace::MediationError;

BasicGroupRequest::BasicGroupRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                                     const std::shared_ptr<CancelToken>& token)
    : ControllerLogic(std::move(logic)), _requests(std::move(requests)) {
    _mergedToken = CancelToken::Create(token);
    if (!_requests.empty()) _mergedToken->Reserve(_requests.size() - 1);
    // If the logic is already gone this stays unset, and ToRequest throws when the first unit is
    // made.
    if (auto owner = ControllerLogic.lock()) _transformer = owner->ReqTransformer();
}

// Runs once, and a second call throws. An empty or already cancelled group reports its failure
// inside this call, so listeners have to be subscribed before it.
void BasicGroupRequest::Start() {
    CheckMainThread();
    if (_started) throw std::logic_error("Group request already Started!");
    _started = true;
    if (Count() == 0) {
        DispatchFailedResult(MediationError::ByEmptyGroup);
        return;
    }
    if (IsCanceled()) {
        DispatchFailedResult(MediationError::ByCancelRequested);
        return;
    }
    Guard([this] { StartGroupRequest(); });
}

// Sends no result itself. A started group still ends through the completion of the unit that is
// running, which then finds the group cancelled.
void BasicGroupRequest::Stop() {
    CheckMainThread();
    _mergedToken->Cancel();
    _mergedToken->Dispose();
}

void BasicGroupRequest::OnStepFailed(std::exception_ptr failure) {
    LogFailure(std::string(Kind()) + " group", failure);
    DispatchFailedResult(MediationError::ByAllPlatformFailed);
}

// The group keeps the request, and the request gets the group back as weak pointers only, so
// neither holds the other for good.
std::shared_ptr<BaseRequest> BasicGroupRequest::ToRequest(const AdParamPtr& unit) {
    if (!_transformer) throw std::logic_error("group without a request transformer");
    auto request = _transformer->ToRequest(unit, _mergedToken);
    std::weak_ptr<BasicGroupRequest> self = weak_from_this();
    request->AttachGroupRequest(self);
    request->_owningGroup = std::move(self);
    if (_unitRequests.empty()) _unitRequests.reserve(_requests.size());
    _unitRequests.push_back(request);
    return request;
}

void BasicGroupRequest::UnitLoaded(const std::shared_ptr<BaseRequest>& request, const AdPtr& ad) {
    if (!request->IsFinished() && ad) OnSingleLoadedEvent.Raise(ad);
    // Tested again because a handler of the event above may have finished the request meanwhile.
    if (!request->IsFinished() && ad) OnUnitLoaded(ad);
}

void BasicGroupRequest::DispatchLoadResult(AdPtr ad) {
    if (_isFinish) return;
    // Set before the event goes out, so a handler that leads back here returns at once and
    // listeners see one result.
    _isFinish = true;
    _mergedToken->Dispose();
    auto result = GroupResult::WithSuccess(std::move(ad));
    SafeRaise("group result", OnResultEvent, result);
    // Dropping the handlers releases what they captured. SafeRaise swallows a handler's exception,
    // so this line is still reached.
    OnResultEvent.Clear();
}

void BasicGroupRequest::DispatchFailedResult(MediationError code) {
    if (_isFinish) return;
    _isFinish = true;
    _mergedToken->Dispose();
    auto result = GroupResult::WithFailed(code);
    SafeRaise("group result", OnResultEvent, result);
    OnResultEvent.Clear();
}

// ---- the waterfall

void SerialRequest::StartGroupRequest() { Next(); }

// Relies on a unit being left: Start turns empty groups away, and OnUnitCompleted checks the count
// before it calls.
void SerialRequest::Next() {
    // A unit that answers at once completes within its own start, and asks for the next
    // one there: that one is started here once the start has returned, rather than inside
    // it, so a waterfall of instant answers does not go one call deeper per unit.
    if (_starting) {
        _nextAsked = true;
        return;
    }
    // Keeps the group alive through the loop even if a result handler drops the last outside
    // reference.
    const auto keep = shared_from_this();
    struct Starting {
        SerialRequest& group;
        // Runs on an exception too. Were _starting left set, later calls would just note the wish
        // and start nothing.
        ~Starting() { group._starting = group._nextAsked = false; }
    } starting{*this};
    _starting = true;
    do {
        // Cleared before each start, so the loop goes round again only if that start asked. If
        // unit 0 answers at once without an ad, unit 1 starts here; if unit 1 takes its time, the
        // loop ends and its completion calls Next afresh.
        _nextAsked = false;
        ++_currentSequence;
        // The unit tells this group of its fill and its completion directly: OnUnitLoaded, OnUnitFinished.
        auto request = ToRequest(_requests[static_cast<std::size_t>(_currentSequence)]);
        request->Start();
    } while (_nextAsked);
}

void SerialRequest::OnUnitFinished() {
    Guard([this] { OnUnitCompleted(); });
}

void SerialRequest::OnUnitCompleted() {
    if (IsFinished()) return;
    // Comes before the cancel checks: an ad already kept is delivered even from a group that was
    // cancelled or cut.
    if (_kept) {
        DispatchLoadResult(_kept);
        return;
    }
    if (_currentSequence + 1 < Count()) {
        // The target is exclusive: with a cut at 3, unit 2 may still start and unit 3 may not. A
        // negative target means no cut.
        if ((_targetSequence < 0 || _currentSequence + 1 < _targetSequence) && !IsCanceled()) {
            Next();
        } else {
            DispatchFailedResult(MediationError::ByCancelRequested);
        }
        return;
    }
    // The last unit has ended and no ad was kept; the code tells a group cancelled by then from
    // one that ran out of units.
    DispatchFailedResult(IsCanceled() ? MediationError::ByStopLoadInvalidated : MediationError::ByAllPlatformFailed);
}

// A cut can only move forward in the list: after 4, a cut at 2 is taken, but then 3 is ignored. A
// running unit below the target goes on, and OnUnitCompleted enforces the limit after it; one at
// or beyond the target is stopped.
void SerialRequest::CancelWithSequence(int target, const AdPtr& cause) {
    if (target < 0 || IsCanceled() || IsFinished()) return;
    if (_targetSequence >= 0 && target >= _targetSequence) return;
    _targetSequence = target;
    SafeRaise("cut", OnCutEvent, target, cause);
    if (_currentSequence >= target) Stop();
}

// ---- the parallel group

void ParallaxRequest::StartGroupRequest() {
    _completed = 0;
    _loaded.clear();
    MediationBehavior::Instance().StartRoutine(StartUnits(std::static_pointer_cast<ParallaxRequest>(shared_from_this())));
}

// The pointer is a parameter and lives in the routine's frame, so the group lasts until its units
// are started even if nobody else holds it.
Kinet::Routine ParallaxRequest::StartUnits(std::shared_ptr<ParallaxRequest> self) {
    // A copy, since the routine is suspended between units and must not depend on the list staying
    // unchanged.
    const auto units = self->_requests;
    for (const auto& unit : units) {
        if (self->IsFinished()) co_return;
        std::shared_ptr<BaseRequest> request;
        self->Guard([&] {
            request = self->ToRequest(unit);
            // Weak on both sides: the group owns its requests, and handlers owning either one
            // would close a cycle.
            std::weak_ptr<ParallaxRequest> weak = self;
            std::weak_ptr<BaseRequest> weakRequest = request;
            request->OnAdLoadedEvent.Subscribe([weak, weakRequest](const AdPtr& ad) {
                auto group = weak.lock();
                auto r = weakRequest.lock();
                if (group && r && !r->IsFinished() && ad) group->_loaded.push_back(ad);
            });
            request->OnCompletedEvent.Subscribe([weak] {
                if (auto group = weak.lock()) group->Guard([&] { group->OnUnitCompleted(); });
            });
        });
        if (!request) co_return;
        // One frame between two starts, the first unit included.
        co_yield nullptr;
        if (self->IsFinished()) co_return;
        self->Guard([&] { request->Start(); });
    }
}

// Waits for the whole group, even when a fill is in. With three units the first two completions
// return early and the third picks the best ad. Ads loaded before a cancel still count.
void ParallaxRequest::OnUnitCompleted() {
    if (IsFinished()) return;
    if (++_completed < Count()) return;
    if (_loaded.empty()) {
        DispatchFailedResult(IsCanceled() ? MediationError::ByStopLoadInvalidated : MediationError::ByAllPlatformFailed);
    } else {
        DispatchLoadResult(AdFinder::FindBestAd(_loaded));
    }
}

// ---- the AppLovin climb

MaxCsRequest::MaxCsRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                           const std::shared_ptr<CancelToken>& token, const Model::AdsGlobalConfig& global)
    : BasicGroupRequest(std::move(logic), std::move(requests), token) {
    const auto values = global.CsIdValues();
    // The last unit gets no preset because the climb starts from the end of the list. Writing i +
    // 1 avoids the wrap of size() - 1 on an empty list. Null units get 0, which keeps the indices
    // equal to those of _requests.
    for (std::size_t i = 0; i + 1 < _requests.size(); ++i) {
        double preset = 0;
        // The first entry of an id wins when the list names it twice.
        for (const auto& entry : values) {
            if (_requests[i] && entry.id == _requests[i]->SdkUnitId()) {
                preset = entry.Value();
                break;
            }
        }
        _prefabValues.push_back(preset);
    }
}

namespace {
void Tag(const AdPtr& ad, MaxAdImpressionType4CsMax type) {
    if (ad) ad->GetExtraData().MaxAdImpressionType4CsMax = static_cast<std::int32_t>(type);
}
}  // namespace

void MaxCsRequest::StartGroupRequest() {
    // The climb starts at the last unit that is not null; a group of nothing but nulls fails as an
    // empty one.
    int first = Count() - 1;
    while (first >= 0 && !_requests[static_cast<std::size_t>(first)]) --first;
    if (first < 0) {
        DispatchFailedResult(MediationError::ByEmptyGroup);
        return;
    }
    auto request = ToRequest(_requests[static_cast<std::size_t>(first)]);
    std::weak_ptr<MaxCsRequest> weak = std::static_pointer_cast<MaxCsRequest>(shared_from_this());
    std::weak_ptr<BaseRequest> weakRequest = request;
    request->OnAdLoadedEvent.Subscribe([weak, weakRequest](const AdPtr& ad) {
        auto self = weak.lock();
        auto r = weakRequest.lock();
        if (self && r && !r->IsFinished() && ad) self->_firstAd = ad;
    });
    request->OnCompletedEvent.Subscribe([weak] {
        if (auto self = weak.lock()) self->Guard([&] { self->OnFirstCompleted(); });
    });
    request->Start();
}

void MaxCsRequest::OnFirstCompleted() {
    if (IsFinished()) return;
    if (!_firstAd) {
        DispatchFailedResult(MediationError::ByPlatformLoadFailed);
        return;
    }
    if (IsCanceled()) {
        Tag(_firstAd, MaxAdImpressionType4CsMax::NotUpwardBecauseTime);
        DispatchLoadResult(_firstAd);
        return;
    }
    const double value = _firstAd->GetValue();
    int upward = -1;
    // Searches from the bottom up, so the nearest unit that promises more is taken: presets 8, 5,
    // 2 with an ad worth 4 lead to index 1, not to index 0.
    for (int i = static_cast<int>(_prefabValues.size()) - 1; i >= 0; --i) {
        if (_prefabValues[static_cast<std::size_t>(i)] > value) {
            upward = i;
            break;
        }
    }
    if (upward < 0) {
        Tag(_firstAd, MaxAdImpressionType4CsMax::NotUpwardBecauseValue);
        DispatchLoadResult(_firstAd);
        return;
    }
    // Marked before the second request starts; OnUpwardCompleted replaces the mark only if that
    // request brings no ad and the group is not cancelled.
    Tag(_firstAd, MaxAdImpressionType4CsMax::Upwarding);
    auto request = ToRequest(_requests[static_cast<std::size_t>(upward)]);
    std::weak_ptr<MaxCsRequest> weak = std::static_pointer_cast<MaxCsRequest>(shared_from_this());
    std::weak_ptr<BaseRequest> weakRequest = request;
    request->OnAdLoadedEvent.Subscribe([weak, weakRequest](const AdPtr& ad) {
        auto self = weak.lock();
        auto r = weakRequest.lock();
        if (self && r && !r->IsFinished() && ad) self->_upwardAd = ad;
    });
    request->OnCompletedEvent.Subscribe([weak] {
        if (auto self = weak.lock()) self->Guard([&] { self->OnUpwardCompleted(); });
    });
    request->Start();
}

void MaxCsRequest::OnUpwardCompleted() {
    if (IsFinished()) return;
    AdPtr result = _firstAd;
    if (_upwardAd) {
        Tag(_upwardAd, MaxAdImpressionType4CsMax::UpwardSuccess);
        // A tie keeps the first ad. UpwardSuccess says that the upper unit filled, not that it
        // won: with 4 first and 3 after, the first is delivered.
        if (_upwardAd->GetValue() > _firstAd->GetValue()) result = _upwardAd;
    } else if (!IsCanceled()) {
        Tag(_firstAd, MaxAdImpressionType4CsMax::UpwardFailure);
    }
    DispatchLoadResult(result);
}

// ---- ordering rules

namespace {
bool SameKey(const Model::PlatformMedium& a, const Model::PlatformMedium& b) {
    return a.platform_id == b.platform_id && a.placement_id == b.placement_id;
}
}  // namespace

GroupCore::ValueProvider GroupCore::AdValueProviderWithTarget(const AdPtr& target) {
    // The closure holds the ad itself, which stays alive as long as the provider does. The unit
    // that filled is ranked by what its ad is worth, the others by DefaultAdValue.
    return [target](const Model::PlatformMedium& unit) {
        if (target && target->AdParam() && unit.platform_id == target->AdParam()->Medium.platform_id &&
            unit.placement_id == target->AdParam()->SdkUnitId()) {
            return target->GetValue();
        }
        return DefaultAdValue(unit);
    };
}

namespace {
// The order of SortByPriority as indices into `units`, so that callers copy no unit to
// learn it: valued units by value (highest first, ties in list order), then each
// unvalued unit put back at the list position of its key.
std::vector<std::size_t> PriorityOrder(const std::vector<const Model::PlatformMedium*>& units,
                                       const GroupCore::ValueProvider& provider) {
    std::vector<std::pair<double, std::size_t>> valued;
    std::vector<std::size_t> unvalued;
    valued.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const double value = provider(*units[i]);
        // Zero, negative and NaN values land among the unvalued. This also keeps NaN out of the
        // sort, whose comparison needs ordered numbers.
        if (value > 0) valued.emplace_back(value, i);
        else unvalued.push_back(i);
    }
    // Ties keep their list order; the index makes the order total, so no stable sort (and
    // its buffer) is needed.
    std::sort(valued.begin(), valued.end(),
              [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::vector<std::size_t> order;
    order.reserve(units.size());
    for (const auto& entry : valued) order.push_back(entry.second);
    // For A=5, B=0, C=9, D=0 the valued order is C, A; B goes back in at 1 and D at 3, giving C,
    // B, A, D. Going in list order matters, as an insert shifts what lies behind it. Units that
    // share a key resolve to the position of the first.
    for (const std::size_t unit : unvalued) {
        std::size_t index = 0;
        while (index < units.size() && !SameKey(*units[index], *units[unit])) ++index;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(index, order.size())), unit);
    }
    return order;
}

// The same for a list of units held in place.
std::vector<std::size_t> PriorityOrder(const std::vector<Model::PlatformMedium>& units, const GroupCore::ValueProvider& provider) {
    std::vector<const Model::PlatformMedium*> pointers;
    pointers.reserve(units.size());
    for (const auto& unit : units) pointers.push_back(&unit);
    return PriorityOrder(pointers, provider);
}
}  // namespace

std::vector<Model::PlatformMedium> GroupCore::SortByPriority(const std::vector<Model::PlatformMedium>& units,
                                                             const ValueProvider& provider) {
    std::vector<Model::PlatformMedium> result;
    result.reserve(units.size());
    for (const std::size_t index : PriorityOrder(units, provider)) result.push_back(units[index]);
    return result;
}

// Tells where the ad's unit ranks among the group's units once the ad's own value is used. With
// X=9, Y=5, Z=2 in the group and an ad of W worth 6, the order is X, W, Y, Z and the answer is 1.
// The answer is -1 without an ad, or when the placement does not list its unit.
int GroupCore::FindTargetPosition(const std::vector<Model::PlatformMedium>& placementUnits,
                                  const std::vector<AdParamPtr>& serialUnits, const AdPtr& ad) {
    if (!ad || !ad->AdParam()) return -1;
    const auto& adUnit = ad->AdParam()->Medium;
    // The group's units usually keep the placement's order: each is looked for just after
    // the last one found before the whole list is searched.
    std::size_t next = 0;
    auto inKeys = [&](const Model::PlatformMedium& unit) {
        // Lets the ad's own unit in even when the group does not contain it; otherwise it would
        // have no position.
        if (SameKey(unit, adUnit)) return true;
        if (next < serialUnits.size() && serialUnits[next] && SameKey(unit, serialUnits[next]->Medium)) {
            ++next;
            return true;
        }
        for (std::size_t i = 0; i < serialUnits.size(); ++i) {
            if (serialUnits[i] && SameKey(unit, serialUnits[i]->Medium)) {
                next = i + 1;
                return true;
            }
        }
        return false;
    };
    std::vector<const Model::PlatformMedium*> picked;
    picked.reserve(placementUnits.size());
    for (const auto& unit : placementUnits) {
        if (inKeys(unit)) picked.push_back(&unit);
    }
    const auto order = PriorityOrder(picked, AdValueProviderWithTarget(ad));
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (SameKey(*picked[order[i]], adUnit)) return static_cast<int>(i);
    }
    return -1;
}

// ---- generators

std::vector<Model::PlatformMedium> IGroupRequestGenerator::FindMatchedPlatformMediums(
    const std::vector<Model::PlatformMedium>& pool) {
    std::vector<Model::PlatformMedium> matched;
    for (const auto& unit : pool) {
        if (!IsMatched(unit)) continue;
        if (matched.empty()) matched.reserve(pool.size());
        matched.push_back(unit);
    }
    return matched;
}

namespace {
// `at(i)` is the i-th of `count` units, in the order the parameters are made.
template <typename At>
std::vector<AdParamPtr> ToAdParameters(const Model::RequestParameter& reqParam, std::size_t count, At at) {
    auto& mediation = Mediation::Instance();
    std::vector<AdParamPtr> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Model::PlatformMedium& unit = at(i);
        auto client = mediation.GetPlatformClient(unit.Platform());
        // The real id is the fallback: it is replaced only in test mode, by a client that has a
        // test id to give. The unit stored beside it keeps its own id.
        std::string reqUnit = unit.placement_id;
        if (mediation.TestMode && client) reqUnit = client->GetTestUnitId(reqParam.AdFormat, unit.placement_id).value_or(reqUnit);
        out.push_back(std::make_shared<Model::AdParameter>(std::move(client), unit, std::move(reqUnit)));
    }
    return out;
}
}  // namespace

std::vector<AdParamPtr> AbsGroupRequestGenerator::PlatformMediums2AdParameters(const Model::RequestParameter& reqParam,
                                                                               const std::vector<Model::PlatformMedium>& units) {
    return ToAdParameters(reqParam, units.size(), [&units](std::size_t i) -> const Model::PlatformMedium& { return units[i]; });
}

std::shared_ptr<BasicGroupRequest> SerialGroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    if (units.empty()) return nullptr;
    // The units in SortByPriority4Serial's order, read in place rather than copied first.
    const auto order = PriorityOrder(units, GroupCore::DefaultAdValue);
    return std::make_shared<SerialRequest>(
        ControllerLogic,
        ToAdParameters(*ReqParam, order.size(), [&](std::size_t i) -> const Model::PlatformMedium& { return units[order[i]]; }),
        Token);
}

bool ParallelGroupRequestGenerator::IsMatched(const Model::PlatformMedium& unit) {
    // A rule, when set, replaces the Facebook test rather than adding to it.
    if (_rule) return _rule(unit);
    return unit.Platform() == Platform::Facebook;
}

std::shared_ptr<BasicGroupRequest> ParallelGroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    if (units.empty()) return nullptr;
    return std::make_shared<ParallaxRequest>(ControllerLogic, PlatformMediums2AdParameters(*ReqParam, units), Token);
}

// The units keep their given order, and it matters: MaxCsRequest asks the last one first and
// climbs towards the front.
std::shared_ptr<BasicGroupRequest> MaxCsGroupRequestGenerator::CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) {
    if (units.empty()) return nullptr;
    return std::make_shared<MaxCsRequest>(ControllerLogic, PlatformMediums2AdParameters(*ReqParam, units), Token,
                                          ReqParam->AdsGlobalConfig_);
}

}  // namespace Vendrix::Core::Engine
