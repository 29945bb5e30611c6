/*
 * Plans, builds and measures a series of classic boards and drafts their move limits. Plan derives
 * size, target difficulty and seed from a board's place in the series; Make generates several
 * solvable candidates from such a plan and keeps the one whose measured factor lies closest to the
 * target. DraftMoveLimits needs the measures of the whole series at once, because it ranks the
 * boards against each other.
 */
#include "game/level/classic_set_maker.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "game/level/level_difficulty.h"
#include "game/level/level_generate.h"
#include "game/level/level_modify.h"
#include "kinet/numbers.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {

namespace {

constexpr int kMinSide = 3;
constexpr int kSideGrowth = 4;       // up to 7 cells a side
constexpr float kLowFactor = 0.15f;  // target difficulty factor of the first board
constexpr float kHighFactor = 0.7f;  // ... and of the last, leaving room for hard boards above it
constexpr float kSteepness = 3.0f;   // blocks with longer links take harder directions
constexpr float kSameDirectionBreakUp = 0.5f;
// Up to ten boards are generated, but the search stops once four solvable ones have been compared.
constexpr int kTries = 10;
constexpr int kCandidates = 4;
constexpr float kTopFactor = 0.95f;

// Unsigned arithmetic wraps by definition, so the overflow in the products is intended. Inputs
// that differ by one, such as neighbouring indices, give widely different results.
std::uint64_t SplitMix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

ClassicBoardPlan ClassicSetMaker::Plan(int index, int count, std::uint64_t seed, int firstLevelID) {
    ClassicBoardPlan plan;
    // Runs from 0 for the first board to 1 for the last; a series of one would divide by zero and
    // takes 0.
    const float t = count > 1 ? static_cast<float>(index) / static_cast<float>(count - 1) : 0.0f;
    const float grow = static_cast<float>(kSideGrowth) * t;
    plan.levelID = firstLevelID + index;
    auto side = [&](float offset) {
        return std::min(kMinSide + kSideGrowth, kMinSide + static_cast<int>(std::floor(grow + offset)));
    };
    // The staggered offsets let the sides grow one after another, z first. For index 3 of 9, t =
    // 0.375 and grow = 1.5, so the floors of 1.5, 1.83 and 2.17 give a 4x4x5 board.
    plan.size = {side(0.0f), side(1.0f / 3.0f), side(2.0f / 3.0f)};
    plan.targetFactor = kLowFactor + (kHighFactor - kLowFactor) * t;
    // Picks the last board of each group of kHardEvery, so the series does not open with a hard
    // one unless the group size is 1.
    plan.hard = index % kHardEvery == kHardEvery - 1;
    if (plan.hard) plan.targetFactor = std::min(kTopFactor, plan.targetFactor + kHardLift);
    plan.seed = SplitMix64(seed ^ SplitMix64(static_cast<std::uint64_t>(index)));
    return plan;
}

ClassicBoardMeasures ClassicSetMaker::Measure(LevelData& level) {
    ClassicBoardMeasures m;
    m.blocks = level.blockNum();
    m.solvable = level.IsSolveable();
    m.totalLink = level.GetTotalLink();
    m.maxLink = level.GetMaxLinkCount();
    m.difficulty = LevelDifficulty::GetLevelDifficulty(level);
    m.difficultyFactor = LevelDifficulty::GetLevelDifficultyFactor(level);
    return m;
}

MadeClassicBoard ClassicSetMaker::Make(const ClassicBoardPlan& plan) {
    // Seeded once, before the loop: seeding per attempt would restart the same sequence of draws
    // each time.
    Kinet::Random::InitState(plan.seed);
    // One board's factor scatters around its target; the closest of a few keeps the curve
    // smooth, so the planned hard boards stand out from it.
    std::optional<MadeClassicBoard> best;
    int candidates = 0;
    for (int attempt = 0; attempt < kTries && candidates < kCandidates; ++attempt) {
        LevelData level = LevelGenerateNormal::NewSolveableLevel(plan.size.x, plan.size.y, plan.size.z, plan.levelID);
        // An unsolvable board uses up a try but does not count as a candidate.
        if (!level.IsSolveable()) continue;
        // Both steps only pick directions a block is solvable in, which keeps the board solvable.
        LevelModify::ChangeDifficulty(level, plan.targetFactor, kSteepness);
        LevelModify::RemoveSameDirection(level, kSameDirectionBreakUp);
        // The repair makes a limited number of passes and may not succeed, hence the second check
        // after it.
        if (!level.IsSolveable()) LevelSolve::ModifyLevelToSolveable(level);
        if (!level.IsSolveable()) continue;
        ++candidates;
        const ClassicBoardMeasures measures = Measure(level);
        const auto distance = [&](const ClassicBoardMeasures& m) { return std::fabs(m.difficultyFactor - plan.targetFactor); };
        // The strict comparison keeps the earlier of two equally close candidates.
        if (!best || distance(measures) < distance(best->measures))
            best = MadeClassicBoard{plan, std::move(level), measures};
    }
    if (!best) throw std::runtime_error("no solvable board for level " + std::to_string(plan.levelID));
    return *std::move(best);
}

std::vector<bool> ClassicSetMaker::HardLevels(const std::vector<float>& factors) {
    const int n = static_cast<int>(factors.size());
    std::vector<bool> hard(factors.size(), false);
    for (int i = 0; i < n; ++i) {
        bool beatsAll = true;
        for (int j = std::max(0, i - kHardReach); j <= std::min(n - 1, i + kHardReach) && beatsAll; ++j)
            beatsAll = j == i || factors[static_cast<std::size_t>(i)] >= factors[static_cast<std::size_t>(j)] + kHardMargin;
        // A lone board has no neighbour to beat and would pass unopposed, so it is never marked.
        hard[static_cast<std::size_t>(i)] = beatsAll && n > 1;
    }
    return hard;
}

// A tenth of the tiles rounded up, but at least 2: 41 tiles give 50 / 10 = 5, and 8 tiles give 1,
// raised to 2.
int ClassicSetMaker::MinimumMoveMargin(int tiles) { return std::max(2, (tiles + 9) / 10); }

std::vector<MoveLimitRow> ClassicSetMaker::DraftMoveLimits(const std::vector<int>& levelIDs,
                                                           const std::vector<ClassicBoardMeasures>& measures) {
    if (levelIDs.size() != measures.size()) throw std::invalid_argument("DraftMoveLimits: one id per board");
    const std::size_t n = measures.size();
    // Rank by difficulty factor, then by difficulty; ties keep level order.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (measures[a].difficultyFactor != measures[b].difficultyFactor)
            return measures[a].difficultyFactor < measures[b].difficultyFactor;
        return measures[a].difficulty < measures[b].difficulty;
    });
    std::vector<float> rank(n, 0.0f);  // 0 easiest .. 1 hardest
    for (std::size_t r = 0; r < n; ++r)
        rank[order[r]] = n > 1 ? static_cast<float>(r) / static_cast<float>(n - 1) : 0.0f;
    std::vector<float> factors(n);
    for (std::size_t i = 0; i < n; ++i) factors[i] = measures[i].difficultyFactor;
    const std::vector<bool> hard = HardLevels(factors);

    std::vector<MoveLimitRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int blocks = measures[i].blocks;
        // The share falls from 0.6 for the easiest board to 0.1 for the hardest. With 100 blocks
        // the easiest gets margin 60 and limits 160, 190 and 220; the hardest gets margin 10 and
        // limits 110, 115 and 120.
        const float share = 0.6f - 0.5f * rank[i];
        const int margin = std::max(MinimumMoveMargin(blocks), Kinet::RoundToInt(static_cast<float>(blocks) * share));
        rows[i].LevelID = levelIDs[i];
        rows[i].LimitMoves = blocks + margin;
        rows[i].LimitMoves1 = blocks + Kinet::RoundToInt(static_cast<float>(margin) * 1.5f);
        rows[i].LimitMoves2 = blocks + 2 * margin;
        // The label compares a board with its neighbours in the series, while the rank above
        // compares it with the whole set.
        rows[i].DifficultyLabel = hard[i] ? 2 : 0;
    }
    return rows;
}

std::string ClassicSetMaker::MoveLimitTableText(const std::vector<MoveLimitRow>& rows) {
    // Two heading lines, names and then types. DifficultyLabel stands between LimitMoves and
    // LimitMoves1, and the rows below must keep that order.
    std::string text = "LevelID,LimitMoves,DifficultyLabel,LimitMoves1,LimitMoves2\nint,int,int,int,int\n";
    for (const MoveLimitRow& row : rows)
        text += std::to_string(row.LevelID) + "," + std::to_string(row.LimitMoves) + "," +
                std::to_string(row.DifficultyLabel) + "," + std::to_string(row.LimitMoves1) + "," +
                std::to_string(row.LimitMoves2) + "\n";
    return text;
}

}  // namespace ZorrinDemo::Algorithm
