#pragma once
// Level modifiers: random directions, breaking up same-direction neighbours,
// moving blocks towards a target difficulty, the probability helpers, and the
// local search that improves a level step by step against a loss.
#include <optional>
#include <vector>

#include "game/level/level_data.h"
#include "game/level/loss.h"

namespace ZorrinDemo::Algorithm {

class LevelModify {
public:
    LevelModify() = delete;

    // Random directions for every block, then the general repair pass.
    static void RandomizeLevel(LevelData& level);
    // Re-points, with the given probability, blocks whose neighbour along their arrow points the same way.
    static void RemoveSameDirection(LevelData& level, float probability);
    // Moves every block towards the target difficulty factor a (0 easiest, 1 hardest) along a logistic
    // curve of steepness b over the blocks ordered by link length.
    static void ChangeDifficulty(LevelData& level, float a, float b);
    // A probability for each of `amount` options ordered easiest to hardest; none for fewer than 2.
    static std::optional<std::vector<float>> GetProbability(float difficultyFactor, int amount);
    static std::vector<float> GetAccumulativeProbability(const std::vector<float>& probabilities);
    // A position drawn from a cumulative list (-1 for an empty one).
    static int GetProbResult(const std::vector<float>& cumulative);
    // The same with the random value given: the first position whose value is above r, else the last.
    static int GetProbResult(const std::vector<float>& cumulative, float r);
};

class LevelIteration {
public:
    // One candidate change of the local search.
    struct Option {
        Option(const Vector3Int& b, BlockDirection d) : block(b), newDirection(d) {}
        Vector3Int block;
        BlockDirection newDirection;
        std::optional<LevelData> newLevelData;  // the level with the change, once evaluated
        float error = 0.0f;                     // its loss
    };

    // One step: the first single-block change in a random order that lowers the loss, else the last
    // evaluated one that keeps it; none when no block is solvable in any direction. The input level is
    // left as it was (its caches may fill).
    std::optional<LevelData> ModifyLevel(LevelData& level, Loss::LossCalculator& loss) const;
    // Every block (in block order) with every direction it is solvable in.
    std::vector<Option> GetAllOptions(LevelData& level) const;
};

}  // namespace ZorrinDemo::Algorithm
