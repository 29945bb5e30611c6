#pragma once
// Level generators and repair passes. LevelGenerate is the first generator set;
// its endless floor entry is the one the game calls for every endless floor.
// For tooling it is superseded by LevelGenerateNormal/LevelGenerateEndless, but
// the game keeps using NewEndlessLevelLayer here, which has no edge pass.
#include <vector>

#include "game/level/block_direction.h"
#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm {

class LevelGenerate {
public:
    LevelGenerate() = delete;

    // Every cell Up; times itself and logs the size and the seconds taken.
    static LevelData NewBlankLevel(int x, int y, int z, int levelID);
    // A blank level with random directions, repaired (RandomizeLevel).
    static LevelData NewRandomLevel(int x, int y, int z, int levelID);
    // A random level repaired once more.
    static LevelData NewSolveableLevel(int x, int y, int z, int levelID);
    // (value - target) / max(target, 1), signed.
    static float CalculateError(float value, float target);

    // A hollow box of blocks with random outward-leaning arrows, repaired until every block can fly out.
    static LevelData NewEndlessLevelLayer(int x, int y, int z, int levelID);
    // Every shell cell Up, the interior empty.
    static LevelData NewHollowLevel(int x, int y, int z, int levelID);
    // Each block, in block order, takes a random one of its shell directions.
    static void RandomizeEndlessShell(LevelData& level);
    // Up, Down, Left, Right, Forward, Back without the directions that point into the box from
    // the faces the cell lies on (x = 0 drops Right, else x = X - 1 drops Left, and so on).
    static std::vector<BlockDirection> GetEndlessShellDirection(const Vector3Int& cell, const Vector3Int& dimension);
};

// The full-box generators of LevelGenerate without the timing line.
class LevelGenerateNormal {
public:
    LevelGenerateNormal() = delete;

    static LevelData NewBlankLevel(int x, int y, int z, int levelID);
    static LevelData NewRandomLevel(int x, int y, int z, int levelID);
    static LevelData NewSolveableLevel(int x, int y, int z, int levelID);
    static float CalculateError(float value, float target);
};

// Endless floors followed by the edge pass, which ties every block to an edge of the box.
class LevelGenerateEndless {
public:
    LevelGenerateEndless() = delete;

    static LevelData NewEndlessLevelLayer(int x, int y, int z, int levelID);
    static LevelData NewHollowLevel(int x, int y, int z, int levelID);
    static void RandomizeEndlessShell(LevelData& level);
    static std::vector<BlockDirection> GetEndlessShellDirection(const Vector3Int& cell, const Vector3Int& dimension);
};

class LevelModifyEndless {
public:
    LevelModifyEndless() = delete;

    // Re-points blocks whose links reach no edge or corner of the box; changes the level in place.
    static void ChangeEndlessLevel(LevelData& level);
    // Some cell of the list lies on two or three boundary faces.
    static bool ContainEdgeBlock(const std::vector<Vector3Int>& cells, const Vector3Int& dimension);
    static bool ContainEdgeBlock(const Link& cells, const Vector3Int& dimension);
    // The cell lies on an edge or a corner of the box (two or three boundary faces).
    static bool IsEdgeBlock(const Vector3Int& cell, const Vector3Int& dimension);
};

class LevelSolve {
public:
    LevelSolve() = delete;

    // Re-points unsolvable blocks to random solvable directions of all six, at most five passes;
    // changes the level in place.
    static void ModifyLevelToSolveable(LevelData& level);

    // Re-points unsolvable blocks of an endless floor to random solvable shell directions,
    // at most five passes over the queue; changes the level in place.
    static void ModifyEndlessLevelToSolveable(LevelData& level);
};

}  // namespace ZorrinDemo::Algorithm
