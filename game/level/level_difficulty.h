#pragma once
// Difficulty measures of blocks and levels, built on the link analysis.
// (The game's difficulty labels are a different thing.)
#include <string>

#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm {

class LevelDifficulty {
public:
    LevelDifficulty() = delete;

    // 0 when the neighbour along the direction points the same way, else the link length.
    static int GetDifficulty(LevelData& level, const Vector3Int& cell, BlockDirection direction);
    // The difficulty of every direction the cell is solvable in, in direction order.
    static OrderedMap<BlockDirection, int> GetAllDifficulty(LevelData& level, const Vector3Int& cell);
    // The direction's rank among the cell's distinct difficulties, 0 (easiest) to 1 (hardest);
    // -1 with fewer than two distinct values. Throws std::out_of_range for a direction the cell
    // is not solvable in.
    static float GetDifficultyFactor(LevelData& level, const Vector3Int& cell, BlockDirection direction);
    static OrderedMap<BlockDirection, float> GetAllDifficultyFactor(LevelData& level, const Vector3Int& cell);
    // Sum of every block's difficulty in its own direction.
    static float GetLevelDifficulty(LevelData& level);
    // Mean factor in the blocks' own directions over the blocks that have one; 0 when none has.
    static float GetLevelDifficultyFactor(LevelData& level);
    // "难度系数 {0:F2} 难度 {0} ".
    static std::string LogDifficulty(LevelData& level);
};

}  // namespace ZorrinDemo::Algorithm
