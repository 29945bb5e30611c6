#pragma once
// Level generators. LevelGenerate is the first generator set; its endless floor
// entry is the one the game calls for every endless floor. (The older class is
// superseded by LevelGenerateNormal/LevelGenerateEndless for tooling, but the
// game keeps using NewEndlessLevelLayer here, which has no edge pass.)
#include <vector>

#include "game/level/block_direction.h"
#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm {

class LevelGenerate {
public:
    LevelGenerate() = delete;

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

class LevelSolve {
public:
    LevelSolve() = delete;

    // Re-points unsolvable blocks of an endless floor to random solvable shell directions,
    // at most five passes over the queue; changes the level in place.
    static void ModifyEndlessLevelToSolveable(LevelData& level);
};

}  // namespace ZorrinDemo::Algorithm
