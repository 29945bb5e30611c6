/*
 * Stores level records as a grid of block directions and moves them between memory, JSON text and
 * files. Reading goes from file text through the parser into RecordFrom, which checks the shape,
 * sizes and every cell before a record is returned; unreadable files, bad syntax and bad content
 * all surface as LevelAssetError. Writing goes the other way through RecordJson, which single
 * records and whole sets share. Conversions to and from Algorithm::LevelData copy cell by cell
 * through coordinates, so neither side depends on how the other lays out its array.
 */
#include "game/level/level_data_so.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "game/level/board_file.h"
#include "game/level/src/grid_dump.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"
#include "kinet/format.h"

namespace ZorrinDemo::Data {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kOutOfBounds = "角☆标☆越☆界!";

// Being noreturn, it lets callers use an iterator straight after the check that calls it. The
// source comes first so that a message names its file.
[[noreturn]] void Fail(const std::string& source, const std::string& what) {
    throw LevelAssetError(source + ": " + what);
}

// Returns a required integer member that fits in an int. The where text is put before the member
// name, giving messages such as "dimension."x" is missing".
int ReadInt(const json& object, const char* name, const std::string& source, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) Fail(source, where + "\"" + name + "\" is missing");
    if (!it->is_number_integer()) Fail(source, where + "\"" + name + "\" must be an integer");
    // The parser keeps non-negative numbers as unsigned 64-bit values, so they are compared
    // unsigned. Read as long long, 18446744073709551615 would turn into -1 and pass the range
    // test.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)
                                 : (it->get<long long>() < INT32_MIN || it->get<long long>() > INT32_MAX))
        Fail(source, where + "\"" + name + "\" is " + it->dump() + ", out of range");
    return static_cast<int>(it->get<long long>());
}

// Uses ordered_json so the members stay in insertion order: levelID, dimension, data. Cells are
// written in the record's storage order, which must match the z-fastest order RecordFrom expects.
ordered_json RecordJson(const LevelDataSO& record) {
    ordered_json root;
    root["levelID"] = record.levelID;
    root["dimension"] = {{"x", record.dimension().x}, {"y", record.dimension().y}, {"z", record.dimension().z}};
    ordered_json cells = ordered_json::array();
    for (BlockDirection d : record.data()) cells.push_back(static_cast<int>(d));
    root["data"] = std::move(cells);
    return root;
}

// Builds one record or throws; a partly filled record never reaches the caller. The where prefix
// tells which entry of a set is being read and is empty for a single record.
LevelDataSO RecordFrom(const json& root, const std::string& source, const std::string& where) {
    if (!root.is_object()) Fail(source, where + "a level record must be a JSON object");
    auto dim = root.find("dimension");
    if (dim == root.end() || !dim->is_object()) Fail(source, where + "needs a \"dimension\" object");
    const Vector3Int size{ReadInt(*dim, "x", source, where + "dimension."), ReadInt(*dim, "y", source, where + "dimension."),
                          ReadInt(*dim, "z", source, where + "dimension.")};
    if (size.x < 0 || size.y < 0 || size.z < 0) Fail(source, where + "a dimension is negative");
    const long long cells = static_cast<long long>(size.x) * size.y * size.z;
    if (cells > Algorithm::BoardFile::kMaxCells)
        Fail(source, where + Kinet::Format("{0} cells, at most {1} are allowed", cells, Algorithm::BoardFile::kMaxCells));
    auto data = root.find("data");
    if (data == root.end() || !data->is_array()) Fail(source, where + "needs a \"data\" array");
    // The count must match exactly, neither short nor long. A box with a zero side, such as 0x4x4,
    // therefore needs an empty array.
    if (static_cast<long long>(data->size()) != cells)
        Fail(source, where + Kinet::Format("\"data\" holds {0} cells, the size {1}x{2}x{3} needs {4}", data->size(),
                                           size.x, size.y, size.z, cells));
    LevelDataSO record;
    // Must come before the loop, because Set refuses cells outside the current dimension. The
    // levelID is read only here, so size and count errors are reported ahead of a missing id.
    record.Initialize(size, ReadInt(root, "levelID", source, where));
    for (std::size_t i = 0; i < data->size(); ++i) {
        const json& cell = (*data)[i];
        // The range is checked before the cast below, so no number outside 0 to 6 becomes a
        // BlockDirection. Fractions such as 2.0 fail the integer test.
        if (!cell.is_number_integer() || (cell.is_number_unsigned() ? cell.get<std::uint64_t>() > 6
                                                                    : (cell.get<long long>() < 0 || cell.get<long long>() > 6)))
            Fail(source, where + Kinet::Format("data[{0}] is not a direction 0 to 6", i));
        const int at = static_cast<int>(i);
        // Undoes the flat index, with z running fastest, then y, then x. In a 2x3x4 box index 17
        // gives z = 17 % 4 = 1, y = (17 / 4) % 3 = 1 and x = 17 / 12 = 1.
        const int z = at % std::max(size.z, 1);
        const int y = (at / std::max(size.z, 1)) % std::max(size.y, 1);
        const int x = at / std::max(size.z * size.y, 1);
        record.Set(x, y, z, static_cast<BlockDirection>(cell.get<int>()));
    }
    return record;
}

// Turns parser errors into LevelAssetError, so callers of FromJson handle one exception type for
// both syntax and content.
json ParseText(std::string_view text, const std::string& source) {
    try {
        return Kinet::Json::Parse(text);
    } catch (const Kinet::Json::Error& e) {
        Fail(source, e.what());
    }
}

std::string ReadText(const std::string& path) {
    try {
        return Kinet::FileSystem::ReadAllText(path, Kinet::FileSystem::kTextReadLimit);
    } catch (const Kinet::FileSystemError& e) {
        throw LevelAssetError(path + ": cannot be read (" + e.what() + ")");
    }
}

}  // namespace

void LevelDataSO::Initialize(const Vector3Int& dimension, int id) { Initialize(dimension.x, dimension.y, dimension.z, id); }

// Discards any earlier cells and fills the grid with None. Negative sizes count as zero: (3, -1,
// 2) becomes 3x0x2 with no cells.
void LevelDataSO::Initialize(int x, int y, int z, int id) {
    levelID = id;
    dimension_ = {std::max(x, 0), std::max(y, 0), std::max(z, 0)};
    data_.assign(static_cast<std::size_t>(dimension_.x) * dimension_.y * dimension_.z, BlockDirection::None);
}

bool LevelDataSO::IsInbound(const Vector3Int& c) const {
    return c.x >= 0 && c.y >= 0 && c.z >= 0 && c.x < dimension_.x && c.y < dimension_.y && c.z < dimension_.z;
}

BlockDirection LevelDataSO::Get(int x, int y, int z) const { return Get(Vector3Int{x, y, z}); }

// Outside the grid this logs an error and returns None, the value Initialize fills with, so the
// result alone does not tell the two cases apart.
BlockDirection LevelDataSO::Get(const Vector3Int& cell) const {
    if (!IsInbound(cell)) {
        Kinet::Debug::LogError(kOutOfBounds);
        return BlockDirection::None;
    }
    return data_[static_cast<std::size_t>(Calculate1DIndex(cell))];
}

void LevelDataSO::Set(int x, int y, int z, BlockDirection direction) { Set(Vector3Int{x, y, z}, direction); }

// A write outside the grid is logged and dropped, leaving the cells unchanged.
void LevelDataSO::Set(const Vector3Int& cell, BlockDirection direction) {
    if (!IsInbound(cell)) {
        Kinet::Debug::LogError(kOutOfBounds);
        return;
    }
    data_[static_cast<std::size_t>(Calculate1DIndex(cell))] = direction;
}

Algorithm::LevelData LevelDataSO::ToLevelData() const {
    Algorithm::LevelData level(dimension_, levelID);
    for (int x = 0; x < dimension_.x; ++x)
        for (int y = 0; y < dimension_.y; ++y)
            for (int z = 0; z < dimension_.z; ++z) level.Set(x, y, z, Get(x, y, z));
    return level;
}

// Overwrites the cells only when the sizes are equal; on a mismatch it logs and changes nothing.
// The record keeps its own levelID in either case.
void LevelDataSO::UpdateData(const Algorithm::LevelData& level) {
    if (level.dimension() != dimension_) {
        Kinet::Debug::LogError("关卡数据维度不匹配");
        return;
    }
    for (int x = 0; x < dimension_.x; ++x)
        for (int y = 0; y < dimension_.y; ++y)
            for (int z = 0; z < dimension_.z; ++z) Set(x, y, z, level.Get(x, y, z));
}

void LevelDataSO::LogAllBlock() const {
    Kinet::Debug::Log(Algorithm::detail::GridDumpText(dimension_, [this](int x, int y, int z) { return Get(x, y, z); }));
}

std::string LevelDataSO::ToJson() const { return RecordJson(*this).dump(2) + "\n"; }

LevelDataSO LevelDataSO::FromJson(std::string_view text, const std::string& source) {
    return RecordFrom(ParseText(text, source), source, "");
}

// The path doubles as the source name, so content errors name the file as read errors do.
LevelDataSO LevelDataSO::Read(const std::string& path) { return FromJson(ReadText(path), path); }

// The JSON text is complete before the write starts. File errors are not translated to
// LevelAssetError here, unlike in ReadText.
void LevelDataSO::WriteFile(const std::string& path) const { Kinet::FileSystem::WriteAllTextAtomic(path, ToJson()); }

// Scans in order and returns the first match, so with duplicate ids, which FromJson accepts, later
// records are not found. The pointer refers to an element of levels and lasts no longer than that
// element; an unknown id gives nullptr.
const LevelDataSO* LevelDataSetSO::GetLevelDataSO(int id) const {
    for (const LevelDataSO& record : levels)
        if (record.levelID == id) return &record;
    return nullptr;
}

std::string LevelDataSetSO::ToJson() const {
    ordered_json root;
    root["levels"] = ordered_json::array();
    for (const LevelDataSO& record : levels) root["levels"].push_back(RecordJson(record));
    return root.dump(2) + "\n";
}

LevelDataSetSO LevelDataSetSO::FromJson(std::string_view text, const std::string& source) {
    const json root = ParseText(text, source);
    if (!root.is_object()) Fail(source, "a level set must be a JSON object");
    auto list = root.find("levels");
    if (list == root.end() || !list->is_array()) Fail(source, "needs a \"levels\" array");
    LevelDataSetSO set;
    // One bad record rejects the whole set. The prefix locates it, for instance "levels[2]: " for
    // the third.
    for (std::size_t i = 0; i < list->size(); ++i)
        set.levels.push_back(RecordFrom((*list)[i], source, Kinet::Format("levels[{0}]: ", i)));
    return set;
}

LevelDataSetSO LevelDataSetSO::Read(const std::string& path) { return FromJson(ReadText(path), path); }

void LevelDataSetSO::WriteFile(const std::string& path) const { Kinet::FileSystem::WriteAllTextAtomic(path, ToJson()); }

}  // namespace ZorrinDemo::Data

namespace ZorrinDemo::Algorithm {

Data::LevelDataSO LevelData::ToLevelDataSO() const {
    Data::LevelDataSO record;
    record.Initialize(dimension_, levelID);
    for (int x = 0; x < dimension_.x; ++x)
        for (int y = 0; y < dimension_.y; ++y)
            for (int z = 0; z < dimension_.z; ++z) record.Set(x, y, z, data_[Flat(x, y, z)]);
    return record;
}

}  // namespace ZorrinDemo::Algorithm
