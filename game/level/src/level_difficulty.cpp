/*
 * Scores how hard blocks are to move out, using the size of the shared link in a direction as the
 * raw difficulty. A factor turns that number into a rank from 0 to 1 among the directions the same
 * block can be solved in. The level figures are built from these: a plain sum of raw difficulties,
 * and an average of the factors that exist.
 */
#include "game/level/level_difficulty.h"

#include <algorithm>
#include <vector>

#include "kinet/format.h"

namespace ZorrinDemo::Algorithm {

// Does not test whether the cell is solvable in the direction; GetAllDifficulty filters for that,
// while GetLevelDifficulty does not.
int LevelDifficulty::GetDifficulty(LevelData& level, const Vector3Int& cell, BlockDirection direction) {
    // A block right behind one pointing the same way follows it out: no extra effort.
    if (level.GetFirstBlockingBlockDirection(cell, direction) == direction) return 0;
    return static_cast<int>(level.GetLinkShared(cell, direction).size());
}

OrderedMap<BlockDirection, int> LevelDifficulty::GetAllDifficulty(LevelData& level, const Vector3Int& cell) {
    OrderedMap<BlockDirection, int> all(6);
    for (const auto& entry : level.GetSolveableDirections(cell))
        all.Set(entry.first, GetDifficulty(level, cell, entry.first));
    return all;
}

namespace {
// Ranks by position among the distinct values, not by size. With difficulties 0, 2, 2 and 9 the
// distinct values are 0, 2, 9, so 2 scores 1 / 2 = 0.5 and 9 scores 1.
float FactorAmong(const OrderedMap<BlockDirection, int>& all, BlockDirection direction) {
    const int value = all.Get(direction);  // a direction the cell is not solvable in has none
    std::vector<int> distinct;
    for (const auto& entry : all) distinct.push_back(entry.second);
    // Sorting comes first because unique removes only adjacent repeats and lower_bound needs
    // ordered input.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // With fewer than two distinct values there is nothing to rank, and the division below would
    // be by zero. The -1 lies outside the 0 to 1 range, so callers can recognise it.
    if (distinct.size() < 2) return -1.0f;
    const auto position = std::lower_bound(distinct.begin(), distinct.end(), value) - distinct.begin();
    return static_cast<float>(position) / static_cast<float>(distinct.size() - 1);
}
}  // namespace

float LevelDifficulty::GetDifficultyFactor(LevelData& level, const Vector3Int& cell, BlockDirection direction) {
    return FactorAmong(GetAllDifficulty(level, cell), direction);
}

// Computes the difficulties once and ranks each direction against that map. Entries can be -1 when
// all directions are equally hard.
OrderedMap<BlockDirection, float> LevelDifficulty::GetAllDifficultyFactor(LevelData& level, const Vector3Int& cell) {
    const OrderedMap<BlockDirection, int> all = GetAllDifficulty(level, cell);
    OrderedMap<BlockDirection, float> factors(6);
    for (const auto& entry : all) factors.Set(entry.first, FactorAmong(all, entry.first));
    return factors;
}

// Every block counts in the direction it points, and an empty level gives 0.
float LevelDifficulty::GetLevelDifficulty(LevelData& level) {
    float sum = 0.0f;
    for (const Vector3Int& b : level.GetBlocksAll()) sum += static_cast<float>(GetDifficulty(level, b, level.Get(b)));
    return sum;
}

float LevelDifficulty::GetLevelDifficultyFactor(LevelData& level) {
    float sum = 0.0f;
    int count = 0;
    for (const Vector3Int& b : level.GetBlocksAll()) {
        // A block that cannot leave in its own direction has no factor there; it is left out like
        // a block whose directions are all equally hard.
        if (!level.GetSolveStatus(b)) continue;
        const float factor = GetDifficultyFactor(level, b, level.Get(b));
        if (factor < 0.0f) continue;
        sum += factor;
        ++count;
    }
    // Divides by the blocks that had a factor, not by all blocks. A result of 0 can also mean that
    // none had one.
    return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// Returns the text without writing it to the console.
std::string LevelDifficulty::LogDifficulty(LevelData& level) {
    return Kinet::Format("难度系数 {0:F2} ", GetLevelDifficultyFactor(level)) +
           Kinet::Format("难度 {0} ", GetLevelDifficulty(level));
}

}  // namespace ZorrinDemo::Algorithm
