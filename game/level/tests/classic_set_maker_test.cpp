/*
 * Tests the making of a set of boards: the plan for each position, the boards built from plans,
 * the drafted move limits and the choice of hard levels. Plans and boards must depend only on
 * their inputs, so the tests compare repeated calls. The last test covers converting a level to
 * board data and back, with colours drawn from a palette by the shared random generator, which it
 * seeds itself.
 */
#include "game/level/classic_set_maker.h"

#include <gtest/gtest.h>

#include "game/level/board_file.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {
namespace {

// The arguments of Plan are the position, the number of boards, a seed for the set and the ID of
// the first board, so position 19 with first ID 6 gives level 25.
TEST(ClassicSetMakerTest, PlansGrowAcrossTheSet) {
    const ClassicBoardPlan first = ClassicSetMaker::Plan(0, 20, 1, 6);
    const ClassicBoardPlan last = ClassicSetMaker::Plan(19, 20, 1, 6);
    EXPECT_EQ(first.levelID, 6);
    EXPECT_EQ(last.levelID, 25);
    EXPECT_EQ(first.size, Vector3Int(3, 3, 3));
    EXPECT_EQ(last.size, Vector3Int(7, 7, 7));
    EXPECT_LT(first.targetFactor, last.targetFactor);
    int previousCells = 0;
    for (int i = 0; i < 20; ++i) {
        const ClassicBoardPlan plan = ClassicSetMaker::Plan(i, 20, 1, 6);
        const int cells = plan.size.x * plan.size.y * plan.size.z;
        // Greater or equal, since neighbouring boards may share a size; the set just must not
        // shrink.
        EXPECT_GE(cells, previousCells);
        previousCells = cells;
    }
    EXPECT_NE(ClassicSetMaker::Plan(3, 20, 1, 6).seed, ClassicSetMaker::Plan(3, 20, 2, 6).seed);
    // A set of one board has no distance between first and last, yet must still get the starting
    // size.
    EXPECT_EQ(ClassicSetMaker::Plan(0, 1, 1, 1).size, Vector3Int(3, 3, 3));
}

TEST(ClassicSetMakerTest, BoardsAreSolvableAndReproducible) {
    Kinet::Debug::SetEcho(false);
    for (int i = 0; i < 8; i += 3) {
        const ClassicBoardPlan plan = ClassicSetMaker::Plan(i, 8, 42, 1);
        // Made twice from the same plan: whatever is random in Make has to come from the plan, or
        // IsSame below fails.
        MadeClassicBoard a = ClassicSetMaker::Make(plan);
        MadeClassicBoard b = ClassicSetMaker::Make(plan);
        EXPECT_TRUE(a.level.IsSolveable());
        EXPECT_TRUE(a.measures.solvable);
        // Every cell of the planned box must hold a block, with no gaps left by the generator.
        EXPECT_EQ(a.measures.blocks, plan.size.x * plan.size.y * plan.size.z);
        EXPECT_TRUE(a.level.IsSame(b.level));
    }
    Kinet::Debug::SetEcho(true);
}

TEST(ClassicSetMakerTest, MoveLimitDraft) {
    std::vector<int> ids;
    std::vector<ClassicBoardMeasures> measures;
    for (int i = 0; i < 20; ++i) {
        ClassicBoardMeasures m;
        m.blocks = 50;
        // 7 and 20 share no factor, so i * 7 % 20 hits each of 0 to 19 once: 0, 7, 14, 1 and so
        // on. No two levels have equal difficulty.
        m.difficultyFactor = static_cast<float>((i * 7) % 20) / 20.0f;  // a shuffled order of difficulty
        ids.push_back(100 + i);
        measures.push_back(m);
    }
    const auto rows = ClassicSetMaker::DraftMoveLimits(ids, measures);
    ASSERT_EQ(rows.size(), 20u);
    std::vector<float> factors;
    for (const auto& m : measures) factors.push_back(m.difficultyFactor);
    const std::vector<bool> hard = ClassicSetMaker::HardLevels(factors);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].LevelID, 100 + static_cast<int>(i));
        const int blocks = measures[i].blocks;
        // A tenth of 50 blocks is 5 spare moves, so each limit here is at least 55.
        EXPECT_GE(rows[i].LimitMoves, blocks + ClassicSetMaker::MinimumMoveMargin(blocks));
        EXPECT_GE(rows[i].LimitMoves1, rows[i].LimitMoves);
        EXPECT_GE(rows[i].LimitMoves2, rows[i].LimitMoves1);
        EXPECT_EQ(rows[i].DifficultyLabel, hard[i] ? 2 : 0) << i;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            // Compares every ordered pair; the strict test leaves out a level paired with itself.
            // Equal margins are allowed, as the margins are whole moves.
            if (measures[j].difficultyFactor > measures[i].difficultyFactor) {
                EXPECT_LE(rows[j].LimitMoves - measures[j].blocks, rows[i].LimitMoves - blocks);  // harder: a smaller margin
            }
        }
    }
    EXPECT_EQ(ClassicSetMaker::MoveLimitTableText({{5, 40, 2, 45, 50}}),
              "LevelID,LimitMoves,DifficultyLabel,LimitMoves1,LimitMoves2\nint,int,int,int,int\n5,40,2,45,50\n");
    EXPECT_EQ(ClassicSetMaker::DraftMoveLimits({1}, {ClassicBoardMeasures{}})[0].DifficultyLabel, 0);
}

TEST(ClassicSetMakerTest, SpareMovesAreATenthRoundedUp) {
    // 20 and 21 straddle a step: exactly 2, then 2.1 rounded up to 3. Tiny boards still get 2.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {20, 2}, {21, 3}, {27, 3}, {99, 10}, {100, 10}, {294, 30}};
    for (auto [tiles, want] : cases) EXPECT_EQ(ClassicSetMaker::MinimumMoveMargin(tiles), want) << tiles;
}

// Hard means harder than the neighbourhood, wherever on the curve: not the hardest tenth.
TEST(ClassicSetMakerTest, HardLevelsStandOutFromTheirNeighbourhood) {
    struct Case {
        const char* name;
        std::vector<float> factors;
        std::vector<int> hard;  // positions
    };
    // Two equal bumps three positions apart cancel each other, while four positions apart both
    // count, which fixes the reach of the neighbourhood at three. The slow rise gains only 0.03
    // over that reach, so none of its levels stands out, and a single level has nothing to stand
    // out from.
    const Case cases[] = {
        {"slowly rising curve: none", {0.10f, 0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f}, {}},
        {"bumps early and late", {0.10f, 0.11f, 0.40f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.60f, 0.18f}, {2, 9}},
        {"a bump below the margin", {0.20f, 0.21f, 0.25f, 0.22f, 0.23f}, {}},
        {"exactly the margin", {0.20f, 0.20f, 0.25f, 0.20f}, {2}},
        {"a rival within reach", {0.2f, 0.5f, 0.2f, 0.2f, 0.5f, 0.2f}, {}},
        {"a rival just out of reach", {0.2f, 0.5f, 0.2f, 0.2f, 0.2f, 0.5f, 0.2f}, {1, 5}},
        {"a single level", {0.9f}, {}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<bool> hard = ClassicSetMaker::HardLevels(c.factors);
        std::vector<int> got;
        for (std::size_t i = 0; i < hard.size(); ++i)
            if (hard[i]) got.push_back(static_cast<int>(i));
        EXPECT_EQ(got, c.hard) << c.name;
    }
}

TEST(ClassicSetMakerTest, EverySeventhBoardIsPlannedHard) {
    for (int i = 0; i < 30; ++i) {
        const ClassicBoardPlan plan = ClassicSetMaker::Plan(i, 30, 7, 6);
        EXPECT_EQ(plan.hard, i % 7 == 6) << i;
        if (plan.hard) {
            // The board before a hard one is at remainder 5 and so never hard itself, and i - 1
            // can't go below 5. The tolerance leaves room for the ordinary rise between
            // neighbours.
            EXPECT_NEAR(plan.targetFactor - ClassicSetMaker::Plan(i - 1, 30, 7, 6).targetFactor,
                        ClassicSetMaker::kHardLift, 0.05f);
        }
    }
}

// Three of the four cells are filled; the empty one must produce no tile.
TEST(BoardConverterTest, PaletteColoursAndWayBack) {
    LevelData level(2, 2, 1, 9);
    level.Set(0, 0, 0, BlockDirection::Up);
    level.Set(1, 0, 0, BlockDirection::Back);
    level.Set(1, 1, 0, BlockDirection::Left);

    const BoardData white = BoardFile::FromLevelData(level);
    ASSERT_EQ(white.Datas.size(), 3u);
    EXPECT_EQ(white.LevelID, 9);
    EXPECT_EQ(white.Datas[1].Position, Vector3Int(1, 0, 0));
    EXPECT_EQ(white.Datas[1].Direction, 6);
    for (const BoardTile& t : white.Datas) EXPECT_EQ(t.Color, BoardColor{});

    const std::vector<BoardColor> palette = {*BoardFile::ParseHtmlColor("#FF0000"), *BoardFile::ParseHtmlColor("00ff0080")};
    // The leading # is optional, and a fourth pair of digits is the alpha: hex 80 is 128 of 255.
    EXPECT_FLOAT_EQ(palette[1].a, 128.0f / 255.0f);
    Kinet::Random::InitState(5);
    const BoardData coloured = BoardFile::FromLevelData(level, palette);
    // Seeding again with the same value replays the draws, so the second conversion must pick the
    // same colours.
    Kinet::Random::InitState(5);
    EXPECT_EQ(BoardFile::FromLevelData(level, palette), coloured);
    for (const BoardTile& t : coloured.Datas) EXPECT_TRUE(t.Color == palette[0] || t.Color == palette[1]);

    LevelData back = BoardFile::ToLevelData(BoardFile::Parse(BoardFile::Write(coloured), "round trip"));
    // Asked from both sides, so that neither level can hold a block the other lacks.
    EXPECT_TRUE(back.IsSame(level));
    EXPECT_TRUE(level.IsSame(back));

    // Five digits fit no accepted length, and G is no hex digit; both give an empty optional
    // instead of a colour.
    EXPECT_FALSE(BoardFile::ParseHtmlColor("#12345").has_value());
    EXPECT_FALSE(BoardFile::ParseHtmlColor("#GG0000").has_value());
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
