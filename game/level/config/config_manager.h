#pragma once
// Loads the nine design tables once at start-up, keeps them as lists in file
// order with look-up dictionaries, takes over the string table of the
// start-up language, applies the move-limit override of the "limit_moves_change"
// experiment, and reads the level board files. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analytics/experiment_group.h"
#include "game/app/base/singleton.h"
#include "game/app/base/text_assets.h"
#include "game/level/config/config_tables.h"
#include "game/level/config/level_config_data.h"
#include "game/level/config/table_reader.h"
#include "game/ui/i18n/string_table.h"

namespace Nuvix::Config {

class ConfigManager : public Singleton<ConfigManager> {
public:
    // The table assets, in the order they are read; each is "Config/" + name + ".csv".
    static const std::vector<std::string>& TableNames();
    static constexpr const char* ConfigLabel = "Config";

    // Reads the string table of I18nManager and every asset labelled "Config"
    // from the text assets. A missing or malformed table, or a key given twice,
    // raises ConfigError and leaves the manager as it was.
    void Init() override;

    // The same from given table texts (plain or scrambled) by asset name and
    // string records; the override asset still comes from the text assets.
    void Load(const std::map<std::string, std::string>& tableTexts, std::vector<StringDescription> strings);

    // A new board record per call. A missing or malformed board raises BoardFileError.
    LevelConfigData GetClassicLevelConfigData(int levelId);
    LevelConfigData GetStoryLevelConfigData(int levelId);
    static std::string ClassicLevelAddress(int levelId);
    static std::string StoryLevelAddress(int levelId);
    // "Exp_7/b/ClassicLevel/12.json" for a group; the experiment board replaces the base one when present.
    static std::string ClassicLevelExperimentAddress(int levelId, ExperimentGroup group);
    // "Exp_10/b/ClassicMoveDifficulty.csv".
    static std::string MoveLimitOverrideAddress(ExperimentGroup group);
    // Reads a board asset's raw bytes; `address` names it in errors.
    static LevelConfigData ReadLevelConfigData(std::vector<std::uint8_t> bytes, const std::string& address);

    // Override rows replace the base rows of the same LevelID; rows for levels the
    // base lacks are appended. Levels the override leaves out keep their base rows.
    static std::vector<ClassicMoveDifficulty> MergeMoveDifficulty(const std::vector<ClassicMoveDifficulty>& base,
                                                                 const std::vector<ClassicMoveDifficulty>& overrides);

    template <typename T>
    static std::vector<T> ReadConfig(std::string_view text, const std::string& table = {}) {
        return Nuvix::Config::ReadConfig<T>(text, table);
    }
    template <typename T>
    static std::vector<T> ReadRawConfig(std::string_view text, const std::string& table = {}) {
        return Nuvix::Config::ReadRawConfig<T>(text, table);
    }

    std::vector<ClassicMoveDifficulty> ClassicMoveDifficultyTable;
    std::vector<ColorSet> ColorSetTable;
    std::vector<EndlessImage> EndlessImageTable;
    std::vector<ExpStatus> ExpStatusTable;
    std::vector<LevelRange> LevelRangeTable;
    std::vector<NotificationData> NotificationDataTable;
    std::vector<SkinImage> SkinImageTable;
    std::vector<StoryLevelDetail> StoryLevelDetailTable;
    std::vector<StorySceneDetail> StorySceneDetailTable;
    std::vector<StringDescription> StringDescriptionTable;

    std::unordered_map<int, ClassicMoveDifficulty> ClassicMoveDifficultyDict;
    std::unordered_map<int, StoryLevelDetail> StoryLevelDetailDict;
    std::unordered_map<int, StorySceneDetail> StorySceneDetailDict;
    std::unordered_map<int, ExpStatus> ExpStatusDict;
    std::unordered_map<int, StringDescription> StringDescriptionDict;
    std::unordered_map<int, NotificationData> NotificationDataDict;
    std::unordered_map<std::string, ColorSet> ColorSetDict;
};

// Whether a table cell may name an asset inside a folder ("SkinTexture/" + value
// + ".png"): not empty, no path separators, no "..", no control characters.
bool IsSafeAssetName(std::string_view value);

// folder + value + extension ("SkinTexture/" + "Cube_Wood" + ".png") for a table cell that is
// a plain asset name; nothing, with an error line, for one that would leave its folder.
std::optional<std::string> TableAssetAddress(std::string_view folder, std::string_view value,
                                             std::string_view extension);

}  // namespace Nuvix::Config
