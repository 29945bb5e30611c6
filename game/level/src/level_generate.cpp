/*
 * Creates levels in stages: fill a box or only its shell with blocks, give them random directions,
 * then run a repair pass meant to make the result solvable. Endless floors use the shell and limit
 * the directions of boundary cells, and randomizing, repair and the later re-pointing pass all
 * take that limit from GetEndlessShellDirection. The LevelGenerateEndless variant adds the
 * re-pointing pass, which tries to link blocks to the edges of the box.
 */
#include "game/level/level_generate.h"

#include "game/level/level_modify.h"
#include "game/level/loss.h"
#include "game/level/src/repair_pass.h"
#include "game/level/src/stopwatch.h"
#include "kinet/console.h"
#include "kinet/format.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {

namespace {

// Every cell gets a block pointing Up as a placeholder, which Randomized is meant to replace.
LevelData BlankLevel(int x, int y, int z, int levelID) {
    LevelData level(x, y, z, levelID);
    for (int i = 0; i < x; ++i)
        for (int j = 0; j < y; ++j)
            for (int k = 0; k < z; ++k) level.Set(i, j, k, BlockDirection::Up);
    return level;
}

// Takes the level by value and returns it, so creation steps can be nested; Repaired works the
// same way.
LevelData Randomized(LevelData level) {
    LevelModify::RandomizeLevel(level);
    return level;
}

LevelData Repaired(LevelData level) {
    LevelSolve::ModifyLevelToSolveable(level);
    return level;
}

// On how many axes the cell lies on the boundary of the box: 0 inside, 1 face, 2 edge, 3 corner.
int BoundaryCount(const Vector3Int& c, const Vector3Int& d) {
    // Each axis adds at most one, even when it is a single cell long and both tests hold. In a
    // 5x5x5 box the cell (0, 2, 4) counts x and z, giving 2, an edge.
    return (c.x == 0 || c.x == d.x - 1 ? 1 : 0) + (c.y == 0 || c.y == d.y - 1 ? 1 : 0) +
           (c.z == 0 || c.z == d.z - 1 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- full boxes

LevelData LevelGenerate::NewBlankLevel(int x, int y, int z, int levelID) {
    const detail::Stopwatch stopwatch;
    LevelData level = BlankLevel(x, y, z, levelID);
    Kinet::Debug::Log(Kinet::Format("生成 <color=yellow>{0}x{1}x{2}</color> 尺寸的关卡，耗时：{3}", x, y, z,
                                    stopwatch.Seconds()));
    return level;
}

LevelData LevelGenerate::NewRandomLevel(int x, int y, int z, int levelID) {
    return Randomized(NewBlankLevel(x, y, z, levelID));
}

// Runs the whole chain: blank, random, repaired. Repair must come last because randomizing would
// overwrite its directions.
LevelData LevelGenerate::NewSolveableLevel(int x, int y, int z, int levelID) {
    return Repaired(NewRandomLevel(x, y, z, levelID));
}

float LevelGenerate::CalculateError(float value, float target) {
    return Loss::TotalAndMaxLinkError::CalculateError(value, target);
}

// Unlike LevelGenerate::NewBlankLevel, this one neither times nor logs the creation.
LevelData LevelGenerateNormal::NewBlankLevel(int x, int y, int z, int levelID) { return BlankLevel(x, y, z, levelID); }

LevelData LevelGenerateNormal::NewRandomLevel(int x, int y, int z, int levelID) {
    return Randomized(NewBlankLevel(x, y, z, levelID));
}

LevelData LevelGenerateNormal::NewSolveableLevel(int x, int y, int z, int levelID) {
    return Repaired(NewRandomLevel(x, y, z, levelID));
}

float LevelGenerateNormal::CalculateError(float value, float target) {
    return Loss::TotalAndMaxLinkError::CalculateError(value, target);
}

// ---------------------------------------------------------------- endless floors

std::vector<BlockDirection> LevelGenerate::GetEndlessShellDirection(const Vector3Int& cell,
                                                                    const Vector3Int& dimension) {
    // Starts from all directions and removes at most one per axis, so a corner loses three and an
    // inner cell none. In a 4x4x6 box the cell (0, 2, 5) loses Right and Back.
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

// Sets only cells on the boundary and leaves the inner ones as the constructor made them. A 3x3x3
// box gets 26 blocks around one untouched centre.
LevelData LevelGenerate::NewHollowLevel(int x, int y, int z, int levelID) {
    LevelData level(x, y, z, levelID);
    for (int i = 0; i < x; ++i)
        for (int j = 0; j < y; ++j)
            for (int k = 0; k < z; ++k)
                if (i == 0 || i == x - 1 || j == 0 || j == y - 1 || k == 0 || k == z - 1)
                    level.Set(i, j, k, BlockDirection::Up);
    return level;
}

// Re-points existing blocks without adding or removing any.
void LevelGenerate::RandomizeEndlessShell(LevelData& level) {
    for (const Vector3Int& b : level.GetBlocksAll()) {
        const std::vector<BlockDirection> directions = GetEndlessShellDirection(b, level.dimension());
        // Indexing relies on the upper bound of Range being exclusive; the list size itself would
        // be one past the end.
        level.Set(b, directions[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(directions.size())))]);
    }
}

LevelData LevelGenerate::NewEndlessLevelLayer(int x, int y, int z, int levelID) {
    LevelData level = NewHollowLevel(x, y, z, levelID);
    RandomizeEndlessShell(level);
    LevelSolve::ModifyEndlessLevelToSolveable(level);
    return level;
}

// Follows the same steps as LevelGenerate::NewEndlessLevelLayer, then re-points blocks. That pass
// comes last because it works from the links of the repaired level.
LevelData LevelGenerateEndless::NewEndlessLevelLayer(int x, int y, int z, int levelID) {
    LevelData level = NewHollowLevel(x, y, z, levelID);
    RandomizeEndlessShell(level);
    LevelSolve::ModifyEndlessLevelToSolveable(level);
    LevelModifyEndless::ChangeEndlessLevel(level);
    return level;
}

LevelData LevelGenerateEndless::NewHollowLevel(int x, int y, int z, int levelID) {
    return LevelGenerate::NewHollowLevel(x, y, z, levelID);
}

void LevelGenerateEndless::RandomizeEndlessShell(LevelData& level) { LevelGenerate::RandomizeEndlessShell(level); }

std::vector<BlockDirection> LevelGenerateEndless::GetEndlessShellDirection(const Vector3Int& cell,
                                                                           const Vector3Int& dimension) {
    return LevelGenerate::GetEndlessShellDirection(cell, dimension);
}

// Two or more boundary axes means corners count as edge blocks too, while plain face cells do not.
bool LevelModifyEndless::IsEdgeBlock(const Vector3Int& cell, const Vector3Int& dimension) {
    return BoundaryCount(cell, dimension) >= 2;
}

// One edge cell is enough, and an empty list gives false. The overload below applies the same test
// to a Link.
bool LevelModifyEndless::ContainEdgeBlock(const std::vector<Vector3Int>& cells, const Vector3Int& dimension) {
    for (const Vector3Int& c : cells)
        if (IsEdgeBlock(c, dimension)) return true;
    return false;
}

bool LevelModifyEndless::ContainEdgeBlock(const Link& cells, const Vector3Int& dimension) {
    for (const Vector3Int& c : cells)
        if (IsEdgeBlock(c, dimension)) return true;
    return false;
}

// Looks for blocks whose link holds no edge block and gives them a random solvable direction,
// preferring ones that lead to an edge. Blocks are visited in the order of the ascending link map.
void LevelModifyEndless::ChangeEndlessLevel(LevelData& level) {
    const Vector3Int dimension = level.dimension();
    // Taken once: the pass does not refresh these links while it changes the level.
    const LinkMap sorted = level.GetLinkAllAscending();
    for (const auto& [b, link] : sorted) {
        if (ContainEdgeBlock(link, dimension)) continue;
        // Asked of the level as changed so far, unlike the links in sorted, so earlier re-pointing
        // can affect the choices here. The shell limit is passed in to keep excluded directions
        // out.
        DirectionLinkMap choices =
            level.GetSolveableDirections(b, LevelGenerate::GetEndlessShellDirection(b, dimension));
        // A block that is not on an edge keeps only directions whose link contains an edge block.
        // An edge block skips this filter and may take any of its choices.
        if (!IsEdgeBlock(b, dimension)) {
            DirectionLinkMap reaching(6);
            for (const auto& [d, l] : choices)
                if (ContainEdgeBlock(l, dimension)) reaching.Set(d, l);
            choices = std::move(reaching);
        }
        // Only a choice of two or more re-points the block; a lone direction is no choice.
        if (choices.size() < 2) {
            Kinet::Debug::LogWarning("可用方向中均不包含边缘块，无法修改方向");
            continue;
        }
        const auto picked = static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(choices.size())));
        level.Set(b, choices.At(picked).first);
    }
}

// ---------------------------------------------------------------- repair passes

void LevelSolve::ModifyLevelToSolveable(LevelData& level) {
    detail::RepairOptions options;
    // Full boxes have no shell limit, so the repair may try every direction for every block.
    options.candidates = [](const LevelData&, const Vector3Int&) {
        return std::vector<BlockDirection>(kAllDirections.begin(), kAllDirections.end());
    };
    options.verbose = false;
    detail::RunRepairPass(level, options);
}

void LevelSolve::ModifyEndlessLevelToSolveable(LevelData& level) {
    detail::RepairOptions options;
    // Offers the same directions RandomizeEndlessShell draws from; with the full list, repair
    // could bring back directions excluded at the boundary.
    options.candidates = [](const LevelData& l, const Vector3Int& b) {
        return LevelGenerate::GetEndlessShellDirection(b, l.dimension());
    };
    options.verbose = true;
    detail::RunRepairPass(level, options);
}

}  // namespace ZorrinDemo::Algorithm
