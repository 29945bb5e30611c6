/*
 * Chooses which units of a load are requested, and learns from the outcomes. For the CS modes,
 * CsConfProvider turns the unit list and a stored level into a CsConf; CsRequest keeps that conf
 * and runs as a parallel group, with an update core that takes loads and failures and can move the
 * stored level for later loads. The CsMax requests instead run a coroutine that can step upward or
 * downward after a fill. Each logic supplies the generators that build these groups, and the
 * producer aliases at the end tie each logic to its mode number.
 */
#pragma once
// The CS strategies: the AdMob window ("level") of the CS modes 1026 and 1028 with its
// stored up/down moves, the CsMax V5/V7 cascades over AppLovin units, and the logics and
// producers of the four modes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinet/task.h"
#include "mediation/engine/decision.h"

namespace Vendrix::Core::Engine {

// ---- CS levels

enum class CsPreferFlag : std::int32_t { PreferUpgrade = 0, PreferMiddleMapping = 1, PreferDowngrade = 2 };
const char* CsPreferFlagName(CsPreferFlag flag);

// What the format's ad cache holds, as the CsV11 window sees it.
struct CsCacheView {
    bool hasL1 = false;
    std::vector<std::string> adMobUnits;
};

// One snapshot of the selection for a single group: the full list (Origin), two candidate
// selections (Normal and Optimized) and the requests settled on. The lists own their strings and
// share the AdParameter objects, so a copied conf still points at the same parameters.
struct CsConf {
    Api::Model::Platform CsPlatform = static_cast<Api::Model::Platform>(0);
    ReqParamPtr ReqParam;
    std::vector<AdParamPtr> SelectedRequests;
    std::vector<AdParamPtr> OriginCsPlatformRequests;
    std::vector<AdParamPtr> NormalSelectCsPlatformRequests;
    std::vector<AdParamPtr> OptimizedSelectCsPlatformRequests;
    std::string LevelKey;
    // Starts at -1, the value StoredLevel gives for an absent or out-of-range level, so an unset
    // level cannot pass for level 0. With 5 units the valid levels are 0, 1 and 2.
    int Level = -1;
    bool ChosenCsV11OptimizeStrategy = false;
    std::vector<std::string> OriginCsPlatformUnits;
    std::vector<std::string> NormalSelectCsPlatformUnits;
    std::vector<std::string> OptimizedSelectCsPlatformUnits;
    std::vector<int> _normalLevelIndexes;
    std::vector<int> _optimizedLevelIndexes;

    // The reference is into this conf and must not outlive it.
    const std::vector<int>& GetNormalLevelIndexes() const { return _normalLevelIndexes; }
    const std::vector<int>& GetOptimizedLevelIndexes() const { return _optimizedLevelIndexes; }
};

class CsConfProvider {
public:
    using Conf = CsConf;
    // Reads the stored level and, for CsV11, the format's ad cache.
    static Conf GenerateCsConf(const ReqParamPtr& reqParam, const std::vector<AdParamPtr>& units, Api::Model::Platform csPlatform);
    // The same over a given cache view (tests, benchmarks).
    static Conf GenerateCsConf(const ReqParamPtr& reqParam, const std::vector<AdParamPtr>& units, Api::Model::Platform csPlatform,
                               const CsCacheView& cache);
    static std::vector<int> GetLevelIndexes(int level, int unitCount);
    // The default window and every level's window.
    static std::pair<std::vector<int>, std::vector<std::vector<int>>> GenerateLevels(int unitCount);
    static int GenerateNewLevel(int unitCount, int hitPosition);
    // MD5 of the ids joined by ",", 32 upper-case hex digits.
    static std::string LevelKey(const std::vector<std::string>& unitIds);
    // The stored level of a unit list; -1 when absent or outside 0 ... n-3.
    static int StoredLevel(const std::string& key, int unitCount);
};

// Success passes only the ad, while a failure has no ad to ask and so brings the request
// parameter, the unit and the error along.
class ICsLevelUpdateCore {
public:
    virtual ~ICsLevelUpdateCore() = default;
    virtual void NotifyAdLoadSuccess(const AdPtr& ad) = 0;
    virtual void NotifyAdLoadFailure(const ReqParamPtr& reqParam, const AdParamPtr& unit, const ErrorPtr& error) = 0;
};

class AbsCsLevelUpdateCore : public ICsLevelUpdateCore {
public:
    explicit AbsCsLevelUpdateCore(const CsConf& conf);
    // Returns the base type, so the caller need not know which of the two update cores below it
    // holds.
    static std::shared_ptr<AbsCsLevelUpdateCore> Create(const CsConf& conf);
    // Neither this nor OriginCsPlatformCount has a default here, so the constructor must set both
    // before Windowed is asked.
    int OldLevel;
    int OriginCsPlatformCount;
    std::vector<std::string> FinalSelectedCsPlatformUnits;

protected:
    // Moves the stored level only on the second equal outcome at the same level.
    void TryChangeCsLevel(CsPreferFlag flag, const std::function<int()>& newLevel);
    // Three units allow only level 0 (3 - 3 = 0), which leaves nowhere to move; four allow levels
    // 0 and 1, the first count at which a move means anything.
    bool Windowed() const { return OriginCsPlatformCount > 3; }
    bool IsCsUnit(const AdParamPtr& unit) const;
    int PositionInOrigin(const std::string& unitId) const;
    Api::Model::Platform _csPlatform;
    std::string _levelKey;
    std::vector<std::string> _originCsPlatformUnits;
};

class CsLevelUpdateCore final : public AbsCsLevelUpdateCore {
public:
    enum class AdLoadState { Loading = 0, LoadSuccess = 1, LoadFailure = 2 };
    explicit CsLevelUpdateCore(const CsConf& conf);
    void NotifyAdLoadSuccess(const AdPtr& ad) override;
    void NotifyAdLoadFailure(const ReqParamPtr& reqParam, const AdParamPtr& unit, const ErrorPtr& error) override;

private:
    void Set(const AdParamPtr& unit, AdLoadState state);
    // Loading is 0, so value-initialized entries begin as Loading without being set.
    std::vector<AdLoadState> _csAdLoadState;
    // Lives as long as this core, and a core belongs to one CsRequest, so the flag covers one
    // group and starts afresh with the next.
    bool _isTryUpdateUserLevelCalled = false;
};

// Has no methods: the constructor does all the work from the conf, and the caller then reads the
// public fields. CanDowngrade stays false unless the constructor sets it.
class OptimizedCsLevelDecisionMaker {
public:
    explicit OptimizedCsLevelDecisionMaker(const CsConf& conf);
    std::vector<std::string> DetermineUpgradeUnits;
    std::vector<std::string> DetermineDowngradeUnits;
    bool CanDowngrade = false;

private:
    std::vector<std::string> _originCsPlatformUnits;
};

class OptimizedCsLevelUpdateCore final : public AbsCsLevelUpdateCore {
public:
    explicit OptimizedCsLevelUpdateCore(const CsConf& conf);
    void NotifyAdLoadSuccess(const AdPtr& ad) override;
    void NotifyAdLoadFailure(const ReqParamPtr& reqParam, const AdParamPtr& unit, const ErrorPtr& error) override;

private:
    // Held by value in the same shape as the decision maker's results, so the core does not need
    // that object to stay alive.
    std::vector<std::string> _determineUpgradeUnits;
    std::vector<std::string> _determineDowngradeUnits;
    bool _canDowngrade = false;
    bool _isTryUpdateUserLevelCalled = false;
};

// The parallel group of the CS modes over the window its level selects.
class CsRequest final : public ParallaxRequest {
public:
    // The platform is an argument because the CS modes have more than one generator, one of them
    // for Adx units alone.
    CsRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests, Api::Model::Platform csPlatform,
              const std::shared_ptr<CancelToken>& token);
    // Changes the label only; StartGroupRequest is inherited, so the units start just as in
    // ParallaxRequest.
    const char* Kind() const override { return "cs"; }
    const CsConf& GetCsConf() const { return _csConf; }

private:
    CsConf _csConf;
    std::shared_ptr<AbsCsLevelUpdateCore> _update;
};

// ---- CsMax V5 / V7

class BaseCsMaxV5PlusRequest : public BasicGroupRequest {
public:
    BaseCsMaxV5PlusRequest(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests,
                           const std::shared_ptr<CancelToken>& token, int maxUpwardTimes);
    // The last unit of the list is the default, so of three units it is the one at index 2. The
    // list must not be empty, since back() on an empty vector is undefined.
    const AdParamPtr& DefaultAdParameter() const { return _requests.back(); }
    const std::vector<std::pair<std::string, double>>& PrefabValues() const { return _prefabValues; }
    const std::vector<AdParamPtr>& RequestedAdParams() const { return _requestedAdParams; }
    Kinet::Event<> OnUpwardSuccessEvent;
    // The preset value of each id; the first entry of an id given twice wins (logged once
    // per configuration).
    static std::vector<std::pair<std::string, double>> PresetValues(const std::vector<AdParamPtr>& units,
                                                                    const Model::AdsGlobalConfig& global);

protected:
    void StartGroupRequest() override;
    // The step each version has to supply: which unit the group asks for first. It is a Task, so
    // an implementation may suspend before it answers.
    virtual Kinet::Task<AdParamPtr> FindFirstRequestAdParameterImpl() = 0;
    Kinet::Task<AdParamPtr> FindOptimizedAdParameter();
    ReqParamPtr ReqParam;

private:
    // Static, with the request taken as a shared_ptr by value: the coroutine frame owns a
    // reference, so the group cannot be destroyed while the cascade is suspended. A reference
    // parameter would lose that.
    static Kinet::Task<void> Cascade(std::shared_ptr<BaseCsMaxV5PlusRequest> self);
    // Unlike Cascade, a member coroutine keeps only a raw this, so these steps must be awaited
    // while something such as Cascade's self holds the request. The unit and tag come by value so
    // that they live in the frame across suspension.
    Kinet::Task<AdPtr> SendRequest(AdParamPtr unit, std::string tag);
    Kinet::Task<AdPtr> StartUpwardTask(AdPtr ad, int kind);
    Kinet::Task<AdPtr> StartDownwardTask(AdPtr ad);
    int FindUpwardIndex(const AdPtr& ad) const;
    int IndexOf(const AdParamPtr& unit) const;
    int Requested() const { return static_cast<int>(_requestedAdParams.size()); }

    int _maxUpwardTimes;
    std::vector<std::pair<std::string, double>> _prefabValues;
    std::vector<AdParamPtr> _requestedAdParams;
    // Strong references here and in _ignoredLoadedAd keep the fills alive as long as the group
    // holds them.
    std::vector<AdPtr> _loadedAd;
    std::vector<AdPtr> _ignoredLoadedAd;
    int _upwardSteps = 0;
};

class CsMaxV5Request final : public BaseCsMaxV5PlusRequest {
public:
    CsMaxV5Request(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests, const std::shared_ptr<CancelToken>& token);
    const char* Kind() const override { return "csmaxv5"; }
    bool FirstRequest4AdFormat() const;
    // Writes a process-wide flag through an instance, so the new value also holds for other V5
    // requests of the same ad format, not just this one.
    void FirstRequest4AdFormat(bool value);
    // The process-wide first-request flags (tests).
    static void ResetForTests();

protected:
    Kinet::Task<AdParamPtr> FindFirstRequestAdParameterImpl() override;

private:
    // Returns a reference so that reads, writes and ResetForTests share one map. Indexing a
    // missing format with operator[] would insert false, so an absent entry needs a deliberate
    // reading. There is no lock in the interface; the engine runs on the main thread.
    static std::map<Api::Model::AdFormat, bool>& FirstRequest4AdFormatDict();
};

// Differs from V5 in how it picks the first unit, and declares no per-format first-request flag of
// its own; the cascade itself is shared through the base.
class CsMaxV7Request final : public BaseCsMaxV5PlusRequest {
public:
    CsMaxV7Request(std::weak_ptr<BaseLogic> logic, std::vector<AdParamPtr> requests, const std::shared_ptr<CancelToken>& token);
    const char* Kind() const override { return "csmaxv7"; }

protected:
    Kinet::Task<AdParamPtr> FindFirstRequestAdParameterImpl() override;
};

// ---- generators

class CsV10GroupRequestGenerator final : public AbsGroupRequestGenerator {
public:
    using AbsGroupRequestGenerator::AbsGroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
    bool IsMatched(const Model::PlatformMedium& unit) override;
};

class CsV10AdxGroupRequestGenerator final : public AbsGroupRequestGenerator {
public:
    using AbsGroupRequestGenerator::AbsGroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
    bool IsMatched(const Model::PlatformMedium& unit) override { return unit.Platform() == Api::Model::Platform::Adx; }
};

// Left open for V7, which derives from it to reuse the AppLovin match.
class CsMaxV5GroupRequestGenerator : public AbsGroupRequestGenerator {
public:
    using AbsGroupRequestGenerator::AbsGroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
    bool IsMatched(const Model::PlatformMedium& unit) override {
        return unit.Platform() == Api::Model::Platform::Applovin;
    }
};

// Replaces only the creation of the group, so a change to the V5 match changes V7 as well.
class CsMaxV7GroupRequestGenerator final : public CsMaxV5GroupRequestGenerator {
public:
    using CsMaxV5GroupRequestGenerator::CsMaxV5GroupRequestGenerator;
    std::shared_ptr<BasicGroupRequest> CreateGroupRequest(const std::vector<Model::PlatformMedium>& units) override;
};

// ---- logics

class CsV10Logic : public BaseLogic {
public:
    using BaseLogic::BaseLogic;

protected:
    std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() override;
    void BeforeGroupRequestListCreated() override;
    // The group arrives as its base type, so reaching CsRequest members such as GetCsConf takes a
    // downcast, and a group of another kind must be expected.
    void AfterGroupRequestCreated(const std::shared_ptr<BasicGroupRequest>& group) override;
};

// Adds no behaviour of its own; it exists as a separate type for mode 1028. What sets the mode
// apart is decided where the conf is built, in GenerateCsConf, so a change to the CsV10Logic hooks
// affects both modes.
class CsV11Logic final : public CsV10Logic {
public:
    using CsV10Logic::CsV10Logic;
};

// Supplies generators only; the hooks before and after group creation keep their empty base
// versions.
class CsMaxV5Logic final : public BaseLogic {
public:
    using BaseLogic::BaseLogic;

protected:
    std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() override;
};

// Like the other logics, it is built by LogicProducer, which passes the transformer through
// dynamic_pointer_cast: one that is not a RequestTransformer arrives as null.
class CsMaxV7Logic final : public BaseLogic {
public:
    using BaseLogic::BaseLogic;

protected:
    std::vector<std::shared_ptr<IGroupRequestGenerator>> ProvideGroupRequestGenerators() override;
};

using CsMaxV5LogicProducer = LogicProducer<CsMaxV5Logic, 1030>;
using CsMaxV7LogicProducer = LogicProducer<CsMaxV7Logic, 1032>;
using CsV10LogicProducer = LogicProducer<CsV10Logic, 1026>;
using CsV11LogicProducer = LogicProducer<CsV11Logic, 1028>;

}  // namespace Vendrix::Core::Engine
