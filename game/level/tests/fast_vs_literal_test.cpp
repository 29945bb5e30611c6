// The fast analysis against the literal reference on many random grids, through
// random queries and re-pointing edits: the same answers, the same link lists in
// the same order, the same cache entries and the same number of link searches.
#include <gtest/gtest.h>

#include "game/level/level_data.h"
#include "game/level/tests/literal_level.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;
using Literal::LiteralLevel;

struct Pair {
    LevelData fast;
    LiteralLevel literal;
};

D RandomDirection(Kinet::RandomSource& rng) { return kAllDirections[static_cast<std::size_t>(rng.Range(0, 6))]; }

Vector3Int RandomCell(Kinet::RandomSource& rng, const Vector3Int& size) {
    return {rng.Range(0, size.x), rng.Range(0, size.y), rng.Range(0, size.z)};
}

Pair RandomPair(Kinet::RandomSource& rng) {
    const Vector3Int size{rng.Range(1, 7), rng.Range(1, 7), rng.Range(1, 7)};
    Pair pair{LevelData(size, 1), LiteralLevel(size.x, size.y, size.z)};
    const int fill = rng.Range(30, 101);
    for (int x = 0; x < size.x; ++x)
        for (int y = 0; y < size.y; ++y)
            for (int z = 0; z < size.z; ++z) {
                if (rng.Range(0, 100) >= fill) continue;
                const D d = RandomDirection(rng);
                pair.fast.Set(x, y, z, d);
                pair.literal.Set({x, y, z}, d);
            }
    return pair;
}

void ExpectSameCaches(LevelData& fast, LiteralLevel& literal) {
    const Vector3Int size = fast.dimension();
    for (int x = 0; x < size.x; ++x)
        for (int y = 0; y < size.y; ++y)
            for (int z = 0; z < size.z; ++z) {
                const Vector3Int c{x, y, z};
                ASSERT_EQ(fast.CachedLinkDirections(c), literal.CachedLinkDirections(c)) << CellText(c);
                ASSERT_EQ(fast.CachedSolveStatuses(c), literal.CachedSolveStatuses(c)) << CellText(c);
                ASSERT_EQ(fast.modifiedStatus(c), literal.modifiedStatus(c)) << CellText(c);
            }
}

std::vector<std::pair<Vector3Int, std::vector<Vector3Int>>> ToLists(const LinkMap& map) {
    std::vector<std::pair<Vector3Int, std::vector<Vector3Int>>> out;
    for (const auto& [cell, link] : map) out.emplace_back(cell, link.ToList());
    return out;
}

std::vector<std::pair<D, std::vector<Vector3Int>>> ToLists(const DirectionLinkMap& map) {
    std::vector<std::pair<D, std::vector<Vector3Int>>> out;
    for (const auto& [d, link] : map) out.emplace_back(d, link.ToList());
    return out;
}

// One random step on both; returns a label for failure messages.
std::string Step(Kinet::RandomSource& rng, Pair& p) {
    const Vector3Int size = p.fast.dimension();
    const Vector3Int c = RandomCell(rng, size);
    const D own = p.literal.Get(c);
    switch (rng.Range(0, 10)) {
        case 0:
        case 1: {  // a link, in the own direction or another
            const D d = (own == D::None || rng.Range(0, 2) == 0) ? RandomDirection(rng) : own;
            EXPECT_EQ(p.fast.GetLink(c, d), p.literal.GetLink(c, d));
            return "GetLink " + CellText(c) + " " + DirectionName(d);
        }
        case 2:
        case 3: {
            const D d = (own == D::None || rng.Range(0, 2) == 0) ? RandomDirection(rng) : own;
            EXPECT_EQ(p.fast.GetSolveStatus(c, d), p.literal.GetSolveStatus(c, d));
            return "GetSolveStatus " + CellText(c) + " " + DirectionName(d);
        }
        case 4:
            EXPECT_EQ(p.fast.IsSolveable(), p.literal.IsSolveable());
            return "IsSolveable";
        case 5:
            EXPECT_EQ(ToLists(p.fast.GetLinkAllAscending()), p.literal.GetLinkAllAscending());
            EXPECT_EQ(p.fast.GetTotalLink(), p.literal.GetTotalLink());
            EXPECT_EQ(p.fast.GetMaxLinkCount(), p.literal.GetMaxLinkCount());
            return "GetLinkAll";
        case 6: {
            std::vector<D> available;
            for (D d : kAllDirections)
                if (rng.Range(0, 3) != 0) available.push_back(d);
            EXPECT_EQ(ToLists(p.fast.GetSolveableDirectionsAscending(c, available)),
                      p.literal.GetSolveableDirectionsAscending(c, available));
            return "GetSolveableDirections " + CellText(c);
        }
        case 7:  // a copy carries on with the same caches (the literal one is a plain value)
            p.fast = p.fast.Copy();
            return "Copy";
        default: {
            // Mostly re-point blocks, now and then add one. (Blocks are never removed once links
            // are cached: a cached link may still hold the cell, which then has no direction.)
            const D d = RandomDirection(rng);
            if (own == D::None && rng.Range(0, 4) != 0) return "skip";
            p.fast.Set(c, d);
            p.literal.Set(c, d);
            return "Set " + CellText(c) + " " + DirectionName(d);
        }
    }
}

TEST(FastVsLiteralTest, RandomGridsQueriesAndEdits) {
    Kinet::RandomSource rng(20240611);
    for (int grid = 0; grid < 400; ++grid) {
        Pair p = RandomPair(rng);
        for (int step = 0; step < 60; ++step) {
            const auto fastBefore = p.fast.linkComputations();
            const auto literalBefore = p.literal.linkComputations;
            const std::string label = Step(rng, p);
            SCOPED_TRACE("grid " + std::to_string(grid) + " step " + std::to_string(step) + ": " + label);
            if (label != "Copy") {
                ASSERT_EQ(p.fast.linkComputations() - fastBefore, p.literal.linkComputations - literalBefore);
            }
            ASSERT_NO_FATAL_FAILURE(ExpectSameCaches(p.fast, p.literal));
            if (HasFailure()) return;
        }
    }
}

TEST(FastVsLiteralTest, LinksOfLargerFullGrids) {
    Kinet::RandomSource rng(77);
    for (int grid = 0; grid < 4; ++grid) {
        const int n = 5 + grid % 2;
        LevelData fast(n, n, n, 1);
        LiteralLevel literal(n, n, n);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                for (int z = 0; z < n; ++z) {
                    const D d = RandomDirection(rng);
                    fast.Set(x, y, z, d);
                    literal.Set({x, y, z}, d);
                }
        EXPECT_EQ(ToLists(fast.GetLinkAll()), literal.GetLinkAll());
        EXPECT_EQ(fast.IsSolveable(), literal.IsSolveable());
        for (int edit = 0; edit < 20; ++edit) {
            const Vector3Int c = RandomCell(rng, {n, n, n});
            const D d = RandomDirection(rng);
            fast.Set(c, d);
            literal.Set(c, d);
            ASSERT_EQ(fast.GetSolveStatus(c), literal.GetSolveStatus(c));
            ASSERT_EQ(fast.GetTotalLink(), literal.GetTotalLink());
        }
        EXPECT_EQ(fast.linkComputations(), literal.linkComputations);
    }
}

// The tap rule: a board is clearable exactly when its blocks can be removed one by one, each
// when no block remains on its line to the edge. Removing a free block never blocks another,
// so taking free blocks in any order decides it.
bool ClearsByTapping(LevelData level) {
    std::vector<Vector3Int> left = level.GetBlocksAll();
    bool progress = true;
    while (!left.empty() && progress) {
        progress = false;
        for (std::size_t i = 0; i < left.size();) {
            const Vector3Int v = DirectionVector(level.Get(left[i]));
            bool free = true;
            for (Vector3Int at = left[i] + v; level.IsInbound(at); at += v)
                if (level.Get(at) != D::None) free = false;
            if (free) {
                level.Set(left[i], D::None);
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
                progress = true;
            } else {
                ++i;
            }
        }
    }
    return left.empty();
}

TEST(FastVsLiteralTest, SolveableAgreesWithTheTapRule) {
    Kinet::RandomSource rng(5);
    int solvable = 0;
    for (int grid = 0; grid < 1500; ++grid) {
        const Vector3Int size{rng.Range(1, 6), rng.Range(1, 6), rng.Range(1, 6)};
        LevelData level(size, 1);
        const int fill = rng.Range(5, 60);
        for (int x = 0; x < size.x; ++x)
            for (int y = 0; y < size.y; ++y)
                for (int z = 0; z < size.z; ++z)
                    if (rng.Range(0, 100) < fill) level.Set(x, y, z, RandomDirection(rng));
        const bool expected = ClearsByTapping(level.Copy());
        ASSERT_EQ(level.IsSolveable(), expected) << "grid " << grid;
        solvable += expected;
    }
    EXPECT_GT(solvable, 100);  // the sample holds both kinds
    EXPECT_LT(solvable, 1400);
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
