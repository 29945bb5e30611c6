#include "game/level/level_generate.h"

#include "kinet/random.h"
#include "game/level/src/repair_pass.h"

namespace ZorrinDemo::Algorithm {

std::vector<BlockDirection> LevelGenerate::GetEndlessShellDirection(const Vector3Int& cell,
                                                                    const Vector3Int& dimension) {
    std::vector<BlockDirection> directions(kAllDirections.begin(), kAllDirections.end());
    auto drop = [&](BlockDirection d) { std::erase(directions, d); };
    // The first test of each axis wins, so a one-cell axis drops only the first.
    if (cell.x == 0)
        drop(BlockDirection::Right);
    else if (cell.x == dimension.x - 1)
        drop(BlockDirection::Left);
    if (cell.y == 0)
        drop(BlockDirection::Up);
    else if (cell.y == dimension.y - 1)
        drop(BlockDirection::Down);
    if (cell.z == 0)
        drop(BlockDirection::Forward);
    else if (cell.z == dimension.z - 1)
        drop(BlockDirection::Back);
    return directions;
}

LevelData LevelGenerate::NewHollowLevel(int x, int y, int z, int levelID) {
    LevelData level(x, y, z, levelID);
    for (int i = 0; i < x; ++i)
        for (int j = 0; j < y; ++j)
            for (int k = 0; k < z; ++k)
                if (i == 0 || i == x - 1 || j == 0 || j == y - 1 || k == 0 || k == z - 1)
                    level.Set(i, j, k, BlockDirection::Up);
    return level;
}

void LevelGenerate::RandomizeEndlessShell(LevelData& level) {
    for (const Vector3Int& b : level.GetBlocksAll()) {
        const std::vector<BlockDirection> directions = GetEndlessShellDirection(b, level.dimension());
        level.Set(b, directions[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(directions.size())))]);
    }
}

LevelData LevelGenerate::NewEndlessLevelLayer(int x, int y, int z, int levelID) {
    LevelData level = NewHollowLevel(x, y, z, levelID);
    RandomizeEndlessShell(level);
    LevelSolve::ModifyEndlessLevelToSolveable(level);
    return level;
}

void LevelSolve::ModifyEndlessLevelToSolveable(LevelData& level) {
    detail::RepairOptions options;
    options.candidates = [](const LevelData& l, const Vector3Int& b) {
        return LevelGenerate::GetEndlessShellDirection(b, l.dimension());
    };
    options.verbose = true;
    detail::RunRepairPass(level, options);
}

}  // namespace ZorrinDemo::Algorithm
