#pragma once
// The repair pass shared by the endless and the general repair: walk the blocks
// shortest link first and re-point each unsolvable one to a random solvable
// candidate direction, at most five times over.
#include <functional>
#include <vector>

#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm::detail {

struct RepairOptions {
    // Candidate directions of a block, in the order they are offered.
    std::function<std::vector<BlockDirection>(const LevelData&, const Vector3Int&)> candidates;
    // The endless pass times itself and reports every iteration; the general one is quiet.
    bool verbose = false;
};

void RunRepairPass(LevelData& level, const RepairOptions& options);

}  // namespace ZorrinDemo::Algorithm::detail
