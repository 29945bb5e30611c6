/*
 * Converts boards between JSON text, the BoardData record and the LevelData grid. Parse reads the
 * members with type and range checks and then hands the record to Validate; Write and ToLevelData
 * run the same Validate first, so text and grid are built only from a record that passed it. Bad
 * content surfaces as a BoardFileError whose message starts with the source, for which Read passes
 * the file path. FromLevelData goes the other way and leaves the validation to a later Write.
 */
#include "game/level/board_file.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kinet/filesystem.h"
#include "kinet/format.h"
#include "kinet/json.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Being noreturn, it lets the checks below stand as plain statements: the code after one may rely
// on the condition it tested.
[[noreturn]] void Fail(const std::string& source, const std::string& what) { throw BoardFileError(source + ": " + what); }

// An absent member gives the fallback, while one of the wrong type or range fails. A number held
// as a float, such as 2.0, is refused rather than rounded. With where = "Datas[3]: Position." the
// message names Datas[3]: Position."x".
int ReadInt(const json& object, const char* name, int fallback, const std::string& source, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) return fallback;
    if (!it->is_number_integer()) Fail(source, Kinet::Format("{0}\"{1}\" must be an integer", where, name));
    // Read unsigned numbers as such: 18446744073709551615 must not turn into -1.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)
                                 : (it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX))
        Fail(source, Kinet::Format("{0}\"{1}\" is {2}, outside {3} to {4}", where, name, it->dump(), INT32_MIN, INT32_MAX));
    // The range check has passed, so neither cast can change the value.
    return static_cast<int>(it->get<std::int64_t>());
}

float ReadFloat(const json& object, const char* name, float fallback, const std::string& source,
                const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) return fallback;
    if (!it->is_number()) Fail(source, Kinet::Format("{0}\"{1}\" must be a number", where, name));
    // A value a float cannot hold would become infinity, which no board file can write back.
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        Fail(source, Kinet::Format("{0}\"{1}\" is {2}, too large for a float", where, name, it->dump()));
    return static_cast<float>(value);
}

std::string EntryName(std::size_t i) { return Kinet::Format("Datas[{0}]", i); }

}  // namespace

// Throws at the first broken rule. The sides are checked before the tiles because the bounds test
// of each tile relies on them.
void BoardFile::Validate(const BoardData& board, const std::string& source) {
    const int dims[3] = {board.xDimension, board.yDimension, board.zDimension};
    const char* names[3] = {"xDimension", "yDimension", "zDimension"};
    for (int i = 0; i < 3; ++i) {
        if (dims[i] < 1 || dims[i] > kMaxDimension)
            Fail(source, Kinet::Format("\"{0}\" is {1}, must be 1 to {2}", names[i], dims[i], kMaxDimension));
    }
    // Widened before the first multiplication, so the whole product is computed in long long and
    // not in int.
    const long long cells = static_cast<long long>(dims[0]) * dims[1] * dims[2];
    if (cells > kMaxCells) Fail(source, Kinet::Format("the grid has {0} cells, at most {1} are allowed", cells, kMaxCells));

    std::unordered_set<Vector3Int, CellHash> seen;
    seen.reserve(board.Datas.size());
    for (std::size_t i = 0; i < board.Datas.size(); ++i) {
        const BoardTile& tile = board.Datas[i];
        const Vector3Int& p = tile.Position;
        if (p.x < 0 || p.y < 0 || p.z < 0 || p.x >= dims[0] || p.y >= dims[1] || p.z >= dims[2])
            Fail(source, Kinet::Format("{0}: cell {1} is outside the {2}x{3}x{4} grid", EntryName(i), CellText(p), dims[0],
                                     dims[1], dims[2]));
        // An empty cell is expressed by leaving its tile out, not by a direction. ToLevelData
        // casts the number straight to BlockDirection and depends on this range.
        if (tile.Direction < 1 || tile.Direction > 6)
            Fail(source, Kinet::Format("{0}: direction {1} of cell {2} is not 1 to 6", EntryName(i), tile.Direction,
                                     CellText(p)));
        // insert reports false for a cell seen before. Without this check the later of two tiles
        // would silently replace the earlier one in the grid.
        if (!seen.insert(p).second)
            Fail(source, Kinet::Format("{0}: cell {1} already holds a tile", EntryName(i), CellText(p)));
    }
}

BoardData BoardFile::Parse(std::string_view text, const std::string& source) {
    json root;
    try {
        root = Kinet::Json::Parse(text);
    } catch (const Kinet::Json::Error& e) {
        // Also numbers the reader cannot hold (1e999): bad input, not a crash.
        Fail(source, e.what());
    }
    if (!root.is_object()) Fail(source, "a board file must hold a JSON object");

    BoardData board;
    board.LevelID = ReadInt(root, "LevelID", 0, source, "");
    board.InitYRotation = ReadFloat(root, "InitYRotation", -45.0f, source, "");
    board.InitCameraZPosition = ReadFloat(root, "InitCameraZPosition", 1.0f, source, "");
    // The fallback 0 is below the smallest side Validate accepts, so a file without a dimension is
    // rejected there, with the message for a bad value.
    board.xDimension = ReadInt(root, "xDimension", 0, source, "");
    board.yDimension = ReadInt(root, "yDimension", 0, source, "");
    board.zDimension = ReadInt(root, "zDimension", 0, source, "");

    auto datas = root.find("Datas");
    if (datas == root.end()) Fail(source, "\"Datas\" is missing");
    if (!datas->is_array()) Fail(source, "\"Datas\" must be an array");
    board.Datas.reserve(datas->size());
    for (std::size_t i = 0; i < datas->size(); ++i) {
        const json& entry = (*datas)[i];
        const std::string where = EntryName(i) + ": ";
        if (!entry.is_object()) Fail(source, where + "an entry must be an object");
        BoardTile tile;
        auto position = entry.find("Position");
        if (position == entry.end()) Fail(source, where + "\"Position\" is missing");
        if (!position->is_object()) Fail(source, where + "\"Position\" must be an object");
        // Members a record leaves out are 0, as the serializer leaves them.
        tile.Position = {ReadInt(*position, "x", 0, source, where + "Position."),
                         ReadInt(*position, "y", 0, source, where + "Position."),
                         ReadInt(*position, "z", 0, source, where + "Position.")};
        // Tested separately because the fallback 0 of ReadInt would otherwise report a missing
        // direction as a wrong one.
        if (!entry.contains("Direction")) Fail(source, where + "\"Direction\" is missing");
        tile.Direction = ReadInt(entry, "Direction", 0, source, where);
        // Colour is optional: without it the tile keeps the default of BoardTile. Once the object
        // is present, each channel it omits becomes 0, alpha included, so {"r": 1} gives a red
        // with alpha 0.
        auto color = entry.find("Color");
        if (color != entry.end()) {
            if (!color->is_object()) Fail(source, where + "\"Color\" must be an object");
            tile.Color.r = ReadFloat(*color, "r", 0.0f, source, where + "Color.");
            tile.Color.g = ReadFloat(*color, "g", 0.0f, source, where + "Color.");
            tile.Color.b = ReadFloat(*color, "b", 0.0f, source, where + "Color.");
            tile.Color.a = ReadFloat(*color, "a", 0.0f, source, where + "Color.");
        }
        board.Datas.push_back(tile);
    }
    // Runs on the finished record, since finding a cell used twice takes all the tiles.
    Validate(board, source);
    return board;
}

// File system errors are rethrown as BoardFileError, so a caller handles one type for unreadable
// and malformed files alike. Parse stays outside the try because its errors already have that type
// and name the path.
BoardData BoardFile::Read(const std::string& path) {
    std::string text;
    try {
        text = Kinet::FileSystem::ReadAllText(path, Kinet::FileSystem::kTextReadLimit);
    } catch (const Kinet::FileSystemError& e) {
        throw BoardFileError(path + ": cannot be read (" + e.what() + ")");
    }
    return Parse(text, path);
}

std::string BoardFile::Write(const BoardData& board) {
    Validate(board, "board");
    // ordered_json writes the members in the order they are added here; plain json would sort them
    // by name.
    ordered_json root;
    root["LevelID"] = board.LevelID;
    root["InitYRotation"] = board.InitYRotation;
    root["InitCameraZPosition"] = board.InitCameraZPosition;
    root["xDimension"] = board.xDimension;
    root["yDimension"] = board.yDimension;
    root["zDimension"] = board.zDimension;
    ordered_json datas = ordered_json::array();
    for (const BoardTile& tile : board.Datas) {
        ordered_json entry;
        // Each inner pair starts with a string, which makes the JSON library build an object from
        // the list instead of an array of arrays.
        entry["Position"] = {{"x", tile.Position.x}, {"y", tile.Position.y}, {"z", tile.Position.z}};
        entry["Direction"] = tile.Direction;
        entry["Color"] = {{"r", tile.Color.r}, {"g", tile.Color.g}, {"b", tile.Color.b}, {"a", tile.Color.a}};
        datas.push_back(std::move(entry));
    }
    root["Datas"] = std::move(datas);
    return root.dump(2) + "\n";
}

void BoardFile::WriteFile(const std::string& path, const BoardData& board) {
    // The text is complete before the file system is involved, so a board that fails validation
    // throws without touching an existing file.
    Kinet::FileSystem::WriteAllTextAtomic(path, Write(board));
}

// Cells without a tile stay None, as the LevelData constructor leaves them. Colours and the two
// Init values have no place in the grid and are dropped.
LevelData BoardFile::ToLevelData(const BoardData& board) {
    Validate(board, "board");
    LevelData level(board.xDimension, board.yDimension, board.zDimension, board.LevelID);
    for (const BoardTile& tile : board.Datas) level.Set(tile.Position, static_cast<BlockDirection>(tile.Direction));
    return level;
}

// Tiles come out in the grid's flat order, x slowest and z fastest. The level is not const because
// GetBlocksAll may have to build its block list first.
BoardData BoardFile::FromLevelData(LevelData& level, const std::vector<BoardColor>& palette) {
    BoardData board;
    board.LevelID = level.levelID;
    board.xDimension = level.dimension().x;
    board.yDimension = level.dimension().y;
    board.zDimension = level.dimension().z;
    const std::vector<Vector3Int> blocks = level.GetBlocksAll();
    board.Datas.reserve(blocks.size());
    for (const Vector3Int& b : blocks) {
        BoardTile tile{b, static_cast<int>(level.Get(b)), {}};
        // A single colour is taken without a draw, so it leaves the random sequence where it was;
        // an empty palette keeps the initial colour of the tile.
        if (palette.size() == 1)
            tile.Color = palette.front();
        else if (!palette.empty())
            tile.Color = palette[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(palette.size())))];
        board.Datas.push_back(tile);
    }
    return board;
}

// Takes RRGGBB or RRGGBBAA with or without a leading '#', and gives nullopt for other lengths or a
// character that is no hex digit. "#FF8000" gives 255/255 = 1, 128/255 = about 0.502 and 0, with
// alpha left at its initial 1.
std::optional<BoardColor> BoardFile::ParseHtmlColor(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    float parts[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        int value = 0;
        for (char c : text.substr(i * 2, 2)) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return std::nullopt;
            // The first digit ends up as the high one: "80" gives 8, then 8 * 16 + 0 = 128.
            value = value * 16 + digit;
        }
        parts[i] = static_cast<float>(value) / 255.0f;
    }
    return BoardColor{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace ZorrinDemo::Algorithm
