/*
 * Generates endless floors and reports totals over them, and analyses a single board file for
 * links and solvability. Both commands print one JSON line and signal bad input by throwing,
 * leaving the exit code for that to the caller. The floors of one run share a random source that
 * is seeded once, so their order matters.
 */
#include <iostream>

#include <nlohmann/json.hpp>

#include "game/level/board_file.h"
#include "game/level/level_generate.h"
#include "kinet/random.h"
#include "tools/leveltool/src/commands.h"
#include "tools/leveltool/src/tool.h"

namespace LevelTool {

using namespace ZorrinDemo::Algorithm;

namespace {
constexpr int kEndlessLevelID = 1;

void PrintLine(const nlohmann::ordered_json& line) { std::cout << line.dump() << std::endl; }

}  // namespace

int RunEndless(const EndlessOptions& options) {
    const Vector3Int size = ParseSize(options.size);
    if (options.count < 1) throw InputError("--count must be at least 1");
    // Each floor would overwrite the one before it in the same file.
    if (!options.out.empty() && options.count != 1) throw InputError("--out writes one floor: leave out --count");
    // Seeded outside the loop: seeding per floor would produce the same floor again and again.
    Kinet::Random::InitState(options.seed);

    int solvable = 0;
    int inward = 0;
    int blocksPerFloor = 0;
    for (int i = 0; i < options.count; ++i) {
        LevelData floor = LevelGenerate::NewEndlessLevelLayer(size.x, size.y, size.z, kEndlessLevelID);
        // Overwritten each round, so the report shows the last floor's figure for the whole run.
        blocksPerFloor = floor.blockNum();
        if (floor.IsSolveable()) ++solvable;
        inward += CountInwardArrows(floor);
        if (!options.out.empty()) BoardFile::WriteFile(options.out, BoardFile::FromLevelData(floor));
    }
    nlohmann::ordered_json line;
    line["floors"] = options.count;
    line["blocks_per_floor"] = blocksPerFloor;
    line["solvable"] = solvable;
    line["inward_arrows"] = inward;
    PrintLine(line);
    return kExitOk;
}

int RunAnalyze(const std::string& file) {
    LevelData level = BoardFile::ToLevelData(BoardFile::Read(file));
    int unsolvable = 0;
    // Counts the stuck blocks one by one, so the report tells how much of the board is blocked and
    // not just that it is.
    for (const Vector3Int& b : level.GetBlocksAll())
        if (!level.GetSolveStatus(b)) ++unsolvable;
    nlohmann::ordered_json line;
    line["blocks"] = level.blockNum();
    line["solvable"] = level.IsSolveable();
    line["unsolvable_blocks"] = unsolvable;
    line["total_link"] = level.GetTotalLink();
    line["max_link"] = level.GetMaxLinkCount();
    PrintLine(line);
    return kExitOk;
}

}  // namespace LevelTool
