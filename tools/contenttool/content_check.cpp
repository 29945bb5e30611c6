/*
 * Checks a content folder's catalogue, string tables, config tables, boards and pictures against
 * one another and collects each finding as a Problem. CheckContent builds a Checker and runs it
 * once; the steps fill members that later steps read, so their order matters: outside links,
 * catalogue, strings, tables, references, experiment folders, scene assets. Tables that did not
 * read are remembered, so that one broken table does not bring a flood of follow-up reports. The
 * run changes process-wide state (the asset root, the text source and the two manager singletons),
 * so two checks must not overlap.
 */
#include "tools/contenttool/content_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "game/app/base/ab_test_manager.h"
#include "game/app/base/simple_encrypt.h"
#include "game/app/base/text_assets.h"
#include "game/level/board_file.h"
#include "game/level/classic_set_maker.h"
#include "game/level/level_difficulty.h"
#include "game/level/config/config_manager.h"
#include "game/ui/i18n/i18n_manager.h"
#include "game/ui/windows/privacy_areas.h"
#include "kinet/assets.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"
#include "nlohmann/json.hpp"

namespace ContentTool {

namespace fs = std::filesystem;
using namespace Nuvix::Config;

// Row 0 stands for the file as a whole: row 12 gives "a.csv:12: message", row 0 gives "a.csv:
// message".
std::string Problem::Text() const {
    return File + (Row > 0 ? ":" + std::to_string(Row) : std::string()) + ": " + Message;
}

namespace {

// Ids the game's code asks for by number.
constexpr int kFixedIds[] = {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// The result is a set, so order and repetition do not count: "{0} of {1}" and "{1}: {0}, {0}"
// compare equal, as a translation may reorder its values.
std::set<std::string> Placeholders(const std::string& text) {
    // "{0}", "{1,5}", "{0:F2}": a brace, digits, anything but braces, a closing brace.
    std::set<std::string> out;
    // The search resumes one character after the last opening brace, not after its closing one. In
    // "{1,{0}" the first brace meets another "{" and yields nothing, and the next turn still finds
    // "{0}".
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        std::size_t at = open + 1;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        // No digit after the brace, as in "{name}" or "{}": ordinary text, not a placeholder.
        if (at == open + 1) continue;
        const std::size_t close = text.find_first_of("{}", at);
        if (close != std::string::npos && text[close] == '}') out.insert(text.substr(open, close - open + 1));
    }
    return out;
}

// The tables give colours without alpha; the game appends "ff" before reading them.
bool ParseHtmlColour(const std::string& text, float rgb[3]) {
    // "#12345" also has six characters, so the length test alone would let it through to the
    // reader.
    if (text.size() != 6 || text.front() == '#') return false;
    const auto colour = ZorrinDemo::Algorithm::BoardFile::ParseHtmlColor(text + "ff");
    if (!colour) return false;
    rgb[0] = colour->r, rgb[1] = colour->g, rgb[2] = colour->b;
    return true;
}

// Ranges are walked level by level; a larger one is a typing error, not content.
constexpr long long kMaxRangeLevels = 10000;

// The playable ids of a range (none for one above the cap).
std::vector<int> RangeIds(const LevelRange& range) {
    std::vector<int> ids;
    // Computed in long long: a range ending at the largest int would otherwise overflow the
    // difference or the loop counter. Levels 1 to 10000 differ by 9999 and pass; one more level
    // reaches the cap and returns none. A range whose last id is below its first also gives none.
    const long long first = range.StartLevelID, last = range.LastLevelID();
    if (last - first >= kMaxRangeLevels) return ids;
    for (long long id = first; id <= last; ++id) ids.push_back(static_cast<int>(id));
    return ids;
}

// A level's difficulty as the label rules see it, in table order.
struct MeasuredLevel {
    int id = 0;
    int row = 0;  // line of its move-table (or story-table) row
    // The table's DifficultyLabel; 2 marks a hard level.
    int label = 0;
    // True when the row's LimitMoves is not -1; the hard-level rule is applied to limited levels.
    bool limited = false;
    // From GetLevelDifficultyFactor; the checks treat a larger factor as harder.
    float factor = 0.0f;
};

// Counts entries in id order, not id values, so it also fits a set whose ids do not start at 1.
constexpr int kFirstClassicLevels = 15;

// Serves for one Run only: the problem list is moved out at the end while the gathered tables,
// line numbers and strings stay behind, and a second Run would append to some of them.
class Checker {
public:
    explicit Checker(std::string root) : root_(std::move(root)), assets_(std::make_shared<CatalogTextAssets>()) {}

    std::vector<Problem> Run() {
        // The catalogue is the engine's one asset root: point it at the folder for the check.
        const std::string previousRoot = Kinet::Assets::Root();
        Kinet::Assets::SetRoot(root_);
        // The destructor puts the previous root back on every way out, including an exception from
        // one of the checks.
        struct Restore {
            std::string root;
            ~Restore() { Kinet::Assets::SetRoot(root); }
        } restore{previousRoot};
        // Comes first because the catalogue check and ReadText consult outside_. The strings
        // follow before the tables, since ConfigManager needs the English records and
        // RequireString looks ids up in strings_.
        CheckOutsideFiles();
        CheckCatalog();
        CheckStrings();
        // Every table that reads is checked against the others, also when one of them fails.
        if (ReadTables()) CheckWithConfigManager();
        CheckReferences();
        // Needs the tile counts and colour values that CheckReferences has just gathered.
        CheckExperimentFolders();
        CheckSceneAssets(problems_);
        // A member is not moved implicitly on return, so without std::move the list would be
        // copied.
        return std::move(problems_);
    }

private:
    // Row 0 means that no single row is to blame. With file "Config/ColorSet.csv", the message
    // "Config/ColorSet.csv: bad value" is stored as "bad value".
    void Report(const std::string& file, int row, std::string message) {
        // Readers name their source at the front of their messages; the file is shown once.
        if (message.rfind(file + ": ", 0) == 0) message.erase(0, file.size() + 2);
        problems_.push_back({file, row, std::move(message)});
    }

    // ----- files that leave the folder, and the catalogue
    // A file (or a link) whose real location lies outside the folder: the game refuses it, so
    // it is reported as exactly that, once, and not again as missing by what reads it.
    void CheckOutsideFiles() {
        std::error_code ec;
        // The root is resolved too, since it may itself be reached through a link; comparing
        // resolved targets with an unresolved root would make inside links look foreign.
        const fs::path root = fs::weakly_canonical(root_, ec);
        // Directory links are not followed by default, so the walk cannot leave the folder or
        // circle through a link, but the link itself is still visited as an entry. An error in ec
        // ends the walk.
        for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // A separate error code, so that one link that fails to resolve does not end the whole
            // walk through ec.
            std::error_code fileEc;
            if (!it->is_symlink(fileEc)) continue;
            const fs::path real = fs::weakly_canonical(it->path(), fileEc);
            const auto rel = real.lexically_relative(root);
            // For a root of /data/content, a target /data/x becomes "../x" and is outside, while
            // /data/content/a/b becomes "a/b" and is inside. An empty result means there is no
            // relative path at all, and a link that could not be resolved counts as outside too.
            if (fileEc || rel.empty() || *rel.begin() == "..") {
                const std::string address = it->path().lexically_relative(root_).generic_string();
                outside_.insert(address);
                Report(address, 0, "lies outside the folder (a link to " + real.string() + ")");
            }
        }
    }

    void CheckCatalog() {
        const std::string file = Kinet::Assets::kCatalogFile;
        const fs::path path = fs::path(root_) / file;
        // A folder without a catalogue is accepted here; only one that exists is examined.
        if (!fs::exists(path)) return;
        nlohmann::json catalog;
        try {
            catalog = Kinet::Json::Parse(Kinet::FileSystem::ReadAllText(path.string(), Kinet::FileSystem::kTextReadLimit));
        } catch (const std::exception& e) {
            // Also keeps ReadTables from reporting the tables as unlabelled, since the labels
            // cannot be known from a catalogue that does not read.
            catalogBroken_ = true;
            Report(file, 0, std::string("the catalogue does not read: ") + e.what());
            return;
        }
        if (!catalog.is_object() || !catalog.contains("entries") || !catalog["entries"].is_array()) {
            catalogBroken_ = true;
            Report(file, 0, "the catalogue must be an object with an \"entries\" array");
            return;
        }
        // The entry's position in the array, counted from 1, not a line of the JSON text.
        int row = 0;
        for (const auto& entry : catalog["entries"]) {
            ++row;
            if (!entry.is_object() || !entry.contains("address") || !entry["address"].is_string()) {
                Report(file, row, "entry needs a text \"address\"");
                continue;
            }
            const std::string address = entry["address"].get<std::string>();
            // "file" is optional: an entry without it names its own address as the file, but one
            // of another type is an error and must be caught before the get below throws.
            if (entry.contains("file") && !entry["file"].is_string()) {
                Report(file, row, "entry " + address + ": \"file\" must be a text");
                continue;
            }
            const std::string target = entry.contains("file") ? entry["file"].get<std::string>() : address;
            // Address and target are validated separately so that the message can say which of the
            // two is wrong. Both must pass before the target is joined to the root and looked up
            // on disk.
            try {
                Kinet::Assets::ValidateAddress(address);
            } catch (const std::exception& e) {
                Report(file, row, "entry " + address + ": " + e.what());
                continue;
            }
            try {
                Kinet::Assets::ValidateAddress(target);
            } catch (const std::exception&) {
                Report(file, row, "entry " + address + ": its file \"" + target + "\" leaves the folder");
                continue;
            }
            if (outside_.count(target)) continue;  // reported as lying outside
            if (!fs::is_regular_file(fs::path(root_) / target))
                Report(file, row, "entry " + address + ": names no file (\"" + target + "\" is not in the folder)");
        }
    }

    // The decrypted text of an asset, or none when it cannot be loaded or is listed in outside_.
    // ReadTable asks outside_ again to tell the two cases apart.
    std::optional<std::string> ReadText(const std::string& address) {
        if (outside_.count(address)) return std::nullopt;
        auto asset = assets_->Load(address);
        if (!asset) return std::nullopt;
        return SimpleEncrypt::Decrypt(std::move(asset->Bytes));
    }

    // ----- string tables
    void CheckStrings() {
        // Languages are walked by their enum values, 1 to 18, and each is expected to have a
        // table.
        for (int value = 1; value <= 18; ++value) {
            const auto language = static_cast<LocaleLanguage>(value);
            const std::string address = I18nManager::StringTableAddress(language);
            auto text = ReadText(address);
            if (!text) {
                Report(address, 0, "string table missing");
                continue;
            }
            try {
                auto table = ParseStringTable(*text, address);
                // Reached only after the table has parsed, so a language whose table is missing or
                // broken has no entry in strings_. Later checks then pass over it instead of
                // reporting its ids one by one.
                auto& dict = strings_[language];
                // An id given twice keeps its last text here, while englishRecords_ keeps the
                // records as they were read.
                for (const auto& record : table.StringDescriptions) dict[record.ID] = record.Description;
                if (language == LocaleLanguage::English) englishRecords_ = table.StringDescriptions;
            } catch (const std::exception& e) {
                Report(address, 0, e.what());
            }
        }
        auto english = strings_.find(LocaleLanguage::English);
        // English is the reference for the comparisons below; without it there is nothing to
        // compare the other languages with.
        if (english == strings_.end()) return;
        for (int id : kFixedIds) RequireString(id, I18nManager::StringTableAddress(LocaleLanguage::English), 0, "fixed text");
        CheckConsentSpans();
        for (const auto& [language, dict] : strings_) {
            if (language == LocaleLanguage::English) continue;
            const std::string address = I18nManager::StringTableAddress(language);
            // Three passes compare a language with English: placeholders of the ids both have, ids
            // the language lacks, and ids English lacks. Splitting them groups the reports by
            // kind.
            for (const auto& [id, text] : english->second) {
                auto it = dict.find(id);
                if (it == dict.end()) continue;  // reported by RequireString where referenced, else below
                // "{0}/{1}" against "{0}" is reported; a different order or a repeated placeholder
                // is not.
                if (Placeholders(it->second) != Placeholders(text))
                    Report(address, 0, "string id " + std::to_string(id) + " has other placeholders than in English");
            }
            for (const auto& [id, text] : english->second)
                if (!dict.count(id)) Report(address, 0, "string id " + std::to_string(id) + " is missing");
            for (const auto& [id, text] : dict)
                if (!english->second.count(id)) Report(address, 0, "string id " + std::to_string(id) + " is not in English");
        }
    }

    // The privacy window's links: two colour spans in the consent text, terms first.
    void CheckConsentSpans() {
        // The consent text has id 300 and the accept text the id after it.
        constexpr int kConsentId = 300;
        RequireString(kConsentId, I18nManager::StringTableAddress(LocaleLanguage::English), 0, "consent text");
        RequireString(kConsentId + 1, I18nManager::StringTableAddress(LocaleLanguage::English), 0, "accept text");
        for (const auto& [language, dict] : strings_) {
            auto it = dict.find(kConsentId);
            // A language without the text was already reported by RequireString above.
            if (it == dict.end()) continue;
            const PrivacySpans spans = FindPrivacySpans(it->second);
            if (!spans.hasTerms || !spans.hasPrivacy)
                Report(I18nManager::StringTableAddress(language), 0,
                       "string id 300 needs two colour spans (terms of service, then privacy policy)");
        }
    }

    // Reports a missing id once per loaded language, against the file and row that refer to it
    // rather than the string table, so that the reference can be found. An empty text counts as a
    // problem only in English. With no string table loaded it reports nothing.
    void RequireString(int id, const std::string& file, int row, const std::string& what) {
        for (const auto& [language, dict] : strings_) {
            if (!dict.count(id)) {
                Report(file, row, what + ": string id " + std::to_string(id) + " is missing in " +
                                      I18nManager::StringTableAddress(language));
            } else if (dict.at(id).empty() && language == LocaleLanguage::English) {
                Report(file, row, what + ": string id " + std::to_string(id) + " has an empty English text");
            }
        }
    }

    // ----- tables
    template <typename T>
    bool ReadTable(const std::string& name, std::vector<T>& out) {
        const std::string address = "Config/" + name + ".csv";
        auto text = ReadText(address);
        if (!text) {
            if (!outside_.count(address)) Report(address, 0, "table missing");
            return false;
        }
        // Kept under the plain name, "ColorSet" rather than "Config/ColorSet.csv", which is how
        // ConfigManager::Load receives the tables.
        texts_[name] = *text;
        try {
            out = ReadConfig<T>(*text, name);
            // Set only after the parse succeeded. When ReadConfig throws, out stays empty and the
            // name stays out of read_, which is how later checks tell an unread table from an
            // empty one.
            read_.insert(name);
        } catch (const ConfigError& e) {
            Report(address, e.Row(), (e.Column().empty() ? "" : "column " + e.Column() + ": ") + e.Reason());
            return false;
        }
        auto& lines = lines_[name];
        const auto split = ConfigParser::SplitLines(*text);
        for (std::size_t i = 2; i < split.size(); ++i) lines.push_back(detail::LineNumber(*text, split[i]));
        return true;
    }

    bool ReadTables() {
        // The game finds its tables by the label, not by address.
        std::set<std::string> labelled;
        // (From the catalogue: loading them all fails as a whole when one cannot be read.)
        for (const auto& address : Kinet::Assets::AddressesWithLabel(ConfigManager::ConfigLabel)) labelled.insert(address);
        // Reported only for a table that exists, since ReadTable reports a missing one, and only
        // when the catalogue could be read.
        for (const auto& name : ConfigManager::TableNames())
            if (!catalogBroken_ && !labelled.count(TableFile(name)) && assets_->Exists(TableFile(name)))
                Report(TableFile(name), 0, std::string("not labelled \"") + ConfigManager::ConfigLabel + "\" in catalog.json");
        bool ok = true;
        // Uses &= rather than &&, which would stop at the first failure and leave the remaining
        // tables unread and their problems unreported.
        ok &= ReadTable("ClassicMoveDifficulty", moves_);
        ok &= ReadTable("ColorSet", colours_);
        ok &= ReadTable("EndlessImage", endless_);
        ok &= ReadTable("ExpStatus", exps_);
        ok &= ReadTable("LevelRange", ranges_);
        ok &= ReadTable("NotificationData", notifications_);
        ok &= ReadTable("SkinImage", skins_);
        ok &= ReadTable("StoryLevelDetail", storyLevels_);
        ok &= ReadTable("StorySceneDetail", storyScenes_);
        return ok;
    }

    // The text line of a record, counted from 0 in table order. Returns 0 when no line is known,
    // which Report shows as a problem of the whole file.
    int Line(const std::string& table, std::size_t record) const {
        auto it = lines_.find(table);
        return it != lines_.end() && record < it->second.size() ? it->second[record] : 0;
    }
    static std::string TableFile(const std::string& name) { return "Config/" + name + ".csv"; }

    // Loads the tables through the game's own manager, so that its load-time rules are applied as
    // well. Called only when every table has read. A load error is reported here, and at most one
    // comes out of a run because the exception ends the load.
    void CheckWithConfigManager() {
        // The source is set before the managers start, and the experiment manager is shut down
        // first so that nothing from an earlier use remains.
        TextAssets::SetSource(assets_);
        AbTestManager::Instance().Deinit();
        AbTestManager::Instance().Init();
        try {
            ConfigManager::Instance().Load(texts_, englishRecords_);
        } catch (const ConfigError& e) {
            // The error names either a plain table, "ColorSet", which becomes
            // "Config/ColorSet.csv", or an address containing a slash, which is used as it stands.
            Report(e.Table().find('/') == std::string::npos ? TableFile(e.Table()) : e.Table(), e.Row(),
                   (e.Column().empty() ? "" : "column " + e.Column() + ": ") + e.Reason());
        } catch (const std::exception& e) {
            Report("Config", 0, e.what());
        }
        // Both handlers above return here, so the singletons are shut down after a failed load
        // too. Clearing the source drops the hold it had on this checker's assets.
        ConfigManager::Instance().Deinit();
        AbTestManager::Instance().Deinit();
        TextAssets::SetSource(nullptr);
    }

    void RequirePicture(const std::string& prefix, const std::string& value, const std::string& file, int row,
                        const std::string& column) {
        // Tested before the value becomes part of an address: prefix "Skin/" and value "a" give
        // "Skin/a.png", so a value must not bring path parts of its own.
        if (!IsSafeAssetName(value)) {
            Report(file, row, "column " + column + ": '" + value + "' is not a plain asset name");
            return;
        }
        const std::string address = prefix + value + ".png";
        if (!assets_->Exists(address)) Report(file, row, "column " + column + ": picture " + address + " is missing");
    }

    void RequireColour(const std::string& value, const std::string& file, int row, const std::string& column) {
        float rgb[3];
        if (!ParseHtmlColour(value, rgb)) Report(file, row, "column " + column + ": '" + value + "' is not an RRGGBB colour");
    }

    // Reads and checks one board; returns its tile count, or -1 when it cannot be used.
    int CheckBoard(const std::string& address, int expectedId) {
        // A missing or unreadable board ends in -1, which CheckMoves takes as nothing to measure
        // against. A wrong id, an empty board or an unsolvable one is reported, yet the tile count
        // is still returned so that the move limits get checked too.
        auto asset = assets_->Load(address);
        if (!asset) {
            Report(address, 0, "board file missing");
            return -1;
        }
        LevelConfigData board;
        try {
            board = ConfigManager::ReadLevelConfigData(std::move(asset->Bytes), address);
        } catch (const std::exception& e) {
            std::string message = e.what();
            if (message.rfind(address + ": ", 0) == 0) message.erase(0, address.size() + 2);
            Report(address, 0, message);
            return -1;
        }
        if (board.LevelID != expectedId)
            Report(address, 0, "LevelID is " + std::to_string(board.LevelID) + ", expected " + std::to_string(expectedId));
        if (board.Datas.empty()) Report(address, 0, "the board has no tiles");
        auto grid = ZorrinDemo::Algorithm::BoardFile::ToLevelData(ToBoardData(board));
        if (!grid.IsSolveable()) Report(address, 0, "the board is not solvable");
        // Stored only for boards that could be read; CheckReferences leaves a level without a
        // factor out of the label checks.
        factors_[address] = ZorrinDemo::Algorithm::LevelDifficulty::GetLevelDifficultyFactor(grid);
        // With no colour values, because the colour table did not read or holds no valid colour,
        // the test is skipped; otherwise every board with tiles would be reported.
        for (std::size_t i = 0; !colourValues_.empty() && i < board.Datas.size(); ++i) {
            const auto& c = board.Datas[i].Color;
            const bool matched = std::any_of(colourValues_.begin(), colourValues_.end(), [&](const std::array<float, 3>& k) {
                // Each channel may differ by less than 0.1: 0.50 matches 0.58 but not 0.62. All
                // three channels must match the same table colour.
                return std::abs(k[0] - c.r) < 0.1f && std::abs(k[1] - c.g) < 0.1f && std::abs(k[2] - c.b) < 0.1f;
            });
            if (!matched) {
                // Stops at the first stray colour, so a board gets one such report. The row counts
                // tiles from 1: the third tile is row 3 and Datas[2].
                Report(address, static_cast<int>(i) + 1, "Datas[" + std::to_string(i) + "] colour is not in the colour table");
                break;
            }
        }
        return static_cast<int>(board.Datas.size());
    }

    void CheckMoves(const std::string& file, int row, const char* column, int limit, int tiles) {
        // A limit of -1 means the level has none, and a negative tile count means the board could
        // not be used.
        if (limit == -1 || tiles < 0) return;
        // Exact: a tenth of the tiles rounded up, so 99 tiles need 10 spare moves, not 9.
        const int needed = tiles + ZorrinDemo::Algorithm::ClassicSetMaker::MinimumMoveMargin(tiles);
        if (limit < needed)
            Report(file, row, std::string("column ") + column + ": " + std::to_string(limit) + " moves for " +
                                  std::to_string(tiles) + " tiles leaves no margin (at least " + std::to_string(needed) + ")");
    }

    void CheckReferences() {
        // Must come before the first CheckBoard call, which compares tiles with these values.
        // Colours that do not parse are passed over here and reported in the next loop.
        for (const auto& c : colours_) {
            float rgb[3];
            if (ParseHtmlColour(c.SkinColor, rgb)) colourValues_.push_back({rgb[0], rgb[1], rgb[2]});
        }
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            RequireColour(colours_[i].SkinColor, TableFile("ColorSet"), Line("ColorSet", i), "SkinColor");
            if (colours_[i].ArrowColor != 0 && colours_[i].ArrowColor != 1)
                Report(TableFile("ColorSet"), Line("ColorSet", i), "column ArrowColor: must be 0 or 1");
        }
        for (const char* blank : {"SkinTexture/Cube_White.png", "SkinTexture/Cube_Black.png"})
            if (!assets_->Exists(blank)) Report(blank, 0, "blank tile texture is missing");

        // Skins
        const std::string skinFile = TableFile("SkinImage");
        // Keyed by type and id together, so tile skin 1 and background 1 are two different skins.
        std::set<std::pair<int, int>> skins;
        for (std::size_t i = 0; i < skins_.size(); ++i) {
            const auto& s = skins_[i];
            const int row = Line("SkinImage", i);
            if (!skins.emplace(s.SkinType, s.SkinID).second) Report(skinFile, row, "skin given twice");
            if (s.SkinType != 0 && s.SkinType != 1) Report(skinFile, row, "column SkinType: must be 0 or 1");
            // Type 1 is a background and type 0 a tile skin, each with its pictures in its own
            // folder. A wrong type is reported above and then looked up as a tile skin.
            RequirePicture(s.SkinType == 1 ? "Background/" : "SkinTexture/", s.TextureOrBg, skinFile, row, "TextureOrBg");
            RequirePicture("Skin/", s.ShopImage, skinFile, row, "ShopImage");
            RequirePicture("SkinUnlock/", s.UnlockImage, skinFile, row, "UnlockImage");
            RequireColour(s.TrailColorDefault, skinFile, row, "TrailColorDefault");
        }
        const std::tuple<int, int, const char*> required[] = {
            {0, 1, "the default tile skin 1"}, {0, 18, "the free tile skin 18"}, {1, 1, "the default background 1"}};
        // Without the Read test, a skin table that failed to parse would also be reported for each
        // of these rows.
        for (auto [type, id, what] : required)
            if (Read("SkinImage") && !skins.count({type, id})) Report(skinFile, 0, std::string(what) + " has no row");

        const std::string endlessFile = TableFile("EndlessImage");
        if (Read("EndlessImage") && endless_.empty()) Report(endlessFile, 0, "the endless mode needs at least one look");
        for (std::size_t i = 0; i < endless_.size(); ++i) {
            RequirePicture("SkinTexture/", endless_[i].TextureOrBg, endlessFile, Line("EndlessImage", i), "TextureOrBg");
            RequireColour(endless_[i].TrailColorDefault, endlessFile, Line("EndlessImage", i), "TrailColorDefault");
        }

        const std::string noteFile = TableFile("NotificationData");
        for (std::size_t i = 0; i < notifications_.size(); ++i) {
            RequireString(notifications_[i].titleKey, noteFile, Line("NotificationData", i), "titleKey");
            RequireString(notifications_[i].contentKey, noteFile, Line("NotificationData", i), "contentKey");
        }

        // Level ranges, boards and move limits
        const std::string rangeFile = TableFile("LevelRange");
        // emplace keeps the first row of an id, so when an id occurs twice the later row is not
        // used below.
        std::unordered_map<int, std::size_t> moveRows;
        for (std::size_t i = 0; i < moves_.size(); ++i) moveRows.emplace(moves_[i].LevelID, i);
        std::unordered_map<int, std::size_t> storyRows, sceneRows;
        for (std::size_t i = 0; i < storyLevels_.size(); ++i) storyRows.emplace(storyLevels_[i].LevelID, i);
        for (std::size_t i = 0; i < storyScenes_.size(); ++i) sceneRows.emplace(storyScenes_[i].LevelID, i);
        std::vector<MeasuredLevel> classicMeasured;
        std::map<int, std::vector<MeasuredLevel>> storyMeasured;  // by chapter
        std::set<int> classicIds;
        // Collected in a pass of its own because a story range may stand before the classic ranges
        // in the table, and its unlock levels are looked up in this set.
        for (const auto& r : ranges_)
            if (r.LevelType == 0)
                for (int id : RangeIds(r)) classicIds.insert(id);
        bool anyClassic = false, anyStory = false;
        for (std::size_t i = 0; i < ranges_.size(); ++i) {
            const auto& r = ranges_[i];
            const int row = Line("LevelRange", i);
            if (r.LevelType != 0 && r.LevelType != 1) {
                Report(rangeFile, row, "column LevelType: must be 0 or 1");
                continue;
            }
            // Only reported: RangeIds gives no ids when the end is below the start, so the loops
            // below then do nothing.
            if (r.LevelNum < 1 || r.EndLevelID < r.StartLevelID) Report(rangeFile, row, "the range holds no level");
            // RangeIds silently returns nothing above the cap, so the report has to be made here,
            // and the row is then left alone.
            if (static_cast<long long>(r.LastLevelID()) - r.StartLevelID >= kMaxRangeLevels) {
                Report(rangeFile, row, "the range holds more than " + std::to_string(kMaxRangeLevels) + " levels");
                continue;
            }
            RequireString(r.SubName, rangeFile, row, "SubName");
            if (r.LevelType == 0) {
                anyClassic = true;
                for (int id : RangeIds(r)) {
                    // Boards are checked even when the move table did not read; their tile counts
                    // are needed for the experiment tables as well.
                    const int tiles = CheckBoard(ConfigManager::ClassicLevelAddress(id), id);
                    if (tiles >= 0) classicTiles_[id] = tiles;
                    if (!Read("ClassicMoveDifficulty")) continue;
                    auto m = moveRows.find(id);
                    if (m == moveRows.end()) {
                        Report(TableFile("ClassicMoveDifficulty"), 0, "classic level " + std::to_string(id) + " has no row");
                        continue;
                    }
                    const auto& mv = moves_[m->second];
                    const int mrow = Line("ClassicMoveDifficulty", m->second);
                    // A level takes part in the label checks only if its board could be measured.
                    if (auto f = factors_.find(ConfigManager::ClassicLevelAddress(id)); f != factors_.end())
                        classicMeasured.push_back({id, mrow, mv.DifficultyLabel, mv.LimitMoves != -1, f->second});
                    CheckMoves(TableFile("ClassicMoveDifficulty"), mrow, "LimitMoves", mv.LimitMoves, tiles);
                    // A level without a main limit is unlimited, so its two further limits are not
                    // examined.
                    if (mv.LimitMoves != -1) {
                        CheckMoves(TableFile("ClassicMoveDifficulty"), mrow, "LimitMoves1", mv.LimitMoves1, tiles);
                        CheckMoves(TableFile("ClassicMoveDifficulty"), mrow, "LimitMoves2", mv.LimitMoves2, tiles);
                    }
                }
                continue;
            }
            anyStory = true;
            // The chapter number is the id divided by 100: levels 101 to 120 all give 1, while 195
            // to 203 would give 1 and 2 and be reported.
            if (r.StartLevelID / 100 != r.LastLevelID() / 100)
                Report(rangeFile, row, "a chapter's levels must share their hundreds");
            RequirePicture("StoryChapter/", r.ChapterImageLock, rangeFile, row, "ChapterImageLock");
            RequirePicture("StoryChapter/", r.ChapterImageUnLock, rangeFile, row, "ChapterImageUnLock");
            if (r.CameraSizeMin <= 0 || r.CameraSizeMax < r.CameraSizeMin)
                Report(rangeFile, row, "CameraSizeMin and CameraSizeMax must be positive and ordered");
            // Read once per chapter and used for each of its levels. An empty set switches off the
            // object test further down, so a missing scene is not reported again for every level.
            std::set<std::string> sceneObjects = SceneObjects(r.ChapterScene, rangeFile, row);
            const int chapter = r.StartLevelID / 100;
            for (int id : RangeIds(r)) {
                const int tiles = CheckBoard(ConfigManager::StoryLevelAddress(id), id);
                auto s = storyRows.find(id);
                // An unread table brings no "has no row" reports, and the empty branch, unlike a
                // continue, still lets the scene row below be checked.
                if (!Read("StoryLevelDetail")) {
                } else if (s == storyRows.end()) {
                    Report(TableFile("StoryLevelDetail"), 0, "story level " + std::to_string(id) + " has no row");
                } else {
                    const auto& d = storyLevels_[s->second];
                    const int srow = Line("StoryLevelDetail", s->second);
                    RequireString(d.StoryLevelTitle, TableFile("StoryLevelDetail"), srow, "StoryLevelTitle");
                    RequirePicture("StoryLevel/Chapter" + std::to_string(chapter) + "/", d.LevelListImage,
                                   TableFile("StoryLevelDetail"), srow, "LevelListImage");
                    if (Read("LevelRange") && !classicIds.count(d.UnlockClassicLevel))
                        Report(TableFile("StoryLevelDetail"), srow, "column UnlockClassicLevel: " +
                                                                      std::to_string(d.UnlockClassicLevel) + " is not a classic level");
                    CheckMoves(TableFile("StoryLevelDetail"), srow, "LimitMoves", d.LimitMoves, tiles);
                    // Grouped by chapter, since story levels are compared only with others of
                    // their own chapter.
                    if (auto f = factors_.find(ConfigManager::StoryLevelAddress(id)); f != factors_.end())
                        storyMeasured[chapter].push_back({id, srow, d.DifficultyLabel, d.LimitMoves != -1, f->second});
                }
                auto c = sceneRows.find(id);
                if (!Read("StorySceneDetail")) continue;
                if (c == sceneRows.end()) {
                    Report(TableFile("StorySceneDetail"), 0, "story level " + std::to_string(id) + " has no row");
                    continue;
                }
                const auto& sc = storyScenes_[c->second];
                const int crow = Line("StorySceneDetail", c->second);
                const std::string sceneFile = TableFile("StorySceneDetail");
                for (auto [column, sid] : {std::pair{"DialogueUnlockBoy", sc.DialogueUnlockBoy},
                                           std::pair{"DialogueUnlockGrandpa", sc.DialogueUnlockGrandpa},
                                           std::pair{"DialogueFinishBoy", sc.DialogueFinishBoy},
                                           std::pair{"DialogueFinishGrandpa", sc.DialogueFinishGrandpa}})
                    RequireString(sid, sceneFile, crow, column);
                // In this table StoryLevelTitle is the name of an object in the chapter's scene,
                // whereas the column of the same name in StoryLevelDetail is a string id.
                if (!sceneObjects.empty() && !sceneObjects.count(sc.StoryLevelTitle))
                    Report(sceneFile, crow, "column StoryLevelTitle: scene " + r.ChapterScene + " has no object '" +
                                                sc.StoryLevelTitle + "'");
                if (sc.SceneCameraSize <= 0) Report(sceneFile, crow, "column SceneCameraSize: must be positive");
                // Seconds the build sequence stands still for the characters; 0 takes their clips' length.
                if (sc.AnimUnlockRoleTransTime > 10)
                    Report(sceneFile, crow, "column AnimUnlockRoleTransTime: " + std::to_string(sc.AnimUnlockRoleTransTime) +
                                                " s is above 10 s (0 waits for the characters' clips)");
            }
        }
        // Runs after all ranges are gathered, because a classic level's neighbours may come from
        // another range.
        CheckDifficultyLabels(std::move(classicMeasured), storyMeasured);
        // An unread range table leaves both flags false, which would otherwise look like missing
        // content.
        if (!Read("LevelRange")) return;
        if (!anyClassic) Report(rangeFile, 0, "no classic range");
        if (!anyStory) Report(rangeFile, 0, "no story chapter");
    }

    // Labels follow the measures: a classic level is hard exactly when the level tooling's rule
    // finds it harder than its neighbourhood (over the limited levels in level order), one comes
    // among the first fifteen classic levels and they recur to the end; in a story chapter the
    // hard levels are its hardest limited ones.
    void CheckDifficultyLabels(std::vector<MeasuredLevel> classic, const std::map<int, std::vector<MeasuredLevel>>& story) {
        using ZorrinDemo::Algorithm::ClassicSetMaker;
        const std::string movesFile = TableFile("ClassicMoveDifficulty");
        // Ranges may stand in any order in the table, but neighbourhoods and gaps depend on level
        // order.
        std::sort(classic.begin(), classic.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        // Limited levels only, in id order. An unlimited level has no place in the hard-level rule
        // and must not be labelled hard.
        std::vector<MeasuredLevel> limited;
        for (const auto& level : classic) {
            if (level.limited) {
                limited.push_back(level);
            } else if (level.label == 2) {
                Report(movesFile, level.row, "level " + std::to_string(level.id) + " has no move limit but is labelled hard");
            }
        }
        // One factor per limited level in the same order, so hard[i] below belongs to limited[i];
        // filtering either list alone would shift the verdicts to other levels.
        std::vector<float> factors;
        for (const auto& level : limited) factors.push_back(level.factor);
        const std::vector<bool> hard = ClassicSetMaker::HardLevels(factors);
        for (std::size_t i = 0; i < limited.size(); ++i) {
            const auto& level = limited[i];
            // The label must agree both ways: a level the rule finds hard must carry 2, and one it
            // does not find hard must not.
            if (hard[i] && level.label != 2)
                Report(movesFile, level.row, "level " + std::to_string(level.id) +
                                                 " measures harder than its neighbours but DifficultyLabel is not 2");
            if (!hard[i] && level.label == 2)
                Report(movesFile, level.row, "level " + std::to_string(level.id) +
                                                 " is labelled hard but does not measure harder than its neighbours");
        }
        if (!classic.empty()) {
            // A set of fewer than fifteen levels is searched whole, which keeps the end iterator
            // within the vector.
            const std::size_t first = std::min<std::size_t>(classic.size(), kFirstClassicLevels);
            if (std::none_of(classic.begin(), classic.begin() + static_cast<std::ptrdiff_t>(first),
                             [](const auto& level) { return level.label == 2; }))
                Report(movesFile, 0, "no hard level (DifficultyLabel 2) among the first fifteen classic levels");
            // Twice the spacing in ClassicSetMaker, so the distance between hard levels may vary
            // up to double before it is reported.
            constexpr int kLongestGap = 2 * ClassicSetMaker::kHardEvery;
            // Starts one before the first id so that the opening stretch is measured like the
            // others. If the first id is 1 and the first hard level is 7, the distance is 7 - 0 =
            // 7, with 6 levels before it. Distances are taken from ids, so gaps in the numbering
            // count too.
            int last = classic.front().id - 1;
            for (const auto& level : classic) {
                if (level.label != 2) continue;
                if (level.id - last > kLongestGap)
                    Report(movesFile, level.row, "no hard level in the " + std::to_string(level.id - last - 1) +
                                                     " classic levels before level " + std::to_string(level.id));
                last = level.id;
            }
            // The loop measures up to each hard level; the stretch after the last one needs its
            // own test.
            if (classic.back().id - last > kLongestGap)
                Report(movesFile, 0, "no hard level after level " + std::to_string(last));
        }

        const std::string storyFile = TableFile("StoryLevelDetail");
        for (const auto& [chapter, levels] : story) {
            for (const auto& level : levels) {
                if (level.label != 2) continue;
                if (!level.limited) {
                    Report(storyFile, level.row, "story level " + std::to_string(level.id) + " has no move limit but is labelled hard");
                    continue;
                }
                // Levels labelled hard are left out, so several hard levels in one chapter do not
                // compete with each other.
                const MeasuredLevel* hardest = nullptr;  // the hardest unlabelled limited level
                for (const auto& other : levels)
                    if (other.limited && other.label != 2 && (!hardest || other.factor > hardest->factor)) hardest = &other;
                // Strictly greater: an unlabelled level with the same factor is no problem. A
                // labelled level at 0.4 beside an unlabelled one at 0.6 is reported.
                if (hardest && hardest->factor > level.factor)
                    Report(storyFile, level.row, "story level " + std::to_string(level.id) + " is labelled hard but level " +
                                                     std::to_string(hardest->id) + " of its chapter measures harder");
            }
        }
    }

    // The object names of a chapter scene, "StoryScene/<name>.json"; empty after a reported problem.
    std::set<std::string> SceneObjects(const std::string& scene, const std::string& file, int row) {
        std::set<std::string> names;
        // The name becomes part of an address, so it is tested before the scene is looked up.
        if (!IsSafeAssetName(scene)) {
            Report(file, row, "column ChapterScene: '" + scene + "' is not a plain asset name");
            return names;
        }
        const std::string address = "StoryScene/" + scene + ".json";
        auto text = ReadText(address);
        if (!text) {
            Report(file, row, "column ChapterScene: scene " + address + " is missing");
            return names;
        }
        try {
            // at() throws on a missing key and get() on a wrong type, so a scene without "Objects"
            // or with a nameless object ends in the handler instead of passing as a valid one.
            auto root = Kinet::Json::Parse(*text);
            for (const auto& object : root.at("Objects")) names.insert(object.at("Name").get<std::string>());
        } catch (const std::exception& e) {
            Report(address, 0, std::string("unreadable scene: ") + e.what());
        }
        return names;
    }

    // Checks the content that experiment groups carry: a move table per group under Exp_10 and a
    // folder of boards per group under Exp_7. A folder or table that does not exist is passed over
    // without a report, so groups are optional.
    void CheckExperimentFolders() {
        std::error_code ec;
        const fs::path root(root_);
        if (fs::is_directory(root / "Exp_10", ec)) {
            for (const auto& group : fs::directory_iterator(root / "Exp_10", ec)) {
                const std::string address = "Exp_10/" + group.path().filename().string() + "/ClassicMoveDifficulty.csv";
                auto text = ReadText(address);
                if (!text) continue;
                try {
                    // Read directly rather than through ReadTable, which would mix a group's rows
                    // with the main table's texts, line numbers and read marks.
                    auto rows = ReadConfig<ClassicMoveDifficulty>(*text, address);
                    std::set<int> seen;
                    for (std::size_t i = 0; i < rows.size(); ++i) {
                        const auto& r = rows[i];
                        if (!seen.insert(r.LevelID).second) Report(address, 0, "level " + std::to_string(r.LevelID) + " given twice");
                        // Limits are held against the tile counts of the main boards. Levels with
                        // no usable main board, and unlimited ones, are passed over.
                        auto tiles = classicTiles_.find(r.LevelID);
                        if (tiles == classicTiles_.end() || r.LimitMoves == -1) continue;
                        const int row = static_cast<int>(i) + 3;  // after the name and type rows
                        CheckMoves(address, row, "LimitMoves", r.LimitMoves, tiles->second);
                        CheckMoves(address, row, "LimitMoves1", r.LimitMoves1, tiles->second);
                        CheckMoves(address, row, "LimitMoves2", r.LimitMoves2, tiles->second);
                    }
                } catch (const ConfigError& e) {
                    Report(address, e.Row(), (e.Column().empty() ? "" : "column " + e.Column() + ": ") + e.Reason());
                }
            }
        }
        if (fs::is_directory(root / "Exp_7", ec)) {
            for (const auto& group : fs::directory_iterator(root / "Exp_7", ec)) {
                const fs::path boards = group.path() / "ClassicLevel";
                if (!fs::is_directory(boards, ec)) continue;
                // Directory iteration has no fixed order; sorting the names keeps a group's
                // reports in the same order from run to run. The order is by text, so "10" comes
                // before "2".
                std::vector<std::string> names;
                for (const auto& file : fs::directory_iterator(boards, ec)) names.push_back(file.path().filename().string());
                std::sort(names.begin(), names.end());
                for (const auto& name : names) {
                    const std::string address = "Exp_7/" + group.path().filename().string() + "/ClassicLevel/" + name;
                    int id = 0;
                    try {
                        // The name without its extension is the level id, and CheckBoard then
                        // expects the same id inside the board.
                        id = ConfigParser::ParseInt(fs::path(name).stem().string());
                    } catch (const ConfigError&) {
                        Report(address, 0, "a board file is named by its level id");
                        continue;
                    }
                    // The tile count is not needed here. The factor is stored under the Exp_7
                    // address, so it does not replace the one of the main board.
                    CheckBoard(address, id);
                }
            }
        }
    }

    // Tells whether a table parsed; asked before reporting absent rows, since an unread table
    // looks empty.
    bool Read(const std::string& table) const { return read_.count(table) != 0; }

    std::map<std::string, float> factors_;  // difficulty factor by board address
    std::map<int, int> classicTiles_;       // tiles by classic level id

    // Plain names, such as "ColorSet", of the tables that parsed.
    std::set<std::string> read_;
    std::set<std::string> outside_;  // addresses whose files lie outside the folder
    // Set when catalog.json exists but does not parse or has no "entries" array.
    bool catalogBroken_ = false;
    std::string root_;
    // Shared, because TextAssets holds the same object as its source while ConfigManager loads.
    std::shared_ptr<CatalogTextAssets> assets_;
    std::vector<Problem> problems_;
    // Texts by id for each language whose table parsed; no entry means the table is missing or
    // broken.
    std::map<LocaleLanguage, std::unordered_map<int, std::string>> strings_;
    std::vector<StringDescription> englishRecords_;
    std::map<std::string, std::string> texts_;
    // For each table that parsed, the text line of each record, in record order.
    std::map<std::string, std::vector<int>> lines_;
    // The valid colours of the colour table, against which board tiles are matched.
    std::vector<std::array<float, 3>> colourValues_;
    std::vector<ClassicMoveDifficulty> moves_;
    std::vector<ColorSet> colours_;
    std::vector<EndlessImage> endless_;
    std::vector<ExpStatus> exps_;
    std::vector<LevelRange> ranges_;
    std::vector<NotificationData> notifications_;
    std::vector<SkinImage> skins_;
    std::vector<StoryLevelDetail> storyLevels_;
    std::vector<StorySceneDetail> storyScenes_;
};

}  // namespace

// root is the content folder. An empty result means that none of the checks had anything to
// report.
std::vector<Problem> CheckContent(const std::string& root) { return Checker(root).Run(); }

}  // namespace ContentTool
