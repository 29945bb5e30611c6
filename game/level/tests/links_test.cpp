#include <gtest/gtest.h>

#include "game/level/level_data.h"
#include "kinet/console.h"

namespace ZorrinDemo::Algorithm {
namespace {

using D = BlockDirection;
using Cells = std::vector<Vector3Int>;

struct Placed {
    Vector3Int cell;
    D direction;
};

LevelData Build(Vector3Int size, std::initializer_list<Placed> blocks, int id = 1) {
    LevelData level(size, id);
    for (const Placed& b : blocks) level.Set(b.cell, b.direction);
    return level;
}

TEST(LinksTest, EdgeCases) {
    struct Case {
        const char* name;
        Vector3Int size;
        std::vector<Placed> blocks;
        Vector3Int query;
        D direction;  // None: the block's own direction
        Cells link;
        bool solvable;
    };
    const Case cases[] = {
        {"face-out block", {3, 1, 1}, {{{2, 0, 0}, D::Right}, {{0, 0, 0}, D::Left}}, {2, 0, 0}, D::None, {}, true},
        {"facing pair", {3, 1, 1}, {{{0, 0, 0}, D::Right}, {{2, 0, 0}, D::Left}}, {0, 0, 0}, D::None,
         {{2, 0, 0}, {0, 0, 0}}, false},
        {"single blocker with a clear line", {3, 1, 1}, {{{0, 0, 0}, D::Right}, {{2, 0, 0}, D::Up}}, {0, 0, 0},
         D::None, {{2, 0, 0}}, true},
        // Asked Right, the block is walked Right also when the chain comes back to it, so the block
        // above it (on its own Up line) is never reached.
        {"override direction", {3, 3, 1},
         {{{0, 1, 0}, D::Up}, {{2, 1, 0}, D::Left}, {{0, 2, 0}, D::Up}}, {0, 1, 0}, D::Right,
         {{2, 1, 0}, {0, 1, 0}}, false},
        {"own direction of the same block", {3, 3, 1},
         {{{0, 1, 0}, D::Up}, {{2, 1, 0}, D::Left}, {{0, 2, 0}, D::Up}}, {0, 1, 0}, D::None, {{0, 2, 0}}, true},
        // Blocks more than 99 cells away still count: the walk goes to the edge.
        {"long line", {150, 1, 1}, {{{0, 0, 0}, D::Right}, {{120, 0, 0}, D::Forward}}, {0, 0, 0}, D::None,
         {{120, 0, 0}}, true},
        {"empty cell asked in a direction", {3, 1, 1}, {{{2, 0, 0}, D::Left}}, {0, 0, 0}, D::Right, {{2, 0, 0}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelData level(c.size, 1);
        for (const Placed& b : c.blocks) level.Set(b.cell, b.direction);
        Kinet::ConsoleCapture capture;
        if (c.direction == D::None) {
            EXPECT_EQ(level.GetLink(c.query), c.link);
            EXPECT_EQ(level.GetSolveStatus(c.query), c.solvable);
        } else {
            EXPECT_EQ(level.GetLink(c.query, c.direction), c.link);
            EXPECT_EQ(level.GetSolveStatus(c.query, c.direction), c.solvable);
        }
        EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 0u);
    }
}

TEST(LinksTest, FacingPairIsNotSolveable) {
    LevelData level = Build({3, 1, 1}, {{{0, 0, 0}, D::Right}, {{2, 0, 0}, D::Left}}, 3);
    EXPECT_EQ(level.GetLink({2, 0, 0}), (Cells{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_FALSE(level.GetSolveStatus({2, 0, 0}));
    EXPECT_FALSE(level.IsSolveable());
    EXPECT_EQ(level.LogBasic(), "关卡 3 总块数 2 可解性 False 总链接 4 最大链接 2 ");
}

TEST(LinksTest, EmptyCellHasNoOwnDirection) {
    LevelData level(2, 1, 1, 1);
    EXPECT_THROW(level.GetLink({0, 0, 0}), std::out_of_range);
    EXPECT_THROW(level.GetSolveStatus({0, 0, 0}), std::out_of_range);
    EXPECT_THROW(level.GetLink({5, 0, 0}, D::Up), std::out_of_range);
    EXPECT_THROW(level.GetLink({0, 0, 0}, D::None), std::out_of_range);
}

TEST(LinksTest, RePointingRecomputesOnlyLinksThroughTheBlock) {
    // Row y = 0: P -> Q -> out. Row y = 1: R -> S -> out (S leaves upwards).
    const Vector3Int P{0, 0, 0}, Q{2, 0, 0}, R{0, 1, 0}, S{3, 1, 0};
    LevelData level = Build({5, 2, 1}, {{P, D::Right}, {Q, D::Right}, {R, D::Right}, {S, D::Up}});
    ASSERT_TRUE(level.IsSolveable());
    const auto before = level.linkComputations();
    EXPECT_EQ(before, 4);

    // Asking again computes nothing.
    (void)level.GetLinkAll();
    EXPECT_EQ(level.linkComputations(), before);

    // Q now points back at P: P's link (which holds Q) and Q's new direction are computed; R and S are reused.
    level.Set(Q, D::Left);
    EXPECT_FALSE(level.GetSolveStatus(P));
    EXPECT_EQ(level.GetLink(P), (Cells{Q, P}));
    EXPECT_EQ(level.linkComputations(), before + 2);
    EXPECT_TRUE(level.GetSolveStatus(R));
    EXPECT_EQ(level.GetLink(R), Cells{S});
    EXPECT_EQ(level.linkComputations(), before + 2);
    // Q's old entry does not hold Q and stays; its new one follows it.
    EXPECT_EQ(level.CachedLinkDirections(Q), (std::vector<D>{D::Right, D::Left}));
    EXPECT_FALSE(level.modifiedStatus(Q));
    EXPECT_FALSE(level.IsSolveable());

    // Back to Right: the cached Right entry of Q is valid again; only links holding Q go.
    level.Set(Q, D::Right);
    EXPECT_TRUE(level.IsSolveable());
    EXPECT_EQ(level.CachedLinkDirections(P), std::vector<D>{D::Right});
    EXPECT_EQ(level.linkComputations(), before + 3);
}

TEST(LinksTest, SolveableDirections) {
    // A block in the middle of a 3x3x3 box whose neighbours all leave the box.
    LevelData level(3, 3, 3, 1);
    level.Set(1, 1, 1, D::Up);
    level.Set(1, 2, 1, D::Up);
    level.Set(1, 0, 1, D::Up);  // in its Down line, points back up at it
    level.Set(2, 1, 1, D::Right);
    level.Set(2, 1, 2, D::Left);  // not on any line of the middle block

    EXPECT_TRUE(level.GetSolveableDirections({1, 1, 1}, {}).empty());
    const auto all = level.GetSolveableDirections({1, 1, 1});
    std::vector<std::pair<D, std::size_t>> got;
    for (const auto& [d, link] : all) got.emplace_back(d, link.size());
    // Down is blocked by a block that points back: not solvable.
    EXPECT_EQ(got, (std::vector<std::pair<D, std::size_t>>{
                       {D::Up, 1}, {D::Left, 0}, {D::Right, 1}, {D::Forward, 0}, {D::Back, 0}}));
    std::vector<D> ascending;
    for (const auto& entry : level.GetSolveableDirectionsAscending({1, 1, 1})) ascending.push_back(entry.first);
    EXPECT_EQ(ascending, (std::vector<D>{D::Left, D::Forward, D::Back, D::Up, D::Right}));
}

TEST(LinksTest, LinkMapsAndStatistics) {
    // Four blocks in a row all pointing Right: link lengths 3, 2, 1, 0 in block order.
    LevelData level(4, 1, 1, 1);
    for (int x = 0; x < 4; ++x) level.Set(x, 0, 0, D::Right);
    auto lengths = [](const LinkMap& map) {
        std::vector<std::size_t> out;
        for (const auto& entry : map) out.push_back(entry.second.size());
        return out;
    };
    EXPECT_EQ(lengths(level.GetLinkAll()), (std::vector<std::size_t>{3, 2, 1, 0}));
    EXPECT_EQ(lengths(level.GetLinkAllAscending()), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(level.GetLinkAllDescending().At(0).first, Vector3Int(0, 0, 0));
    EXPECT_EQ(level.GetTotalLink(), 6);
    EXPECT_EQ(level.GetMaxLinkCount(), 3);

    struct Percentile {
        float p;
        int expected;
    };
    const Percentile table[] = {
        {0.0f, 0},    // shortest
        {0.375f, 2},  // 1.5 goes to 2
        {0.5f, 2},    // position 2
        {0.625f, 2},  // 2.5 goes to 2
        {0.875f, 3},  // 3.5 goes to 4, clamped to 3
        {1.0f, 3},    // 4 clamped to 3
        {-0.5f, 0},   // below the range: the shortest
    };
    for (const Percentile& row : table) EXPECT_EQ(level.GetLinkCountPercentile(row.p), row.expected) << row.p;

    LevelData empty(2, 2, 2, 1);
    EXPECT_EQ(empty.GetLinkCountPercentile(0.5f), 0);
    EXPECT_EQ(empty.GetMaxLinkCount(), 0);
    EXPECT_EQ(empty.GetTotalLink(), 0);
    EXPECT_TRUE(empty.IsSolveable());
}

TEST(LinksTest, StableOrderOfEqualLengths) {
    LevelData level(3, 3, 1, 1);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) level.Set(x, y, 0, D::Forward);  // every link empty
    const auto ascending = level.GetLinkAllAscending();
    const auto descending = level.GetLinkAllDescending();
    const auto blocks = level.GetBlocksAll();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(ascending.At(i).first, blocks[i]);
        EXPECT_EQ(descending.At(i).first, blocks[i]);
    }
}

TEST(LinksTest, SummaryTexts) {
    LevelData level = Build({3, 1, 1}, {{{0, 0, 0}, D::Right}, {{2, 0, 0}, D::Up}}, 9);
    Kinet::ConsoleCapture capture;
    level.LogAllLink();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "全部 2 个块，总连接 1，详细列表：\n(0, 0, 0) 1个\n(2, 0, 0) 0个\n");
    EXPECT_EQ(level.LogBasic(), "关卡 9 总块数 2 可解性 True 总链接 1 最大链接 1 ");
}

TEST(LinksTest, DiagnosticLinesWhenSwitchedOn) {
    LevelData level = Build({3, 1, 1}, {{{0, 0, 0}, D::Right}, {{2, 0, 0}, D::Up}});
    level.logChange = true;
    Kinet::ConsoleCapture capture;
    EXPECT_TRUE(level.GetSolveStatus({0, 0, 0}));
    EXPECT_TRUE(capture.Contains("更新依赖：(0, 0, 0) 有 <color=yellow>1</color> 个依赖块：\n(2, 0, 0)\n"));
    EXPECT_TRUE(capture.Contains("更新可解状态：(0, 0, 0) 可解性为 <color=yellow>True</color>，依赖块可解性：\n(2, 0, 0) 为 True\n"));
    capture.Clear();
    level.Set(2, 0, 0, D::Left);
    EXPECT_FALSE(level.GetSolveStatus({0, 0, 0}));
    EXPECT_TRUE(capture.Contains("(2, 0, 0) 数值有变动，清除关联的状态数据：\n(0, 0, 0) Right\n"));
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
