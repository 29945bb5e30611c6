#pragma once
// Level data assets: one record per level (id, size and cells in a flat array,
// z fastest, then y, then x) and a set of such records, stored as JSON files.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/level/block_direction.h"
#include "game/level/level_data.h"

namespace ZorrinDemo::Data {

using Algorithm::BlockDirection;
using Algorithm::Vector3Int;

// An asset file that cannot be read; the message names the file and the fault.
class LevelAssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LevelDataSO {
public:
    LevelDataSO() = default;

    // Stores the id and the size (a negative size counts as 0) and makes every cell None.
    void Initialize(const Vector3Int& dimension, int levelID);
    void Initialize(int x, int y, int z, int levelID);

    int levelID = 0;
    const Vector3Int& dimension() const { return dimension_; }
    const std::vector<BlockDirection>& data() const { return data_; }

    // z + Z * (y + Y * x), without a bounds test.
    int Calculate1DIndex(int x, int y, int z) const { return z + dimension_.z * (y + dimension_.y * x); }
    int Calculate1DIndex(const Vector3Int& cell) const { return Calculate1DIndex(cell.x, cell.y, cell.z); }
    bool IsInbound(const Vector3Int& cell) const;

    // Out of bounds a read logs the bounds error and gives None; a write changes nothing.
    BlockDirection Get(int x, int y, int z) const;
    BlockDirection Get(const Vector3Int& cell) const;
    void Set(int x, int y, int z, BlockDirection direction);
    void Set(const Vector3Int& cell, BlockDirection direction);

    LevelDataSO Copy() const { return *this; }
    // A fresh level (empty caches) with every cell written through its indexer.
    Algorithm::LevelData ToLevelData() const;
    // Copies the level's cells in when its size matches; otherwise logs "关卡数据维度不匹配" and keeps the record.
    void UpdateData(const Algorithm::LevelData& level);
    void LogAllBlock() const;

    // {"levelID": n, "dimension": {"x", "y", "z"}, "data": [direction numbers]}.
    std::string ToJson() const;
    // Refuses a record whose data does not match its size or holds a number outside 0 to 6.
    static LevelDataSO FromJson(std::string_view text, const std::string& source);
    static LevelDataSO Read(const std::string& path);
    void WriteFile(const std::string& path) const;

    bool operator==(const LevelDataSO&) const = default;

private:
    friend class LevelDataSetSO;
    Vector3Int dimension_{0, 0, 0};
    std::vector<BlockDirection> data_;
};

class LevelDataSetSO {
public:
    std::vector<LevelDataSO> levels;

    // The first record with that id, or nullptr.
    const LevelDataSO* GetLevelDataSO(int levelID) const;

    // {"levels": [records]}.
    std::string ToJson() const;
    static LevelDataSetSO FromJson(std::string_view text, const std::string& source);
    static LevelDataSetSO Read(const std::string& path);
    void WriteFile(const std::string& path) const;
};

}  // namespace ZorrinDemo::Data
