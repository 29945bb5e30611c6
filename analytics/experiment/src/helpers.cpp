/*
 * Opens, saves and closes local and remote experiments, and lays a remotely delivered distribution
 * over the local groups. A local open takes the group from the archive, a migration hook or a
 * weighted draw, and waits for the save. A remote open compares current remote values with the
 * variants and saves in the background. Both hand out a copy of the record, so later changes reach
 * the archive through UpdateExperiment. The audience checks read flags that
 * ExperimentUserHelper::Install sets, so Install has to finish first. SyncDistribution has to run
 * before SyncExperiments for a new distribution to apply.
 */
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "analytics/experiment/experiment.h"
#include "kinet/async.h"
#include "kinet/random.h"
#include "persistence/archive/archives.h"

namespace Terravel::Experiment {

namespace RC = Kordane::RemoteConfig;
using Terravel::Archive::Archives;

namespace {
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
void checkIdAndName(std::int32_t id, const std::string& name) {
    if (id < ExperimentClient::MinIdInclude || id >= ExperimentClient::MaxIDExclude)
        throw std::out_of_range("Experiment's id [" + std::to_string(id) + "] is not allowed!");
    if (blank(name)) throw std::invalid_argument("Experiment's name can not be null or empty.");
}
std::string upperCode(std::int32_t id, ExperimentGroup g) { return std::to_string(id) + ExperimentGroupName(g); }

// The archive is held by value so that it lives until the save ends. No caller waits for the
// outcome, so a failure is logged here.
template <typename Archive>
Kinet::FireAndForget saveInBackground(std::shared_ptr<Archive> archive) {
    try {
        co_await archive->Save();
    } catch (const std::exception& e) {
        Logger::E(std::string("Saving an experiment failed: ") + e.what());
    }
}
}  // namespace

// ---- local experiments

ExperimentGroup LocalExperimentHelper::Regroup(const std::vector<std::int32_t>& weights) {
    // Weighted draw. For weights 1 and 3 the factor is 21474836 / 2 = 10737418, giving 10737418
    // and 32212254 with a sum of 42949672. A draw below 10737418 picks group 1, the rest group 2,
    // so 25 to 75 percent.
    if (weights.empty()) throw std::invalid_argument("Weights array can't be null or empty.");
    constexpr std::int64_t kSpread = 21474836;  // the largest 32-bit integer / 100
    const auto n = static_cast<std::int64_t>(weights.size());
    // 64 bits throughout: large weights sum past 32; a negative weight counts as 0.
    std::vector<std::int64_t> scaled;
    scaled.reserve(weights.size());
    bool allSmall = true;
    for (const auto w : weights) {
        scaled.push_back(std::max<std::int64_t>(w, 0));
        if (w >= 100) allSmall = false;
    }
    // The factor is common to the whole list, so the odds stay the same. With more than kSpread
    // weights the division would give 0 and wipe them out.
    if (allSmall && n <= kSpread)
        for (auto& w : scaled) w *= kSpread / n;
    std::int64_t sum = 0;
    for (const auto w : scaled) sum += w;
    if (sum <= 0) throw std::out_of_range("Every weight is 0: there is no group to draw.");
    const std::int64_t r = Kinet::Random::Range64(0, sum);
    std::int64_t running = 0;
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        running += scaled[i];
        // Group numbers start at 1, the index at 0. The strict comparison means a weight of 0
        // cannot be drawn, as it adds nothing to the running total.
        if (r < running) return static_cast<ExperimentGroup>(static_cast<int>(i) + 1);
    }
    throw std::out_of_range("The draw fell outside the weights.");
}

bool LocalExperimentHelper::IsExperimentObject(ExperimentObject object) {
    switch (object) {
        case ExperimentObject::All: return true;
        case ExperimentObject::OnlyNewInstallUser: return ExperimentUserHelper::NewInstallUser;
        case ExperimentObject::OnlyUpgradeUser: return !ExperimentUserHelper::NewInstallUser;
        case ExperimentObject::OnlyNewUser: return ExperimentUserHelper::NewUser;
        case ExperimentObject::OnlyOldUser: return !ExperimentUserHelper::NewUser;
        default: return false;
    }
}

// Settles the group and changes the archive in memory; writing to disk is left to Open, which
// looks at the save flag. The experiment stays null when an unrecorded player is outside the
// audience.
LocalExperimentHelper::Opened LocalExperimentHelper::OpenCore(const LocalExpConfig& config,
                                                             const InitialConfiguration& init) {
    checkIdAndName(config.id, config.experimentName);
    if (config.weights.empty()) throw std::invalid_argument("Local experiment's weights array can not be null or empty.");
    Opened opened;
    opened.archive = Archives::GetJsonArchive<LocalExperiment>(kArchivePrefix + config.experimentName);
    auto& stored = opened.archive->MemoryValue();
    const std::int32_t configuredCount = static_cast<std::int32_t>(config.weights.size());

    if (!stored) {
        // The audience is checked only without a record: a player with a valid stored group stays
        // in even if the audience no longer fits.
        if (!IsExperimentObject(config.targetObject)) return opened;
        if (init.MigrateEvent) {
            const ExperimentGroup g = init.MigrateEvent(config.experimentName);
            // With 3 weights the hook may return 1 to 3; another value falls through to the draw.
            if (static_cast<int>(g) >= 1 && static_cast<int>(g) <= configuredCount) {
                LocalExperiment e(config);
                e.group = g;
                stored = e;
                opened.experiment = std::make_shared<LocalExperiment>(e);
                opened.save = true;
                AnalysisClient::SendExpEvent("exp_migrate", upperCode(e.id, g));
                return opened;
            }
        }
    } else if (stored->IsMatched()) {
        // Changed on a copy, so the exception for NotSupported leaves the archived record as it
        // was.
        LocalExperiment e = *stored;
        // Must come before Sync, which copies the new weights in; afterwards the comparison would
        // find no difference.
        const bool conflict = e.IsConflict(config.weights);
        opened.save = e.Sync(config);
        if (conflict) {
            switch (config.strategy) {
                case GroupConflictStrategy::NotSupported: throw std::runtime_error("Grouping Conflict!");
                // Here and under RegroupNewUser the stored group is kept, and the new weights are
                // still saved. An existing record contradicts the new-user flag, so that pairing
                // is logged as an error.
                case GroupConflictStrategy::RegroupNewInstallUser:
                    if (ExperimentUserHelper::NewInstallUser)
                        Logger::E("检测到实验存档存在，但当前用户却是新安装用户。请检查是否升级版本去未更改版本号！");
                    break;
                case GroupConflictStrategy::RegroupNewUser:
                    if (ExperimentUserHelper::NewUser)
                        Logger::E("检测到实验存档存在，但当前用户却是新用户。请检查是否升级版本去未更改版本号！");
                    break;
                case GroupConflictStrategy::RegroupAll: {
                    const ExperimentGroup old = e.group;
                    e.group = Regroup(config.weights);
                    opened.save = true;
                    AnalysisClient::SendExpEvent("exp_conflict", upperCode(e.id, old) + "-" + ExperimentGroupName(e.group));
                    break;
                }
                default:
                    throw std::logic_error("GroupConflictStrategy's value " +
                                           std::to_string(static_cast<int>(config.strategy)) + " is not supported.");
            }
            if (opened.save) stored = e;
        } else if (opened.save) {
            // The weights changed but not their proportions, e.g. 1:1 to 50:50, or the id did; the
            // group stays.
            AnalysisClient::SendExpEvent("exp_config_changed", std::to_string(e.id));
            stored = e;
        }
        opened.experiment = std::make_shared<LocalExperiment>(e);
        return opened;
    }

    // First grouping, or a stored group the stored weights do not cover.
    const bool hadStored = stored.has_value();
    LocalExperiment e(config);
    e.group = Regroup(config.weights);
    opened.save = true;
    AnalysisClient::SendExpEvent(hadStored ? "exp_out_group" : "exp_new_group", upperCode(e.id, e.group));
    stored = e;
    opened.experiment = std::make_shared<LocalExperiment>(e);
    return opened;
}

// Arguments are taken by value because the coroutine can outlive its caller's objects. A failed
// save is thrown to the caller, by which time the record in memory has already changed.
Kinet::Task<std::shared_ptr<LocalExperiment>> LocalExperimentHelper::Open(LocalExpConfig config,
                                                                          InitialConfiguration init) {
    auto opened = OpenCore(config, init);
    if (opened.save) co_await AwaitOnFrameLoop(opened.archive->Save());
    co_return opened.experiment;
}

// Replaces the whole record, not single fields, and does not wait for the save to end.
void LocalExperimentHelper::UpdateExperiment(const std::shared_ptr<LocalExperiment>& experiment) {
    if (!experiment) return;
    auto archive = Archives::GetJsonArchive<LocalExperiment>(kArchivePrefix + experiment->experimentName);
    archive->MemoryValue() = *experiment;
    saveInBackground(archive);
}

void LocalExperimentHelper::Close(const std::shared_ptr<LocalExperiment>& experiment) {
    if (!experiment) return;
    // A blank name would address the archive named by the bare prefix.
    if (blank(experiment->experimentName)) {
        Logger::W("Experiment's name can not be null or empty.");
        return;
    }
    Archives::GetJsonArchive<LocalExperiment>(kArchivePrefix + experiment->experimentName)->Clear();
    AnalysisClient::SendExpEvent("closeExp", experiment->experimentName);
}

void LocalExperimentHelper::ClearForceGroup(const std::shared_ptr<LocalExperiment>& experiment) {
    if (!experiment || experiment->forceGroup == ExperimentGroup::Invalidate) return;
    experiment->forceGroup = ExperimentGroup::Invalidate;
    UpdateExperiment(experiment);
    AnalysisClient::SendExpEvent("clearForceGroup", std::to_string(experiment->id));
}

// ---- remote experiments

ExperimentGroup RemoteExperimentHelper::MatchGroup(const std::vector<VariantInfo>& variants) {
    // The first variant supplies the keys. If it has one key and the variants hold 1 and 2, a
    // remote value of 2 selects the second variant's group. The first equal variant wins.
    if (variants.empty() || variants.front().arguments.empty()) return ExperimentGroup::Invalidate;
    const auto& first = variants.front().arguments;
    std::vector<Argument> current;
    for (const auto& a : first) {
        auto value = RemoteClient::GetRemoteValue(a.key);
        current.push_back({a.key, value ? value->StringValue() : std::string()});
    }
    for (const auto& variant : variants) {
        if (variant.arguments.size() != first.size()) {
            Logger::W("VariantInfo's argument count matched error.");
            continue;
        }
        // Vectors compare element by element, so a variant must list its keys in the same order as
        // the first one to match.
        if (variant.arguments == current) return variant.group;
    }
    return ExperimentGroup::Invalidate;
}

std::shared_ptr<RemoteExperiment> RemoteExperimentHelper::Open(const RemoteExpConfig& config) {
    checkIdAndName(config.id, config.experimentName);
    if (config.variantInfos.empty()) {
        Logger::W("Experiment[" + config.experimentName + "] config is null.");
        return std::make_shared<RemoteExperiment>(config);
    }
    auto archive = Archives::GetJsonArchive<RemoteExperiment>(kArchivePrefix + config.experimentName);
    auto& stored = archive->MemoryValue();
    const bool isNew = !stored;
    if (isNew) stored = RemoteExperiment(config);
    RemoteExperiment& e = *stored;
    // Also restores VariantInfos, which the stored JSON leaves out, so it has to run before the
    // copy is handed out.
    const bool synced = e.Sync(config);
    // Empty means the remote values were not consulted, and the stored group stays unless Correct
    // rejects it. Invalidate means they were consulted and no variant fitted, which does remove
    // the group.
    std::optional<ExperimentGroup> matched;
    auto remote = RemoteClient::RemoteConfig();
    if (remote && remote->CurrentStatus() == GS::Status::Initialized) matched = MatchGroup(config.variantInfos);
    if (matched && *matched != e.group) {
        e.group = *matched;
        e.Correct();
        saveInBackground(archive);
    } else {
        const bool corrected = e.Correct();
        // Changed variants alone do not cause a save, because Sync reports only id and name.
        if (isNew || synced || corrected) saveInBackground(archive);
    }
    return std::make_shared<RemoteExperiment>(e);
}

void RemoteExperimentHelper::UpdateExperiment(const std::shared_ptr<RemoteExperiment>& experiment) {
    if (!experiment) return;
    auto archive = Archives::GetJsonArchive<RemoteExperiment>(kArchivePrefix + experiment->experimentName);
    archive->MemoryValue() = *experiment;
    saveInBackground(archive);
}

void RemoteExperimentHelper::Close(const std::shared_ptr<RemoteExperiment>& experiment) {
    if (!experiment) return;
    if (blank(experiment->experimentName)) {
        Logger::W("Experiment's name can not be null or empty.");
        return;
    }
    Archives::GetJsonArchive<RemoteExperiment>(kArchivePrefix + experiment->experimentName)->Clear();
}

void RemoteExperimentHelper::ClearForceGroup(const std::shared_ptr<RemoteExperiment>& experiment) {
    if (!experiment || experiment->forceGroup == ExperimentGroup::Invalidate) return;
    experiment->forceGroup = ExperimentGroup::Invalidate;
    UpdateExperiment(experiment);
}

// ---- distribution

FirebaseDistributeService::FirebaseDistributeService(std::weak_ptr<ExperimentModule> module)
    : DistributeArchive(Archives::GetJsonArchive<DistributionConfig>(kArchiveName)), module_(std::move(module)) {}

bool FirebaseDistributeService::IsDistributionObject(DistributeObject object) {
    switch (object) {
        case DistributeObject::All: return true;
        case DistributeObject::NewUser: return ExperimentUserHelper::NewUser;
        case DistributeObject::OldUser: return !ExperimentUserHelper::NewUser;
        case DistributeObject::NewInstallUser: return ExperimentUserHelper::NewInstallUser;
        case DistributeObject::UpgradeUser: return !ExperimentUserHelper::NewInstallUser;
        default: return false;
    }
}

// Three outcomes: a valid remote text replaces the distribution, an empty or JSON null one clears
// it, and a failed read or parse leaves the previous one in force.
void FirebaseDistributeService::SyncDistribution() {
    Logger::I("Start SyncDistribution--------->");
    std::string text;
    try {
        auto value = RemoteClient::GetRemoteValue(kRemoteKey);
        if (!value || value->Source() != RC::ValueSource::Remote) return;  // a local default never replaces it
        text = value->StringValue();
    } catch (const std::exception& e) {
        Logger::W(std::string("Get distribution failed.") + e.what());
        return;
    }
    if (text.empty()) {
        DistributeArchive->Clear();
        Logger::W("Distribution config's text is null.");
        return;
    }
    try {
        const auto json = nlohmann::json::parse(text);
        if (json.is_null()) {
            DistributeArchive->Clear();
            return;
        }
        // The conversion finishes before the assignment, so a throw on a bad entry keeps the old
        // distribution.
        DistributeArchive->MemoryValue() = json.get<DistributionConfig>();
    } catch (const std::exception& e) {
        Logger::W("JsonUtility from json content [" + text + "] parse failed." + e.what());
        return;
    }
    saveInBackground(DistributeArchive);
}

// Entries are applied in list order, so a later valid one for the same experiment replaces an
// earlier one. A skipped entry does not take back a group distributed before.
void FirebaseDistributeService::SyncExperiments() {
    Logger::I("Start SyncExperiments--------->");
    const auto& record = DistributeArchive->MemoryValue();
    if (!record) {
        Logger::W("Distribution config is null.");
        return;
    }
    if (record->configs.empty()) {
        Logger::W("Distribution config's length is 0.");
        return;
    }
    // The module is held weakly and may be gone by now; the lock keeps it alive for the loop.
    auto module = module_.lock();
    if (!module) return;
    for (const auto& entry : record->configs) {
        if (!entry.enable || !IsDistributionObject(entry.distributeObject)) continue;
        if (auto local = module->GetLocalExperiment(entry.experimentName)) local->DistributeGroupTo(entry.distributeGroup);
    }
}

}  // namespace Terravel::Experiment
