/*
 * Checks what a tap does to a tile: it flies out, slides up to a distant blocker, or shakes
 * together with the tiles it touches. Most tests build a small row of tiles, drain the events, tap
 * through HandleNormalTileClicked and compare the animation, the tile's state and the reported
 * event. HandleTileClicked is used where the screen position matters, as it has to find the tile
 * first. The last test plays random boards next to a separate grid model and demands that both
 * agree on every tap.
 */
#include <gtest/gtest.h>

#include <random>

#include "game/level/level_data.h"
#include "play_test_support.h"

namespace {

using PlayTest::Board;
using D = TileDirection;

class TapRule : public PlayTest::Fixture {};

float ConductDelay(Tile* tile) { return tile->BlockedConductAnimation()->Duration() - 0.1f; }

TEST_F(TapRule, DirectionTablesTurnTheArrowAlongItsMove) {
    for (int d = 1; d <= 6; ++d) {
        auto& board = Build(Board(1, 1, 1, {{0, 0, 0, static_cast<D>(d)}}));
        // With the root unrotated, a tile's world up vector can be compared directly with the move
        // direction of the table.
        board.TileRoot()->SetLocalRotation(glm::quat(1, 0, 0, 0));
        const glm::vec3 up = board.TileAt(0, 0, 0)->transform()->Up();
        const glm::vec3 move = TileController::GetTileMoveDirection(static_cast<D>(d));
        EXPECT_NEAR(glm::distance(up, move), 0.0f, 1e-5f) << d;
    }
    EXPECT_EQ(TileController::GetTileMoveDirection(D::Default), glm::vec3(0.0f));
}

TEST_F(TapRule, CellKeysPackAndUnpack) {
    EXPECT_EQ(TileController::TranslateIndexToPosition(TileController::TranslatePositionToIndex({3, 2, 1})),
              glm::ivec3(3, 2, 1));
    // A z of 256 spills over into y, so (3, 2, 256) reads back as (3, 3, 0). Keys are distinct
    // only while z stays below 256.
    EXPECT_EQ(TileController::TranslateIndexToPosition(TileController::TranslatePositionToIndex({3, 2, 256})),
              glm::ivec3(3, 3, 0));
}

TEST_F(TapRule, BlockedChainShakesWithItsDelaysAndReportsAdjacent) {
    // Row along +x: the tapped tile, three in a row, a gap, then one more.
    auto& board = Build(Board(6, 1, 1,
                              {{0, 0, 0, D::Right}, {1, 0, 0, D::Up}, {2, 0, 0, D::Up}, {3, 0, 0, D::Up}, {5, 0, 0, D::Up}}));
    Tile* tapped = At(0, 0, 0);
    // Drains what was reported so far, so that the comparison below sees the tap's event alone.
    Events();
    board.HandleNormalTileClicked(tapped);
    ASSERT_TRUE(tapped->BlockedConductAnimation());
    EXPECT_NEAR(tapped->BlockedConductAnimation()->Duration(), 0.1f, 1e-5f);  // no delay
    EXPECT_EQ(tapped->CurrentColor(), Tile::c_BlockedColor);
    const float delays[] = {0.01f, 0.10f, 0.15f};
    for (int i = 0; i < 3; ++i) {
        Tile* t = At(i + 1, 0, 0);
        ASSERT_TRUE(t->BlockedConductAnimation()) << i;
        EXPECT_NEAR(ConductDelay(t), delays[i], 1e-5f) << i;
        EXPECT_EQ(t->CurrentColor(), Tile::c_DefaultColor) << i;
    }
    EXPECT_FALSE(At(5, 0, 0)->BlockedConductAnimation());
    // The distance is 0 because the neighbour touches the tapped tile. The chain counts the tapped
    // tile and the three in a row; the gap at x = 4 ends it, so the tile at 5 neither shakes nor
    // counts.
    EXPECT_EQ(Events(), std::vector<std::string>{"tap_blocked scene=coin distance=0 chain_num=4 coordinate=0_0_0"});
    Kinet::Host::RunFor(0.5);
    EXPECT_FALSE(tapped->BlockedConductAnimation());
    EXPECT_EQ(tapped->CurrentColor(), Tile::c_DefaultColor);
    EXPECT_EQ(tapped->transform()->LocalPosition(), tapped->GetInitLocalPosition());
}

// A leg takes 0.125 s per empty cell and is capped at 0.5 s: a gap of 3 gives 0.375 s, while a gap
// of 5 would give 0.625 s and is cut to 0.5 s. The whole slide lasts two such legs.
TEST_F(TapRule, SlidesTakeAQuarterSecondPerTwoCellsUpToHalfASecond) {
    struct Row {
        int gap;
        float leg;
    } rows[] = {{2, 0.25f}, {3, 0.375f}, {4, 0.5f}, {5, 0.5f}, {7, 0.5f}};
    for (const Row& row : rows) {
        // The blocker sits at gap + 1, which leaves exactly gap empty cells after the tapped tile
        // at 0.
        auto& board = Build(Board(row.gap + 2, 1, 1, {{0, 0, 0, D::Right}, {row.gap + 1, 0, 0, D::Up}}));
        Events();
        board.HandleNormalTileClicked(At(0, 0, 0));
        auto slide = At(0, 0, 0)->BlockedMoveAnimation();
        ASSERT_TRUE(slide) << row.gap;
        EXPECT_NEAR(slide->Duration(), 2 * row.leg, 1e-5f) << row.gap;
        EXPECT_EQ(Events(), std::vector<std::string>{"tap_blocked scene=item distance=" + std::to_string(row.gap) +
                                                     " chain_num=1 coordinate=0_0_0"});
    }
}

TEST_F(TapRule, FreeTileFliesOutAlongItsArrowAndIsCountedOnce) {
    auto& board = Build(Board(2, 1, 1, {{0, 0, 0, D::Left}, {1, 0, 0, D::Left}}));
    int clicks = 0, dieOuts = 0;
    board.OnTileClickedEvent.Subscribe([&](Tile*, bool out, int special) {
        ++clicks;
        EXPECT_TRUE(out);
        EXPECT_EQ(special, 0);
    });
    board.OnTileDieOutEvent.Subscribe([&](TileController*, Tile*) { ++dieOuts; });
    Tile* edge = At(0, 0, 0);
    Events();
    board.HandleNormalTileClicked(edge);
    EXPECT_TRUE(edge->IsRealDead());
    EXPECT_EQ(edge->transform()->Parent(), board.DeadTileRoot());
    EXPECT_EQ(Events(), std::vector<std::string>{"tap_out scene=normal out_num=1 coordinate=0_0_0"});
    board.MakeTileDieOut(edge, true, true);  // a second die-out is ignored
    EXPECT_EQ(board.DiedOutTileCount(), 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dieOuts, 1);
    EXPECT_FALSE(board.IsComplete());
    // The tile counts as dead from the tap on, but its object stays active until the flight has
    // ended.
    Kinet::Host::RunFor(1.0);
    EXPECT_FALSE(edge->gameObject()->ActiveSelf());
    EXPECT_FALSE(edge->DieOutAnimation());
    // The second tile was blocked by the first and is free now, so its flight empties the board.
    board.HandleNormalTileClicked(At(1, 0, 0));
    EXPECT_TRUE(board.IsComplete());
}

// The arrows point at each other, so the count must stop after both tiles instead of going round.
// It is 2 from either side.
TEST_F(TapRule, FacingPairShakesWithChainTwo) {
    auto& board = Build(Board(2, 1, 1, {{0, 0, 0, D::Right}, {1, 0, 0, D::Left}}));
    EXPECT_EQ(board.GetBlockedChainCountForBi(At(0, 0, 0)), 2);
    EXPECT_EQ(board.GetBlockedChainCountForBi(At(1, 0, 0)), 2);
    Events();
    board.HandleNormalTileClicked(At(1, 0, 0));
    EXPECT_EQ(Events(), std::vector<std::string>{"tap_blocked scene=coin distance=0 chain_num=2 coordinate=1_0_0"});
}

TEST_F(TapRule, DyingAndCoinTilesBlockAndTheHintSceneWins) {
    auto& board = Build(Board(3, 1, 1, {{0, 0, 0, D::Right}, {2, 0, 0, D::Up}}));
    // A dying tile still holds its cell: the tap sees a blocker one empty cell away and slides
    // instead of flying out.
    At(2, 0, 0)->MakeDying();
    Events();
    board.HandleNormalTileClicked(At(0, 0, 0));
    EXPECT_FALSE(At(0, 0, 0)->IsDead());
    EXPECT_TRUE(At(0, 0, 0)->BlockedMoveAnimation());
    EXPECT_EQ(Events(), std::vector<std::string>{"tap_blocked scene=item distance=1 chain_num=1 coordinate=0_0_0"});

    // Building again replaces the driver's board, so At() now returns tiles of the coin board.
    auto& coins = Build(Board(2, 1, 1, {{0, 0, 0, D::Right}, {1, 0, 0, D::Up}}));
    ASSERT_TRUE(coins.ReplaceTileWithCoin(coins.CoinTileReserve().back(), At(1, 0, 0)));
    Events();
    coins.HandleNormalTileClicked(At(0, 0, 0));
    // The coin tile blocks but is not counted in the chain, which therefore stays at 1 for the
    // tapped tile alone.
    EXPECT_EQ(Events(), std::vector<std::string>{"tap_blocked scene=coin distance=0 chain_num=1 coordinate=0_0_0"});
    Host().hintStage = 1;
    // The multiplication clears the depth of the projected point, leaving a plain pointer position
    // with z = 0.
    coins.HandleTileClicked(coins.CameraController()->WorldToScreenPoint(At(1, 0, 0)->Position()) * glm::vec3(1, 1, 0));
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("coin_cube_click", 0), 0u);
    EXPECT_EQ(events[1], "tap_out scene=hint out_num=1 coordinate=1_0_0");
}

TEST_F(TapRule, TapOnNothingOrADyingTileIsNotCounted) {
    auto& board = Build(Board(1, 1, 1, {{0, 0, 0, D::Up}}));
    int clicks = 0;
    board.OnTileClickedEvent.Subscribe([&](Tile*, bool, int) { ++clicks; });
    board.HandleTileClicked({5.0f, 5.0f, 0.0f});
    // The second tap does hit a tile on screen, but one already dying, so it must raise no click
    // and report nothing either.
    At(0, 0, 0)->MakeDying();
    board.HandleTileClicked(board.CameraController()->WorldToScreenPoint(At(0, 0, 0)->Position()) * glm::vec3(1, 1, 0));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(Events().empty());
}

TEST_F(TapRule, SlidingTileCompletesItsSlideAndFliesOutOnceItsLineIsClear) {
    auto& board = Build(Board(4, 1, 1, {{0, 0, 0, D::Right}, {3, 0, 0, D::Up}}));
    Tile* tile = At(0, 0, 0);
    board.HandleNormalTileClicked(tile);
    // Five frames are 0.05 s, well inside the 0.5 s slide over two empty cells, so the tile is
    // caught in mid-slide.
    Kinet::Host::RunFrames(5);
    tile->GotClickedForBlockConduct(0.0f, true, D::Right);  // ignored while sliding
    EXPECT_FALSE(tile->BlockedConductAnimation());
    // Takes the blocker away without a tap. The next tap on the sliding tile must then end the
    // slide, restore its colour and let it fly out.
    board.MakeTileDieOut(At(3, 0, 0), false, false);
    board.HandleNormalTileClicked(tile);
    EXPECT_TRUE(tile->IsRealDead());
    EXPECT_FALSE(tile->BlockedMoveAnimation());
    EXPECT_EQ(tile->CurrentColor(), Tile::c_DefaultColor);
}

// A random board from the generators' grid: every tap's class and distance are the analysis'
// prediction, and tapping only free tiles clears a board exactly when it is solvable.
TEST_F(TapRule, RandomBoardsAgreeWithTheBlockGridAnalysis) {
    using ZorrinDemo::Algorithm::BlockDirection;
    using ZorrinDemo::Algorithm::LevelData;
    // A fixed seed, and plain remainders instead of library distributions, give the same boards on
    // each run and platform.
    std::mt19937 rng(20251226);
    int solvable = 0, unsolvable = 0;
    for (int round = 0; round < 40; ++round) {
        const int X = 1 + static_cast<int>(rng() % 6), Y = 1 + static_cast<int>(rng() % 6), Z = 1 + static_cast<int>(rng() % 6);
        LevelData grid(X, Y, Z, round);
        std::vector<PlayTest::Cell> cells;
        for (int x = 0; x < X; ++x)
            for (int y = 0; y < Y; ++y)
                for (int z = 0; z < Z; ++z)
                    if (rng() % 3 != 0) {
                        const int d = 1 + static_cast<int>(rng() % 6);
                        grid.Set(x, y, z, static_cast<BlockDirection>(d));
                        cells.push_back({x, y, z, static_cast<D>(d)});
                    }
        // Solvability is worked out on a copy, because grid must keep its blocks: it is the model
        // that follows the board tap by tap below.
        const bool expectSolvable = grid.Copy().IsSolveable();
        auto& board = Build(Board(X, Y, Z, cells, 100 + round));
        std::vector<Tile*> live;
        for (const auto& c : cells) live.push_back(At(c.x, c.y, c.z));
        // The cap ends the loop on unsolvable boards, whose live list never becomes empty.
        for (int tap = 0; tap < 4000 && !live.empty(); ++tap) {
            Tile* tile = live[rng() % live.size()];
            const ZorrinDemo::Algorithm::Vector3Int c{tile->XWidthIndex, tile->YHeightIndex, tile->ZLengthIndex};
            const glm::vec3 m = TileController::GetTileMoveDirection(tile->Direction);
            // The prediction is taken before the tap, since the tap may remove the tile from the
            // board.
            const auto blocking = grid.GetBlockingBlocks(c, {int(m.x), int(m.y), int(m.z)});
            const bool adjacent = board.CheckIfForwardAdjacentTileExists(tile);
            int distance = 0;
            board.GetNonEmptyForwardTiles(tile, distance);
            if (!blocking.empty()) {
                const auto f = blocking.front();
                // The blocker lies on the tile's own axis, so two of the three differences are 0.
                // From x = 1 to x = 4 the sum is 3, which leaves 2 empty cells between them.
                const int gap = std::abs(f.x - c.x) + std::abs(f.y - c.y) + std::abs(f.z - c.z) - 1;
                EXPECT_EQ(adjacent, gap == 0);
                if (gap > 0) {
                    EXPECT_EQ(distance, gap);
                }
            }
            board.HandleNormalTileClicked(tile);
            ASSERT_EQ(tile->IsDead(), blocking.empty());
            if (tile->IsDead()) {
                // The model must lose the tile together with the board, or later predictions would
                // still see it as a blocker.
                grid.Set(c, BlockDirection::None);
                std::erase(live, tile);
            }
        }
        // Now only free taps: they clear the rest exactly when the board was solvable.
        for (bool progressed = true; progressed;) {
            // The loop ends after a full pass that finds no free tile, so unsolvable boards stop
            // too. Removing a tile can only open lines, never close them, so the random taps
            // before this did not change whether the board can be cleared.
            progressed = false;
            // Iterates over a copy, because erasing from live would invalidate the loop's
            // iterators.
            for (Tile* tile : std::vector<Tile*>(live)) {
                if (board.CheckIfTileIsBlocked(tile)) continue;
                board.HandleNormalTileClicked(tile);
                std::erase(live, tile);
                progressed = true;
            }
        }
        EXPECT_EQ(board.IsComplete(), expectSolvable) << "round " << round;
        (expectSolvable ? solvable : unsolvable)++;
        // No frames run in this test, so the rounds' animations are still pending and are dropped
        // before the next board is built.
        Kinet::Tweens::KillAll();
    }
    // Both kinds of board must have come up, or the comparison of completeness would have tested
    // only one answer.
    EXPECT_GT(solvable, 0);
    EXPECT_GT(unsolvable, 0);
}

}  // namespace
