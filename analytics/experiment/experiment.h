/*
 * Defines the experiment records, their archive forms and the services that open, change and
 * report them. A LocalExpConfig or RemoteExpConfig goes through the matching helper's Open and
 * comes out as a LocalExperiment or RemoteExperiment, which share BasicExperiment and are read
 * through IExperiment. ExperimentModule holds the experiments under their names, and
 * ExperimentClient offers static calls of the same names to code that has no module at hand. A
 * forced group sits beside the original one instead of replacing it, so cancelling the force
 * leaves the original intact.
 */
#pragma once
// The A/B experiment package: local experiments drawn on the device from weights and
// kept in their archives, remote experiments matched against remote-configuration
// values, the remote distribution of local groups, and the "join_exp" reports.
// Everything runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analysis/analysis.h"
#include "analytics/packages.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/settings.h"
#include "framework/package.h"
#include "kinet/task.h"
#include "persistence/archive/archive.h"

namespace Terravel::Experiment {

namespace GS = Terravel::GameServices;
using ::ExperimentGroup;
using ::ExperimentObject;
using ::GroupConflictStrategy;
using Kordane::Experiment::Argument;
using Kordane::Experiment::DefaultInitConfigurationProvider;
using Kordane::Experiment::ExperimentSettings;
using Kordane::Experiment::IExperimentHandle;
using Kordane::Experiment::IInitConfigurationProvider;
using Kordane::Experiment::InitialConfiguration;
using Kordane::Experiment::LocalExpConfig;
using Kordane::Experiment::RemoteExpConfig;
using Kordane::Experiment::VariantInfo;

enum class ExperimentMode : int { Local = 0, Remote = 1 };
// Tells which field the effective group comes from. The basic class carries group and forceGroup;
// only LocalExperiment adds a distributed one.
enum class GroupSource : int { OriginGroup = 1, ForceGroup = 2, DistributeGroup = 3 };
enum class DistributeObject : int { All = 0, NewUser = 1, OldUser = 2, NewInstallUser = 3, UpgradeUser = 4 };

const char* ToString(ExperimentMode mode);
const char* ToString(GroupSource source);
std::string ToString(ExperimentObject object);
std::string ToString(GroupConflictStrategy strategy);

// The configuration checks run before an experiment is opened.
bool Check(const LocalExpConfig& config);
bool Check(const RemoteExpConfig& config);
bool IsMatched(const LocalExpConfig& config, ExperimentGroup group);
std::string ToString(const LocalExpConfig& config);
std::size_t HashOf(const Argument& argument);

// A read-only view common to both kinds. Code that changes an experiment casts to the concrete
// type first, as the console panel does with dynamic_pointer_cast, and must handle the null result
// for the other kind.
class IExperiment {
public:
    virtual ~IExperiment() = default;
    virtual std::string Name() const = 0;
    virtual ExperimentGroup Group() const = 0;
    virtual ExperimentMode Mode() const = 0;
    virtual std::int32_t GroupCount() const = 0;
    virtual std::int32_t Id() const = 0;
    virtual GroupSource Source() const = 0;
};

// Holds what both kinds share. Name and Id are final, while Group and Source stay open because
// LocalExperiment has a third possible source to consider. The fields are public, so keeping them
// consistent is up to the callers.
class BasicExperiment : public IExperiment {
public:
    // The JSON readers fill an existing object, so the library needs a default-built experiment to
    // start from.
    BasicExperiment() = default;
    BasicExperiment(std::int32_t id, std::string name) : id(id), experimentName(std::move(name)) {}

    std::string Name() const final { return experimentName; }
    std::int32_t Id() const final { return id; }
    ExperimentGroup Group() const override;
    GroupSource Source() const override;
    // Returns the forced group alone, with Invalidate meaning that none is set; Group() is the
    // call for the effective one.
    ExperimentGroup ForceGroup() const { return forceGroup; }
    // True when the forced group changed; a group outside 1..GroupCount throws.
    bool SetForceGroup(ExperimentGroup group);

    std::int32_t id = 0;
    std::string experimentName;
    // A direct assignment skips the range check of SetForceGroup. Writing Invalidate this way
    // removes the force.
    ExperimentGroup forceGroup = ExperimentGroup::Invalidate;
    ExperimentGroup group = ExperimentGroup::Invalidate;

protected:
    bool SyncBase(std::int32_t configId, const std::string& configName);
};

// Has one weight per group, so the length of the list is the group count: weights {50, 30, 20}
// give GroupCount 3 and the valid groups 1 to 3. Changing the list therefore also changes which
// stored groups are still in range.
class LocalExperiment final : public BasicExperiment {
public:
    LocalExperiment() = default;
    // Copies id, name and weights only. The three group fields stay Invalidate, so a new
    // experiment belongs to no group until one is assigned.
    explicit LocalExperiment(const LocalExpConfig& config)
        : BasicExperiment(config.id, config.experimentName), weights(config.weights) {}

    ExperimentMode Mode() const override { return ExperimentMode::Local; }
    std::int32_t GroupCount() const override { return static_cast<std::int32_t>(weights.size()); }
    ExperimentGroup Group() const override;
    GroupSource Source() const override;
    bool Sync(const LocalExpConfig& config);
    bool IsConflict(const std::vector<std::int32_t>& other) const;
    void DistributeGroupTo(ExperimentGroup group);
    // The stored group lies in 1..GroupCount.
    bool IsMatched() const;

    std::vector<std::int32_t> weights;
    // An experiment read back from its archive starts with Invalidate here, so a distribution has
    // to be applied again in each run.
    ExperimentGroup DistributeGroup = ExperimentGroup::Invalidate;  // never stored
};

// Takes its group count from the variant list, which is not stored. An experiment just read from
// its archive thus reports 0 groups until a configuration fills the list, and checks against
// 1..GroupCount are meaningful only after that.
class RemoteExperiment final : public BasicExperiment {
public:
    RemoteExperiment() = default;
    explicit RemoteExperiment(const RemoteExpConfig& config)
        : BasicExperiment(config.id, config.experimentName), VariantInfos(config.variantInfos) {}

    ExperimentMode Mode() const override { return ExperimentMode::Remote; }
    std::int32_t GroupCount() const override { return static_cast<std::int32_t>(VariantInfos.size()); }
    bool Sync(const RemoteExpConfig& config);
    bool IsMatched(ExperimentGroup group) const;
    // Drops groups the variant list no longer has; true when one was dropped.
    bool Correct();
    // "key=value\n" for each argument of the current group's variant.
    std::string GetEntriesDesc() const;

    std::vector<VariantInfo> VariantInfos;  // never stored
};

// These converters must stay in the namespace of their types, because the JSON library finds them
// by argument-dependent lookup.
void to_json(nlohmann::json& j, const LocalExperiment& e);
void from_json(const nlohmann::json& j, LocalExperiment& e);
void to_json(nlohmann::json& j, const RemoteExperiment& e);
void from_json(const nlohmann::json& j, RemoteExperiment& e);

// One remote distribution entry and the record "lib_exp_distributions".
struct DistributionEntry {
    std::string experimentName;
    bool enable = false;
    // A default-built entry is switched off and names no group, so it needs both enable and a
    // group before it can describe a distribution.
    ExperimentGroup distributeGroup = ExperimentGroup::Invalidate;
    DistributeObject distributeObject = DistributeObject::All;
};
struct DistributionConfig {
    std::vector<DistributionEntry> configs;
};
void to_json(nlohmann::json& j, const DistributionConfig& c);
void from_json(const nlohmann::json& j, DistributionConfig& c);

// The install version recorded when the package first ran on the device.
struct LibraryMeta {
    std::string installVersion;
    const std::string& InstallVersion() const { return installVersion; }
};
void to_json(nlohmann::json& j, const LibraryMeta& m);
void from_json(const nlohmann::json& j, LibraryMeta& m);

class Logger {
public:
    static std::shared_ptr<GS::ILogger> Instance();
    static void I(const std::string& text);
    static void W(const std::string& text);
    static void E(const std::string& text);
};

class AnalysisClient {
public:
    static std::shared_ptr<Kordane::Analysis::IAnalysis> Analysis();
    // Takes the common interface, so local and remote experiments are reported through the same
    // call.
    static void ReportExpGroup(const IExperiment& experiment, const std::string& referrer);
    static std::string GetReportingMsg(const IExperiment& experiment);
    // One of this package's own events with its "exp" text.
    static void SendExpEvent(const std::string& eventName, const std::string& exp);
};

class ExperimentCoder {
public:
    static std::string EncodeExperiments(const std::vector<std::shared_ptr<IExperiment>>& experiments);
};

// Awaits a background task (an archive's save) by polling it on the frame loop, so that a
// run ending first cancels the wait (OperationCanceledException) rather than resuming the
// start-up, and starting new background work, while the host shuts down.
Kinet::Task<void> AwaitOnFrameLoop(Kinet::Task<void> task);

class ExperimentUserHelper {
public:
    static constexpr const char* kArchiveName = "exp_install_meta";
    static constexpr const char* kLegacyKey = "lib_first_install_ver";
    // Both flags are shared by the whole process and begin as false in each run. Code that reads
    // them before they are set sees the user as an existing one.
    static inline bool NewUser = false;
    static inline bool NewInstallUser = false;
    static Kinet::Task<void> Install();
};

class RemoteClient {
public:
    // The state is shared by the whole process and decides the fate of an action passed to
    // AddOnRemoteFetchSuccessEvent, so the moment of registration matters.
    enum class RemoteDataState : int { Idle = 0, Fetching = 1, Success = 2, Failed = 3 };
    using Token = std::uint64_t;

    static std::shared_ptr<Kordane::RemoteConfig::IRemoteConfig> RemoteConfig();
    static Kordane::RemoteConfig::RemoteSource Source();
    // Starts the fetch; completes with its result or, past maxWaitMs (>0), unanswered.
    static Kinet::Task<void> WaitRemoteFetchTask(std::int64_t maxWaitMs);
    // Idle or Fetching: kept for the success; Success: run at once; Failed: dropped.
    static Token AddOnRemoteFetchSuccessEvent(std::function<void()> action);
    // Keep the token if the action captures an object that may be destroyed before the fetch
    // answers, and remove the action first.
    static void RemoveOnRemoteFetchSuccessEvent(Token token);
    static std::shared_ptr<Kordane::RemoteConfig::IConfigValue> GetRemoteValue(const std::string& key);
    static RemoteDataState State();
    static void SetState(RemoteDataState state);
    // Static state outlives a single test and would otherwise carry over into the next one.
    static void ResetForTests();
};

class RemoteExperimentHelper {
public:
    // Differs from the prefix for local experiments, so a local and a remote experiment of the
    // same name do not meet in one archive.
    static constexpr const char* kArchivePrefix = "rem_exp_";
    // Returns the experiment directly, whereas the local counterpart is a coroutine that has to be
    // awaited.
    static std::shared_ptr<RemoteExperiment> Open(const RemoteExpConfig& config);
    static ExperimentGroup MatchGroup(const std::vector<VariantInfo>& variants);
    static void UpdateExperiment(const std::shared_ptr<RemoteExperiment>& experiment);
    static void Close(const std::shared_ptr<RemoteExperiment>& experiment);
    static void ClearForceGroup(const std::shared_ptr<RemoteExperiment>& experiment);
};

class LocalExperimentHelper {
public:
    static constexpr const char* kArchivePrefix = "pkg_exp_";
    // Bundles the outcome of OpenCore, so that the decision can be made without waiting and the
    // save can follow separately. Test experiment before using it.
    struct Opened {
        std::shared_ptr<Terravel::Archive::IJsonArchive<LocalExperiment>> archive;
        std::shared_ptr<LocalExperiment> experiment;  // none: the user is not targeted
        bool save = false;
    };
    // Runs to its end before returning, so references to the caller's objects are enough here.
    static Opened OpenCore(const LocalExpConfig& config, const InitialConfiguration& init);
    // Takes both arguments by value because a coroutine can be suspended after the caller's
    // objects are gone; reference parameters could then dangle.
    static Kinet::Task<std::shared_ptr<LocalExperiment>> Open(LocalExpConfig config, InitialConfiguration init);
    static ExperimentGroup Regroup(const std::vector<std::int32_t>& weights);
    static bool IsExperimentObject(ExperimentObject object);
    static void UpdateExperiment(const std::shared_ptr<LocalExperiment>& experiment);
    static void Close(const std::shared_ptr<LocalExperiment>& experiment);
    static void ClearForceGroup(const std::shared_ptr<LocalExperiment>& experiment);
};

// Lets ExperimentHandleImpl hold a distribution service without depending on a particular remote
// source.
class IDistributeService {
public:
    virtual ~IDistributeService() = default;
    virtual void SyncDistribution() = 0;
    virtual void SyncExperiments() = 0;
};

// A forward declaration is enough for the service below, which stores only a weak pointer to the
// module.
class ExperimentModule;

class FirebaseDistributeService final : public IDistributeService {
public:
    static constexpr const char* kArchiveName = "lib_exp_distributions";
    static constexpr const char* kRemoteKey = "experiments_distribution";
    explicit FirebaseDistributeService(std::weak_ptr<ExperimentModule> module);
    void SyncDistribution() override;
    void SyncExperiments() override;
    static bool IsDistributionObject(DistributeObject object);

    std::shared_ptr<Terravel::Archive::IJsonArchive<DistributionConfig>> DistributeArchive;

private:
    // Does not keep the module alive, so it has to be locked and tested at each use.
    std::weak_ptr<ExperimentModule> module_;
};

class ExperimentHandleImpl final : public IExperimentHandle {
public:
    ExperimentHandleImpl(InitialConfiguration configuration, std::shared_ptr<IDistributeService> service)
        : Configuration(std::move(configuration)), Service(std::move(service)) {}
    InitialConfiguration Configuration;
    std::shared_ptr<IDistributeService> Service;
};

// The bases are virtual so that a class reaching the same interface along another virtual path
// ends up with one copy of it and no ambiguous calls.
class IGroupExperiment : public virtual GS::IAPI, public virtual GS::IAwaitInit, public virtual GS::IStatus {};

// Must be owned by a std::shared_ptr before it hands out pointers to itself; shared_from_this
// throws std::bad_weak_ptr otherwise. For the same reason it cannot be used in the constructor.
class ExperimentModule final : public GS::Benchmark::PackageModuleBenchmark2<ExperimentSettings>,
                               public IGroupExperiment,
                               public GS::ILoggerProvider,
                               public std::enable_shared_from_this<ExperimentModule> {
public:
    std::string Id() const override { return "ExperimentModule"; }
    std::shared_ptr<GS::ILogger> Provider() const override;

    void CloseExperiment(const std::string& name);
    // Returns a separate vector of shared pointers. A caller may keep it while experiments are
    // opened or closed: the objects stay alive, but the list does not follow later changes.
    std::vector<std::shared_ptr<IExperiment>> GetAllOpenedExperiments() const;
    void SwitchExperimentIntoGroupForce(const std::string& name, ExperimentGroup group,
                                        const std::string& referrer, bool serialized);
    std::shared_ptr<LocalExperiment> GetLocalExperiment(const std::string& name) const;
    std::shared_ptr<IExperiment> Find(const std::string& name) const;
    void OnExperimentGroupChanged(const std::shared_ptr<IExperiment>& experiment, const std::string& referrer);

protected:
    void OnInit() override;

private:
    // Gives the start-up code access to Store and SetReportProperty, which are closed to other
    // callers.
    friend class ExperimentStartup;
    void Store(std::shared_ptr<IExperiment> experiment);
    void SetReportProperty();

    // A vector of pairs keeps the order of insertion and is searched by name one entry at a time.
    // The container itself does not prevent two entries with one name, so code that adds must take
    // care of that.
    std::vector<std::pair<std::string, std::shared_ptr<IExperiment>>> experiments_;
};

class ExperimentClient {
public:
    // The lower bound is included and the upper one is not, so valid ids run from 1 to 999; 0 and
    // 1000 both fall outside.
    static constexpr std::int32_t MinIdInclude = 1;
    static constexpr std::int32_t MaxIDExclude = 1000;
    static std::shared_ptr<ExperimentModule> ExpClient();
    // Lets callers wait for the start-up: the console panel polls it once a frame and asks for the
    // experiments only when it is true.
    static bool IsInitialized();
    static void CloseExperiment(const std::string& name);
    // Callers should be ready for exceptions; the console panel catches std::exception around this
    // call and shows its text.
    static void SwitchExperimentIntoGroupForce(const std::string& name, ExperimentGroup group,
                                               const std::string& referrer, bool serialized);
    static std::vector<std::shared_ptr<IExperiment>> GetAllOpenedExperiments();
    static std::shared_ptr<LocalExperiment> GetLocalExperiment(const std::string& name);
    static std::string GetReportingMsg(const IExperiment& experiment);
};

}  // namespace Terravel::Experiment
