#pragma once
// Level-design tooling: a set of classic boards of rising size and difficulty,
// every one solvable, with a draft of the move-limit table derived from the
// difficulty measures. Each board draws only from the shared random source,
// seeded with the board's own seed, so any board can be made again alone.
#include <cstdint>
#include <string>
#include <vector>

#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm {

struct ClassicBoardPlan {
    int levelID = 0;
    Vector3Int size{3, 3, 3};
    float targetFactor = 0.0f;  // difficulty factor the board is moved towards
    bool hard = false;          // planned harder than the curve around it
    std::uint64_t seed = 0;     // the board's own seed
};

struct ClassicBoardMeasures {
    int blocks = 0;
    bool solvable = false;
    int totalLink = 0;
    int maxLink = 0;
    float difficulty = 0.0f;
    float difficultyFactor = 0.0f;
};

struct MadeClassicBoard {
    ClassicBoardPlan plan;
    LevelData level;
    ClassicBoardMeasures measures;
};

// One row of the ClassicMoveDifficulty table.
struct MoveLimitRow {
    int LevelID = 0;
    int LimitMoves = 0;
    int DifficultyLabel = 0;  // 2 = hard
    int LimitMoves1 = 0;      // ability tag 1 (medium players)
    int LimitMoves2 = 0;      // ability tag 2 (weak players)
    bool operator==(const MoveLimitRow&) const = default;
};

class ClassicSetMaker {
public:
    ClassicSetMaker() = delete;

    // Every seventh board (the 7th, 14th, ...) is planned hard, lifted above the curve.
    static constexpr int kHardEvery = 7;
    static constexpr float kHardLift = 0.25f;
    // A level is labelled hard when its difficulty factor beats that of every other level
    // within kHardReach places on either side by at least kHardMargin.
    static constexpr int kHardReach = 3;
    static constexpr float kHardMargin = 0.05f;

    // Board `index` (0-based) of `count`: sizes grow one axis at a time from 3x3x3 to 7x7x7 and the
    // target factor from 0.15 to 0.7 across the set, hard boards kHardLift above it.
    static ClassicBoardPlan Plan(int index, int count, std::uint64_t seed, int firstLevelID);
    // A solvable board for the plan (seeds the shared random source with the plan's seed): of a
    // few solvable candidates, the one whose difficulty factor comes closest to the target.
    // Throws std::runtime_error if no solvable board comes out of repeated tries.
    static MadeClassicBoard Make(const ClassicBoardPlan& plan);
    static ClassicBoardMeasures Measure(LevelData& level);

    // Which of the levels, given in level order by their difficulty factors, are hard (see
    // kHardReach): harder than their neighbourhood, wherever they stand on the curve.
    static std::vector<bool> HardLevels(const std::vector<float>& factors);
    // The least spare moves a limited level gets: a tenth of its tiles, rounded up, and at least 2.
    static int MinimumMoveMargin(int tiles);

    // Move limits: the number of blocks plus a margin that shrinks as the board's difficulty factor
    // ranks higher in the set (more for medium and weak players), never below MinimumMoveMargin;
    // label 2 for the levels HardLevels finds.
    static std::vector<MoveLimitRow> DraftMoveLimits(const std::vector<int>& levelIDs,
                                                     const std::vector<ClassicBoardMeasures>& measures);
    // The table text: name row, type row, one row per level.
    static std::string MoveLimitTableText(const std::vector<MoveLimitRow>& rows);
};

}  // namespace ZorrinDemo::Algorithm
