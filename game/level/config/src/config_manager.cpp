/*
 * Loads the design tables into memory and reads level board files on request. Init collects the
 * table texts and the string rows and passes them to Load, which unscrambles, parses and indexes
 * everything in a temporary manager, applies the move-limit experiment, and only then moves the
 * result into this object. Board files take a separate path: an address is built from the level
 * id, the asset is loaded, unscrambled and parsed, and nothing is cached between calls. The string
 * rows come from I18nManager, so its descriptions have to be loaded before Init runs.
 */
#include "game/level/config/config_manager.h"

#include <cctype>

#include "game/app/base/ab_test_manager.h"
#include "game/app/base/simple_encrypt.h"
#include "game/ui/i18n/i18n_manager.h"
#include "game/app/base/nuvix_debug.h"

namespace Nuvix::Config {

namespace {

// std::tolower is undefined for negative values other than EOF, and a plain char may be signed,
// hence the cast to unsigned char.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The group's name is lowered for the path: experiment 7 with a group named "B" gives "Exp_7/b".
std::string ExperimentFolder(int experimentId, ExperimentGroup group) {
    return "Exp_" + std::to_string(experimentId) + "/" + Lower(ExperimentGroupName(group));
}

// Indexes rows by key and throws ConfigError on a repeated key. The map holds copies, so a later
// change to the table does not show in its dictionary until this is called again.
template <typename Key, typename T, typename GetKey>
std::unordered_map<Key, T> BuildDict(const std::vector<T>& rows, const std::string& table, const char* column,
                                     GetKey key) {
    std::unordered_map<Key, T> dict;
    dict.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // emplace keeps the first row and reports false for a repeat. The message counts records
        // from 1; the row argument stays 0 because the line in the file is not known here.
        if (!dict.emplace(key(rows[i]), rows[i]).second) {
            std::string shown;
            // std::to_string has no overload for std::string, so the choice has to be made at
            // compile time.
            if constexpr (std::is_same_v<Key, std::string>) shown = key(rows[i]);
            else shown = std::to_string(key(rows[i]));
            throw ConfigError("the key " + shown + " is given twice (record " + std::to_string(i + 1) + ")", table, 0,
                              column);
        }
    }
    return dict;
}

// The name serves both as the key into the texts and as the table name in errors.
template <typename T>
std::vector<T> ReadNamed(const std::map<std::string, std::string>& texts, const std::string& name) {
    auto it = texts.find(name);
    if (it == texts.end()) throw ConfigError("the table asset is missing", name);
    return ReadConfig<T>(it->second, name);
}

}  // namespace

const std::vector<std::string>& ConfigManager::TableNames() {
    static const std::vector<std::string> names = {"ClassicMoveDifficulty", "ColorSet",         "EndlessImage",
                                                   "ExpStatus",             "LevelRange",       "NotificationData",
                                                   "SkinImage",             "StoryLevelDetail", "StorySceneDetail"};
    return names;
}

void ConfigManager::Init() {
    std::vector<StringDescription> strings = I18nManager::Instance().StringDescriptions();
    std::map<std::string, std::string> texts;
    for (auto& asset : TextAssets::Source().LoadLabel(ConfigLabel)) {
        // The bytes are copied as they are, since unscrambling is left to Load. If two assets
        // share a name, the later one replaces the earlier.
        texts[asset.Name] = std::string(asset.Bytes.begin(), asset.Bytes.end());
    }
    Load(texts, std::move(strings));
}

// Throws ConfigError when a table is absent, unreadable or has a repeated key. On success every
// table is replaced, so references to rows of the previous load become invalid.
void ConfigManager::Load(const std::map<std::string, std::string>& tableTexts, std::vector<StringDescription> strings) {
    // Texts may come scrambled; plain ones pass unchanged.
    std::map<std::string, std::string> texts;
    for (const auto& [name, text] : tableTexts) texts[name] = SimpleEncrypt::Decrypt(std::string_view(text));

    // Everything is built aside first, so that a failure leaves the manager as it was.
    ConfigManager next;
    next.StringDescriptionTable = std::move(strings);
    next.ClassicMoveDifficultyTable = ReadNamed<ClassicMoveDifficulty>(texts, "ClassicMoveDifficulty");
    next.ColorSetTable = ReadNamed<ColorSet>(texts, "ColorSet");
    next.EndlessImageTable = ReadNamed<EndlessImage>(texts, "EndlessImage");
    next.ExpStatusTable = ReadNamed<ExpStatus>(texts, "ExpStatus");
    next.LevelRangeTable = ReadNamed<LevelRange>(texts, "LevelRange");
    next.NotificationDataTable = ReadNamed<NotificationData>(texts, "NotificationData");
    next.SkinImageTable = ReadNamed<SkinImage>(texts, "SkinImage");
    next.StoryLevelDetailTable = ReadNamed<StoryLevelDetail>(texts, "StoryLevelDetail");
    next.StorySceneDetailTable = ReadNamed<StorySceneDetail>(texts, "StorySceneDetail");

    // Dictionaries exist only for tables with a key lookup; EndlessImage, LevelRange and SkinImage
    // stay plain lists, and repeated ids in them are not rejected here.
    next.ClassicMoveDifficultyDict = BuildDict<int>(next.ClassicMoveDifficultyTable, "ClassicMoveDifficulty", "LevelID",
                                                    [](const ClassicMoveDifficulty& r) { return r.LevelID; });
    next.StoryLevelDetailDict = BuildDict<int>(next.StoryLevelDetailTable, "StoryLevelDetail", "LevelID",
                                               [](const StoryLevelDetail& r) { return r.LevelID; });
    next.StorySceneDetailDict = BuildDict<int>(next.StorySceneDetailTable, "StorySceneDetail", "LevelID",
                                               [](const StorySceneDetail& r) { return r.LevelID; });
    next.ExpStatusDict =
        BuildDict<int>(next.ExpStatusTable, "ExpStatus", "ExpID", [](const ExpStatus& r) { return r.ExpID; });
    next.StringDescriptionDict = BuildDict<int>(next.StringDescriptionTable, "StringDescription", "ID",
                                                [](const StringDescription& r) { return r.ID; });
    next.NotificationDataDict = BuildDict<int>(next.NotificationDataTable, "NotificationData", "id",
                                               [](const NotificationData& r) { return r.id; });
    next.ColorSetDict = BuildDict<std::string>(next.ColorSetTable, "ColorSet", "SkinColor",
                                               [](const ColorSet& r) { return r.SkinColor; });

    // The move-limit override of "limit_moves_change": group A plays the base table.
    const ExperimentGroup group = AbTestManager::Instance().GetLimitMovesChangeAbResult();
    if (group != ExperimentGroup::A) {
        const std::string address = MoveLimitOverrideAddress(group);
        // An absent override asset is not an error: the base table simply stays in force.
        if (auto asset = TextAssets::Source().Load(address)) {
            NuvixDebug::Log("Read AbConfig_limit_moves_change " + asset->Name + " success");
            if (asset->Name.find("ClassicMoveDifficulty") != std::string::npos) {
                auto overrides =
                    ReadConfig<ClassicMoveDifficulty>(SimpleEncrypt::Decrypt(std::move(asset->Bytes)), address);
                // Called only for its duplicate check; the result is dropped. Without it the merge
                // would quietly let the later of two rows with one LevelID win.
                BuildDict<int>(overrides, address, "LevelID", [](const ClassicMoveDifficulty& r) { return r.LevelID; });
                next.ClassicMoveDifficultyTable = MergeMoveDifficulty(next.ClassicMoveDifficultyTable, overrides);
                // The first dictionary holds copies of the base rows, so it has to be rebuilt from
                // the merged table.
                next.ClassicMoveDifficultyDict =
                    BuildDict<int>(next.ClassicMoveDifficultyTable, address, "LevelID",
                                   [](const ClassicMoveDifficulty& r) { return r.LevelID; });
            }
        }
    }

    // Parsing and key checks are finished, so from here the members only take over the built data.
    // A new table or dictionary needs its own line here, or it is lost together with `next`.
    ClassicMoveDifficultyTable = std::move(next.ClassicMoveDifficultyTable);
    ColorSetTable = std::move(next.ColorSetTable);
    EndlessImageTable = std::move(next.EndlessImageTable);
    ExpStatusTable = std::move(next.ExpStatusTable);
    LevelRangeTable = std::move(next.LevelRangeTable);
    NotificationDataTable = std::move(next.NotificationDataTable);
    SkinImageTable = std::move(next.SkinImageTable);
    StoryLevelDetailTable = std::move(next.StoryLevelDetailTable);
    StorySceneDetailTable = std::move(next.StorySceneDetailTable);
    StringDescriptionTable = std::move(next.StringDescriptionTable);
    ClassicMoveDifficultyDict = std::move(next.ClassicMoveDifficultyDict);
    StoryLevelDetailDict = std::move(next.StoryLevelDetailDict);
    StorySceneDetailDict = std::move(next.StorySceneDetailDict);
    ExpStatusDict = std::move(next.ExpStatusDict);
    StringDescriptionDict = std::move(next.StringDescriptionDict);
    NotificationDataDict = std::move(next.NotificationDataDict);
    ColorSetDict = std::move(next.ColorSetDict);
}

// Base order is kept and unknown ids go to the end: base levels 1, 2, 3 with overrides 2 and 5
// give 1, the new 2, 3, 5. Order matters because GameConfig::GetNextHardLevelAfter walks this
// table by list position.
std::vector<ClassicMoveDifficulty> ConfigManager::MergeMoveDifficulty(const std::vector<ClassicMoveDifficulty>& base,
                                                                     const std::vector<ClassicMoveDifficulty>& overrides) {
    std::vector<ClassicMoveDifficulty> merged = base;
    std::unordered_map<int, std::size_t> position;
    for (std::size_t i = 0; i < merged.size(); ++i) position.emplace(merged[i].LevelID, i);
    for (const auto& row : overrides) {
        auto it = position.find(row.LevelID);
        if (it != position.end()) {
            merged[it->second] = row;
        } else {
            // The size before push_back is the index the new row will get. Recording it lets a
            // later override with the same id replace that row rather than add another.
            position.emplace(row.LevelID, merged.size());
            merged.push_back(row);
        }
    }
    return merged;
}

std::string ConfigManager::ClassicLevelAddress(int levelId) { return "ClassicLevel/" + std::to_string(levelId) + ".json"; }

std::string ConfigManager::StoryLevelAddress(int levelId) { return "StoryLevel/" + std::to_string(levelId) + ".json"; }

// The experiment folder mirrors the normal layout, so the usual address is appended whole: level
// 12 ends in "/ClassicLevel/12.json".
std::string ConfigManager::ClassicLevelExperimentAddress(int levelId, ExperimentGroup group) {
    return ExperimentFolder(AbTestManager::default_color_change, group) + "/" + ClassicLevelAddress(levelId);
}

std::string ConfigManager::MoveLimitOverrideAddress(ExperimentGroup group) {
    return ExperimentFolder(AbTestManager::limit_moves_change, group) + "/ClassicMoveDifficulty.csv";
}

// The address is not used for loading here; it names the file in parse errors.
LevelConfigData ConfigManager::ReadLevelConfigData(std::vector<std::uint8_t> bytes, const std::string& address) {
    return ParseLevelConfigData(SimpleEncrypt::Decrypt(std::move(bytes)), address);
}

// Throws BoardFileError when the chosen address has no asset, and whatever the board parser throws
// for bad content.
LevelConfigData ConfigManager::GetClassicLevelConfigData(int levelId) {
    std::string address = ClassicLevelAddress(levelId);
    const ExperimentGroup group = AbTestManager::Instance().GetDefaultColorChangeAbResult();
    if (group != ExperimentGroup::A) {
        std::string experiment = ClassicLevelExperimentAddress(levelId, group);
        // An experiment may supply only some levels. Checking first lets the others fall back to
        // the normal board instead of failing at the load below.
        if (TextAssets::Source().Exists(experiment)) {
            NuvixDebug::Log("Read AbConfig_defaultColorChange levelconfigdata success");
            address = std::move(experiment);
        }
    }
    auto asset = TextAssets::Source().Load(address);
    if (!asset) throw BoardFileError(address + ": board file not found");
    return ReadLevelConfigData(std::move(asset->Bytes), address);
}

// Story boards have no experiment variant, so the group is not consulted.
LevelConfigData ConfigManager::GetStoryLevelConfigData(int levelId) {
    const std::string address = StoryLevelAddress(levelId);
    auto asset = TextAssets::Source().Load(address);
    if (!asset) throw BoardFileError(address + ": board file not found");
    return ReadLevelConfigData(std::move(asset->Bytes), address);
}

// Accepts a single path component. Any ".." is refused, even inside a name such as "a..b", while
// "a.png" passes. The cast matters for bytes from 0x80 up: as signed chars they would be negative,
// fall below 0x20 and cause UTF-8 names to be refused.
bool IsSafeAssetName(std::string_view value) {
    if (value.empty() || value == "." || value.find("..") != std::string_view::npos) return false;
    for (char c : value)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace Nuvix::Config

namespace Nuvix::Config {

// The parts are joined without separators, so the folder must bring its trailing slash and the
// extension its dot: "Skins/", "red" and ".png" give "Skins/red.png". Only the value is checked;
// folder and extension are taken as given. A refused name is logged and yields nullopt, which the
// caller has to handle.
std::optional<std::string> TableAssetAddress(std::string_view folder, std::string_view value,
                                             std::string_view extension) {
    if (!IsSafeAssetName(value)) {
        NuvixDebug::LogError("Refused the asset name '" + std::string(value) + "' for " + std::string(folder));
        return std::nullopt;
    }
    return std::string(folder) + std::string(value) + std::string(extension);
}

}  // namespace Nuvix::Config
