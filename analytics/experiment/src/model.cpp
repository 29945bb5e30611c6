/*
 * Holds the rules for an experiment's effective group, checks configurations and converts the
 * stored types to and from JSON. A distributed group wins over a forced one, and a forced one over
 * the original; Source follows the same order as Group. Usable group numbers run from 1 to
 * GroupCount(). Sync and Correct bring a stored record in line with a changed configuration and
 * return whether something worth saving changed, leaving the save to the caller.
 */
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "analytics/experiment/experiment.h"

namespace Terravel::Experiment {

const char* ToString(ExperimentMode mode) { return mode == ExperimentMode::Local ? "Local" : "Remote"; }

const char* ToString(GroupSource source) {
    switch (source) {
        case GroupSource::OriginGroup: return "OriginGroup";
        case GroupSource::ForceGroup: return "ForceGroup";
        case GroupSource::DistributeGroup: return "DistributeGroup";
    }
    return "Unknown";
}

std::string ToString(ExperimentObject object) {
    static const char* const names[] = {"All", "OnlyNewInstallUser", "OnlyUpgradeUser",
                                        "OnlyExperimentUser", "OnlyNewUser", "OnlyOldUser"};
    // The table is indexed by the enum's number, so its order has to follow the enum. A number
    // outside 0 to 5 is printed as digits, e.g. 7.
    const int v = static_cast<int>(object);
    return v >= 0 && v <= 5 ? names[v] : std::to_string(v);
}

std::string ToString(GroupConflictStrategy strategy) {
    switch (strategy) {
        case GroupConflictStrategy::NotSupported: return "NotSupported";
        case GroupConflictStrategy::RegroupNewInstallUser: return "RegroupNewInstallUser";
        case GroupConflictStrategy::RegroupAll: return "RegroupAll";
        case GroupConflictStrategy::RegroupNewUser: return "RegroupNewUser";
    }
    return std::to_string(static_cast<int>(strategy));
}

namespace {
bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}
// Same limits as checkIdAndName in the helpers, but answers false instead of throwing.
bool baseCheck(std::int32_t id, const std::string& name) {
    return id >= ExperimentClient::MinIdInclude && id < ExperimentClient::MaxIDExclude && !blank(name);
}
int number(ExperimentGroup g) { return static_cast<int>(g); }
}  // namespace

bool Check(const LocalExpConfig& config) { return baseCheck(config.id, config.experimentName) && !config.weights.empty(); }

// MatchGroup compares against the first variant's keys, so the variants need the same, non-zero
// number of arguments: counts of 2, 2 and 1 fail.
bool Check(const RemoteExpConfig& config) {
    if (!baseCheck(config.id, config.experimentName) || config.variantInfos.empty()) return false;
    const std::size_t n = config.variantInfos.front().arguments.size();
    for (const auto& variant : config.variantInfos) {
        if (variant.group == ExperimentGroup::Invalidate) {
            Logger::E("After version v2.0.1, the `ExperimentGroup.Benchmark` has been deleted. If this error occurs, "
                      "please reconfigure the remote configuration experiment and try to run it again");
            return false;
        }
        if (variant.arguments.empty() || variant.arguments.size() != n) return false;
    }
    return true;
}

bool IsMatched(const LocalExpConfig& config, ExperimentGroup group) {
    return number(group) >= 1 && number(group) <= static_cast<int>(config.weights.size());
}

std::string ToString(const LocalExpConfig& config) {
    std::string weights;
    for (std::size_t i = 0; i < config.weights.size(); ++i) {
        if (i) weights += ':';
        weights += std::to_string(config.weights[i]);
    }
    return "weights: " + weights + ", targetObject: " + ToString(config.targetObject) +
           ", strategy: " + ToString(config.strategy);
}

// The factor keeps key and value apart: with a plain XOR, a pair whose key equals its value would
// hash to 0. The unsigned product may wrap, which is well defined.
std::size_t HashOf(const Argument& argument) {
    return (std::hash<std::string>{}(argument.key) * 397) ^ std::hash<std::string>{}(argument.value);
}

ExperimentGroup BasicExperiment::Group() const {
    return forceGroup != ExperimentGroup::Invalidate ? forceGroup : group;
}

GroupSource BasicExperiment::Source() const {
    return forceGroup != ExperimentGroup::Invalidate ? GroupSource::ForceGroup : GroupSource::OriginGroup;
}

// Returns whether the value changed and saves nothing itself. Invalidate is handled before the
// range check because it removes the force; a number above GroupCount() throws and leaves the old
// force in place.
bool BasicExperiment::SetForceGroup(ExperimentGroup newGroup) {
    if (newGroup == forceGroup) return false;
    if (newGroup == ExperimentGroup::Invalidate) {
        forceGroup = ExperimentGroup::Invalidate;
        return true;
    }
    if (number(newGroup) < 0 || number(newGroup) > GroupCount())
        throw std::invalid_argument("New group value [" + ExperimentGroupName(newGroup) + "] exception.");
    forceGroup = newGroup;
    return true;
}

bool BasicExperiment::SyncBase(std::int32_t configId, const std::string& configName) {
    bool changed = false;
    if (id != configId) {
        id = configId;
        changed = true;
    }
    if (experimentName != configName) {
        experimentName = configName;
        changed = true;
    }
    return changed;
}

ExperimentGroup LocalExperiment::Group() const {
    if (DistributeGroup != ExperimentGroup::Invalidate) return DistributeGroup;
    return BasicExperiment::Group();
}

GroupSource LocalExperiment::Source() const {
    if (DistributeGroup != ExperimentGroup::Invalidate) return GroupSource::DistributeGroup;
    return BasicExperiment::Source();
}

// Leaves the group as it is; OpenCore decides whether a weight change calls for a new draw.
bool LocalExperiment::Sync(const LocalExpConfig& config) {
    bool changed = SyncBase(config.id, config.experimentName);
    if (weights != config.weights) {
        weights = config.weights;
        changed = true;
    }
    return changed;
}

// Looks at proportions, not plain equality. Stored 1:1 against 50:50 gives ratio 50, and 50 equals
// 50 * 1, so no conflict; against 30:70 the ratio is 30, and 70 differs from 30 * 1, so there is
// one.
bool LocalExperiment::IsConflict(const std::vector<std::int32_t>& other) const {
    if (weights.size() != other.size()) return true;
    if (weights.empty()) return false;
    // The stored list is the large one unless the other's first weight is larger.
    const bool otherIsLarge = other.front() > weights.front();
    const auto& large = otherIsLarge ? other : weights;
    const auto& small = otherIsLarge ? weights : other;
    // 64 bits: a ratio times a weight overflows 32.
    std::int64_t ratio = 1;
    // Avoids dividing by 0. With both first weights 0 the ratio stays 1, so the rest must be
    // equal: 0:5 against 0:10 is a conflict.
    if (small.front() == 0) {
        if (large.front() != 0) return true;
    } else {
        ratio = static_cast<std::int64_t>(large.front()) / small.front();
    }
    for (std::size_t i = 1; i < large.size(); ++i) {
        if (static_cast<std::int64_t>(large[i]) != ratio * small[i]) return true;
    }
    return false;
}

// Unlike SetForceGroup, logs a number outside 1 to GroupCount() and keeps the old value, so one
// bad entry does not stop the loop in SyncExperiments.
void LocalExperiment::DistributeGroupTo(ExperimentGroup newGroup) {
    if (newGroup == DistributeGroup) return;
    if (number(newGroup) <= 0 || number(newGroup) > GroupCount()) {
        Logger::W("Distribute experiment [" + experimentName + "] to new group [" + ExperimentGroupName(newGroup) +
                  "] exception.");
        return;
    }
    DistributeGroup = newGroup;
}

bool LocalExperiment::IsMatched() const { return number(group) >= 1 && number(group) <= GroupCount(); }

bool RemoteExperiment::Sync(const RemoteExpConfig& config) {
    // Replaced on each call but not counted as a change, since it is not part of the stored JSON.
    VariantInfos = config.variantInfos;
    return SyncBase(config.id, config.experimentName);
}

bool RemoteExperiment::IsMatched(ExperimentGroup g) const { return number(g) >= 1 && number(g) <= GroupCount(); }

// If GroupCount() drops from 3 to 2, a stored 3 becomes Invalidate and a 2 stays. The two fields
// are checked separately, so losing the force leaves a usable original group in effect. Invalidate
// itself is skipped, so an ungrouped record reports no change.
bool RemoteExperiment::Correct() {
    bool changed = false;
    if (group != ExperimentGroup::Invalidate && !IsMatched(group)) {
        group = ExperimentGroup::Invalidate;
        changed = true;
    }
    if (forceGroup != ExperimentGroup::Invalidate && !IsMatched(forceGroup)) {
        forceGroup = ExperimentGroup::Invalidate;
        changed = true;
    }
    return changed;
}

std::string RemoteExperiment::GetEntriesDesc() const {
    const ExperimentGroup g = Group();
    if (VariantInfos.empty() || g == ExperimentGroup::Invalidate || !IsMatched(g)) return {};
    std::string text;
    // Picks by position: group 2 reads VariantInfos[1]. The variant's own group field is not
    // consulted, so the list has to be in group order.
    for (const auto& argument : VariantInfos[static_cast<std::size_t>(number(g) - 1)].arguments)
        text += argument.key + "=" + argument.value + "\n";
    return text;
}

namespace {
// A missing key reads as 0. The number is cast unchecked; IsMatched is what later rejects one
// outside the group range.
ExperimentGroup groupOf(const nlohmann::json& j, const char* key) {
    return static_cast<ExperimentGroup>(j.value(key, 0));
}
}  // namespace

// DistributeGroup is left out, so a distributed group does not survive a restart and has to be
// applied again by SyncExperiments.
void to_json(nlohmann::json& j, const LocalExperiment& e) {
    j = {{"id", e.id}, {"experimentName", e.experimentName}, {"forceGroup", number(e.forceGroup)},
         {"group", number(e.group)}, {"weights", e.weights}};
}

void from_json(const nlohmann::json& j, LocalExperiment& e) {
    e.id = j.value("id", 0);
    e.experimentName = j.value("experimentName", std::string());
    e.forceGroup = groupOf(j, "forceGroup");
    e.group = groupOf(j, "group");
    // A const json must not be indexed with an absent key, so contains comes first. A value that
    // is not a list reads as no weights.
    e.weights = j.contains("weights") && j["weights"].is_array() ? j["weights"].get<std::vector<std::int32_t>>()
                                                                   : std::vector<std::int32_t>{};
}

void to_json(nlohmann::json& j, const RemoteExperiment& e) {
    j = {{"id", e.id}, {"experimentName", e.experimentName}, {"forceGroup", number(e.forceGroup)},
         {"group", number(e.group)}};
}

void from_json(const nlohmann::json& j, RemoteExperiment& e) {
    e.id = j.value("id", 0);
    e.experimentName = j.value("experimentName", std::string());
    e.forceGroup = groupOf(j, "forceGroup");
    e.group = groupOf(j, "group");
}

void to_json(nlohmann::json& j, const DistributionConfig& c) {
    j = nlohmann::json::object();
    auto list = nlohmann::json::array();
    for (const auto& e : c.configs)
        list.push_back({{"experimentName", e.experimentName}, {"enable", e.enable},
                        {"distributeGroup", number(e.distributeGroup)},
                        {"distributeObject", static_cast<int>(e.distributeObject)}});
    j["configs"] = list;
}

void from_json(const nlohmann::json& j, DistributionConfig& c) {
    // Cleared first so that reading into a filled object does not append to it.
    c.configs.clear();
    if (!j.contains("configs") || j["configs"].is_null()) return;
    for (const auto& e : j.at("configs")) {
        DistributionEntry entry;
        entry.experimentName = e.value("experimentName", std::string());
        // A missing flag reads as false, so SyncExperiments skips such an entry.
        entry.enable = e.value("enable", false);
        entry.distributeGroup = groupOf(e, "distributeGroup");
        // An unknown number passes here and matches nobody in IsDistributionObject.
        entry.distributeObject = static_cast<DistributeObject>(e.value("distributeObject", 0));
        c.configs.push_back(std::move(entry));
    }
}

void to_json(nlohmann::json& j, const LibraryMeta& m) { j = {{"installVersion", m.installVersion}}; }
void from_json(const nlohmann::json& j, LibraryMeta& m) { m.installVersion = j.value("installVersion", std::string()); }

}  // namespace Terravel::Experiment
