/*
 * Checks the basic grid operations of LevelData: reading and writing cells, the flags an edit
 * leaves, the block list, bounds handling, neighbour lookup, copying, comparison and console
 * output. The tests build small levels and edit them through Set. Queries such as GetLinkAll and
 * GetBlocksAll also consume pending flags, so where a test calls them matters. Tests that expect
 * console text create a ConsoleCapture before the call that logs.
 */
#include "game/level/level_data.h"

#include <gtest/gtest.h>

#include "kinet/console.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;
constexpr const char* kBoundsError = "角☆标☆越☆界!";

TEST(BlockGridTest, DirectionVectorsInFixedOrder) {
    const auto& vectors = LevelData::directionVectors();
    ASSERT_EQ(vectors.size(), 6u);
    const std::pair<D, Vector3Int> expected[] = {
        {D::Up, {0, 1, 0}},    {D::Down, {0, -1, 0}},   {D::Left, {-1, 0, 0}},
        {D::Right, {1, 0, 0}}, {D::Forward, {0, 0, 1}}, {D::Back, {0, 0, -1}},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(vectors.At(i).first, expected[i].first);
        EXPECT_EQ(vectors.At(i).second, expected[i].second);
    }
    // None has no vector, so asking for one throws instead of giving a zero step that a walk could
    // never leave.
    EXPECT_THROW(DirectionVector(D::None), std::out_of_range);
}

TEST(BlockGridTest, EditRuleFlags) {
    struct Case {
        const char* name;
        D before;
        D after;
        bool modified;
        bool addOrRemove;
    };
    // A cell counts as modified only if its value really changes, and the add-or-remove flag also
    // needs None on one side of the change: Up to Left sets the mark alone, Up to None sets both.
    const Case cases[] = {
        {"same direction again", D::Up, D::Up, false, false},
        {"re-point a block", D::Up, D::Left, true, false},
        {"remove a block", D::Up, D::None, true, true},
        {"add a block", D::None, D::Back, true, true},
        {"empty stays empty", D::None, D::None, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelData level(2, 2, 2, 1);
        level.Set(0, 0, 0, D::Right);
        if (c.before != D::None) level.Set(1, 1, 1, c.before);
        (void)level.GetLinkAll();  // clears the marks and the add-or-remove flag
        ASSERT_FALSE(level.modifiedStatus({1, 1, 1}));
        ASSERT_FALSE(level.hasAddOrRemoveBlocks());
        // The copy is taken after the flags were cleared and must carry that cleared state, so
        // whatever shows on it comes from the single Set below.
        LevelData fresh = level.Copy();
        // The setup edits may already have turned this on, so it is read first and the edit is
        // only expected to add to it.
        const bool wasDirectionModified = fresh.isDirectionModified();
        fresh.Set({1, 1, 1}, c.after);
        EXPECT_EQ(fresh.Get(1, 1, 1), c.after);
        EXPECT_EQ(fresh.modifiedStatus({1, 1, 1}), c.modified);
        EXPECT_EQ(fresh.hasAddOrRemoveBlocks(), c.addOrRemove);
        EXPECT_EQ(fresh.isDirectionModified(), wasDirectionModified || c.modified);
    }
}

TEST(BlockGridTest, BlockListOrderAndRebuild) {
    LevelData level(3, 3, 3, 1);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z) level.Set(x, y, z, D::Up);
    auto blocks = level.GetBlocksAll();
    ASSERT_EQ(blocks.size(), 27u);
    // z runs fastest and x slowest, so in this full grid a cell sits at (x * 3 + y) * 3 + z: (0,
    // 1, 0) lands at 3 and (1, 0, 0) at 9.
    EXPECT_EQ(blocks[0], Vector3Int(0, 0, 0));
    EXPECT_EQ(blocks[1], Vector3Int(0, 0, 1));
    EXPECT_EQ(blocks[2], Vector3Int(0, 0, 2));
    EXPECT_EQ(blocks[3], Vector3Int(0, 1, 0));
    EXPECT_EQ(blocks[9], Vector3Int(1, 0, 0));

    // The caller's list is its own.
    blocks.clear();
    EXPECT_EQ(level.blockNum(), 27);

    level.Set(0, 0, 1, D::None);
    EXPECT_TRUE(level.hasAddOrRemoveBlocks());
    // Reading the list rebuilds it and resets the flag. With (0, 0, 1) gone the later blocks move
    // up one place, which puts (0, 0, 2) at index 1.
    blocks = level.GetBlocksAll();
    EXPECT_FALSE(level.hasAddOrRemoveBlocks());
    ASSERT_EQ(blocks.size(), 26u);
    EXPECT_EQ(blocks[1], Vector3Int(0, 0, 2));
}

TEST(BlockGridTest, BoundsTestAndOutOfBoundsAccess) {
    LevelData level(3, 2, 1, 1);
    EXPECT_TRUE(level.IsInbound({2, 1, 0}));
    EXPECT_FALSE(level.IsInbound({3, 0, 0}));
    EXPECT_FALSE(level.IsInbound({0, 0, 1}));
    EXPECT_FALSE(level.IsInbound({-1, 0, 0}));

    Kinet::ConsoleCapture capture;
    // Both accesses log the error once: the Get falls back to None and the Set changes nothing,
    // hence two messages and still no block.
    EXPECT_EQ(level.Get(3, 0, 0), D::None);
    level.Set({0, 2, 0}, D::Up);
    EXPECT_EQ(capture.Count(kBoundsError), 2u);
    EXPECT_EQ(level.blockNum(), 0);

    // A zero-length axis holds no cell at all.
    LevelData flat(2, 0, 2, 1);
    // No y satisfies 0 <= y < 0, so even the origin is outside, and a level without blocks counts
    // as solvable.
    EXPECT_FALSE(flat.IsInbound({0, 0, 0}));
    EXPECT_EQ(flat.blockNum(), 0);
    EXPECT_TRUE(flat.IsSolveable());
}

TEST(BlockGridTest, FirstBlockingBlockDirection) {
    LevelData level(3, 1, 1, 1);
    level.Set(0, 0, 0, D::Left);   // on the edge pointing out
    level.Set(1, 0, 0, D::Right);  // neighbour holds Forward
    level.Set(2, 0, 0, D::Forward);
    EXPECT_EQ(level.GetFirstBlockingBlockDirection({0, 0, 0}), D::None);
    EXPECT_EQ(level.GetFirstBlockingBlockDirection({1, 0, 0}), D::Forward);
    EXPECT_EQ(level.GetFirstBlockingBlockDirection({2, 0, 0}, D::Left), D::Right);
    // Only the adjacent cell is looked at: with (1, 0, 0) empty the answer is None, although (2,
    // 0, 0) further along still holds Forward.
    level.Set(1, 0, 0, D::None);
    EXPECT_EQ(level.GetFirstBlockingBlockDirection({0, 0, 0}, D::Right), D::None);  // empty neighbour
    EXPECT_THROW(level.GetDirectionVector({1, 0, 0}), std::out_of_range);
    EXPECT_EQ(level.GetDirectionVector({2, 0, 0}), Vector3Int(0, 0, 1));
}

TEST(BlockGridTest, CopyAndIsSame) {
    LevelData level(2, 2, 2, 7);
    level.Set(0, 0, 0, D::Up);
    level.Set(1, 1, 1, D::Down);
    LevelData copy = level.Copy();
    EXPECT_EQ(copy.levelID, 7);
    EXPECT_TRUE(level.IsSame(copy));
    EXPECT_FALSE(level.IsSame(nullptr));
    EXPECT_FALSE(level.IsSame(std::vector<LevelData>{}));
    copy.Set(1, 1, 1, D::Left);
    EXPECT_FALSE(level.IsSame(copy));
    EXPECT_EQ(level.Get(1, 1, 1), D::Down);  // independent grids
    // One matching entry in the list is enough: the first differs at (1, 1, 1), the second
    // matches.
    EXPECT_TRUE(level.IsSame(std::vector<LevelData>{copy.Copy(), level.Copy()}));

    // A smaller level reads as None (with the bounds error) outside its own bounds.
    LevelData small(1, 1, 1, 7);
    small.Set(0, 0, 0, D::Up);
    Kinet::ConsoleCapture capture;
    // The comparison covers the cells of the level it is called on, so it is not symmetric. Here
    // (1, 1, 1) holds Down against None and fails, while the small level compares just its one
    // cell, Up against Up.
    EXPECT_FALSE(level.IsSame(small));
    EXPECT_TRUE(small.IsSame(level));
}

TEST(BlockGridTest, CopyAnswersFromTheSameCaches) {
    LevelData level(4, 4, 4, 1);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z) level.Set(x, y, z, kAllDirections[(x + 2 * y + 3 * z) % 6]);
    // Both queries must run before the copy, since they fill the caches it takes over. The copy's
    // own counter starts at 0 and stays there if its answers come from those caches.
    const bool solvable = level.IsSolveable();
    const auto links = level.GetLinkAll();
    LevelData copy = level.Copy();
    EXPECT_EQ(copy.IsSolveable(), solvable);
    EXPECT_EQ(copy.GetLinkAll(), links);
    EXPECT_EQ(copy.linkComputations(), 0);  // nothing computed again
}

TEST(BlockGridTest, GridDump) {
    LevelData level(2, 2, 2, 1);
    level.Set(0, 0, 1, D::Up);
    level.Set(1, 1, 0, D::Back);
    Kinet::ConsoleCapture capture;
    level.LogAllBlock();
    // The grid goes out as one console entry with embedded line breaks, empty cells included, so a
    // single captured line holds both layers.
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0],
              "关卡数据：\n第 0 层:\n Up None\n None None\n第 1 层:\n None None\n None Back\n");
}

TEST(BlockGridTest, ChangeLogLine) {
    LevelData level(1, 1, 1, 1);
    level.logChange = true;
    Kinet::ConsoleCapture capture;
    level.Set(0, 0, 0, D::Right);
    EXPECT_TRUE(capture.Contains("(0, 0, 0) 由 None 改为 Right"));
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
