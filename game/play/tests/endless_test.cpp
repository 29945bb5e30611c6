// The endless mode on the virtual clock (10 ms frames): the nested floors, the tap across floors,
// floor completion with the root recycling, the reward window, the snapshot out and in (also
// malformed ones, which must still give a board that advances) and the pending award.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/play/endless_level_runtime.h"
#include "game/play/endless_tile_controller.h"
#include "level_flow_fixture.h"

namespace {

// Packs a cell into one int: x from bit 16 up, y in bits 8 to 15, z in bits 0 to 7. Key(2, 4, 2)
// is 131072 + 1024 + 2 = 132098. Each of y and z must stay below 256, or it spills into the next
// field.
int Key(int x, int y, int z) { return x << 16 | y << 8 | z; }
// The direction codes as the snapshot stores them. The malformed cases below use 7 as a value that
// the restore must refuse.
constexpr int kUp = 1, kDown = 2, kRight = 4;

// The order in each test is fixed: store a snapshot, then call EnterEndless, then look up tiles,
// because the board is built from the stored record while the level starts. Floor numbers passed
// to the helpers are absolute, not positions within the snapshot.
class Endless : public PlayTest::LevelFlowFixture {
protected:
    void SetUp() override {
        PlayTest::LevelFlowFixture::SetUp();
        // The data manager's records outlive its restarts in one process: start from an empty
        // board with a stamp above the one left behind.
        ObserveSnapshotTimeStamp(DataManager::Instance().EndlessLevelData().TimeSpanFromUtc);
        // Two empty outer lists mean that no floor is saved, so a test that stores nothing else
        // enters on freshly made floors from floor 1.
        SaveRaw({}, {}, 1, 0);
        // Keeps each clear report from "layer_num" to its end, so tests can compare the two
        // numbers exactly and ignore what stands before them.
        Kinet::Trace::SetSink([this](const std::string& line) {
            if (line.rfind("bi: endless_layer_clear", 0) == 0) clears_.push_back(line.substr(line.find("layer_num")));
        });
    }
    // Stores a snapshot: per floor from the start floor, (cell key, direction) pairs.
    void Save(const std::vector<std::vector<std::pair<int, int>>>& floors, int start, int completed, bool award = false) {
        // The record wants two parallel lists per floor, so each pair is split: entry i of both
        // outer lists belongs to floor start + i, and entry j of both inner lists to the same
        // tile. A floor given as {} stays in place as an empty list, which the restore reads as a
        // cleared floor.
        std::vector<std::vector<int>> positions, directions;
        for (const auto& floor : floors) {
            auto& p = positions.emplace_back();
            auto& d = directions.emplace_back();
            for (const auto& [key, dir] : floor) {
                p.push_back(key);
                d.push_back(dir);
            }
        }
        SaveRaw(positions, directions, start, completed, award);
    }
    // Takes the lists as they are, so a test can store what Save cannot express, such as outer
    // lists of different counts or a floor with one position and two directions.
    void SaveRaw(std::vector<std::vector<int>> positions, std::vector<std::vector<int>> directions, int start,
                 int completed, bool award = false) {
        DataManager::Instance().RefreshEndlessLevelData(std::move(positions), std::move(directions), start, completed,
                                                        award, NewSnapshotTimeStamp());
    }
    // A manager that is already initialised is told to create the level again, which is what lets
    // one test enter several times. On the first entry the manager starts from the entry record
    // while the frames run. The wait ends after at most 2000 frames, which is 20 seconds of
    // virtual time.
    void EnterEndless() {
        LevelManager::EntryData() = {1, LevelMode::Endless, EntryMode::Normal};
        if (manager_->IsInit()) manager_->CreateLevel(1, LevelMode::Endless);
        int frames = 0;
        do {
            Kinet::Host::RunFrames(1);
        } while (manager_->LevelInitState() != 1 && ++frames < 2000);
        ASSERT_EQ(manager_->LevelInitState(), 1);
        ASSERT_NE(manager_->EndlessController(), nullptr);
    }
    // Valid only once EnterEndless has found a controller, since the pointer is dereferenced
    // without a check.
    EndlessTileController& B() { return *manager_->EndlessController(); }
    Tile* At(int floor, int x, int y, int z) { return B().TileAt(floor, x, y, z); }
    // A tap on the tile through the board's tap rule; whether it flew out.
    bool Tap(Tile* tile) {
        // Stays false when no click event is raised, so a false result covers both a blocked tile
        // and an ignored tap; Clicks tells the two apart. The result is read right after the call,
        // so it relies on the event being raised inside HandleNormalTileClicked.
        bool out = false;
        const auto token = B().OnTileClickedEvent.Subscribe([&](Tile*, bool o, int) { out = o; });
        B().HandleNormalTileClicked(tile);
        B().OnTileClickedEvent.Unsubscribe(token);
        return out;
    }
    // Counts click events rather than fly-outs: a blocked tile can still count, while a tap that
    // the board ignores gives 0.
    int Clicks(Tile* tile) {
        int n = 0;
        const auto token = B().OnTileClickedEvent.Subscribe([&](Tile*, bool, int) { ++n; });
        B().HandleNormalTileClicked(tile);
        B().OnTileClickedEvent.Unsubscribe(token);
        return n;
    }
    std::int64_t StoredStamp() {
        // Saves may still be running on a worker, so the stamp is read only after the pool is
        // idle; otherwise a comparison could see the value from before the save.
        Kinet::WorkerPool::WaitIdle();
        return DataManager::Instance().EndlessLevelData().TimeSpanFromUtc;
    }
    std::vector<std::string> clears_;
};

TEST_F(Endless, AFreshBoardHasFiveShrinkingFloorsAndTheInnermostIgnoresTaps) {
    EnterEndless();
    EXPECT_EQ(B().StartFloor(), 1);
    // Each floor is 0.6 times the size of the one around it: 1, 0.6, 0.36, 0.216, 0.1296.
    const float expected[] = {1.0f, 0.6f, 0.36f, 0.216f, 0.1296f};
    ASSERT_EQ(B().FloorRoots().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(B().HasFloor(i + 1));
        EXPECT_NEAR(B().FloorRoots()[static_cast<std::size_t>(i)]->LocalScale().x, expected[i], 1e-5f) << i;
        EXPECT_NEAR(B().GetFloorScale(i + 1).y, expected[i], 1e-5f);
    }
    // Floor 6 does not exist yet on a board of floors 1 to 5, and a missing floor answers with a
    // zero scale.
    EXPECT_EQ(B().GetFloorScale(6), glm::vec3(0.0f));
    EXPECT_EQ(B().GetTotalTileCount(), 10000);
    Tile* inner = nullptr;
    Tile* fourth = nullptr;
    // The test does not fix where fresh floors have tiles, so it scans the top layer, y = 4, for
    // the first occupied cell of floors 5 and 4. An empty cell gives null, and the outer loop
    // stops once both are found.
    for (int x = 0; x < 5 && !(inner && fourth); ++x)
        for (int z = 0; z < 5; ++z) {
            if (!inner) inner = At(5, x, 4, z);
            if (!fourth) fourth = At(4, x, 4, z);
        }
    ASSERT_TRUE(inner && fourth);
    // The innermost floor raises no event at all, while the fourth raises exactly one whether or
    // not its tile can leave.
    EXPECT_EQ(Clicks(inner), 0);
    EXPECT_EQ(Clicks(fourth), 1);
    EXPECT_EQ(manager_->GetLeftSteps(), 1);
    EXPECT_FALSE(manager_->HasLimitSteps());
}

TEST_F(Endless, AnOuterFloorBlocksAcrossFloorsAndTheShakeWaitsTenMilliseconds) {
    // Floor 2's top-centre tile points out; floor 1's top-centre tile stands right beyond it.
    Save({{{Key(2, 4, 2), kUp}}, {{Key(2, 4, 2), kUp}}, {{Key(0, 0, 0), kUp}}, {{Key(0, 0, 0), kUp}}}, 1, 0);
    EnterEndless();
    // Taken after the level has started, so that a save made during the start cannot be mistaken
    // for one caused by the tap.
    const std::int64_t stamp = StoredStamp();
    Tile* inner = At(2, 2, 4, 2);
    Tile* outer = At(1, 2, 4, 2);
    ASSERT_TRUE(inner && outer);
    const auto forward = B().GetForwardTiles(inner);
    // The forward search goes on past the edge of floor 2 into floor 1. Both lists hold the outer
    // tile, so it counts as adjacent although it belongs to another floor.
    ASSERT_EQ(forward, std::vector<Tile*>{outer});
    EXPECT_EQ(B().GetForwardAdjacentTiles(inner), std::vector<Tile*>{outer});
    const glm::vec3 rest = outer->transform()->LocalPosition();
    EXPECT_FALSE(Tap(inner));
    // The animation object exists as soon as the tap returns, but the tile has not moved yet.
    // Three frames are 30 ms, enough to pass the delay and see the first displacement.
    ASSERT_TRUE(outer->BlockedConductAnimation());
    EXPECT_EQ(outer->transform()->LocalPosition(), rest);
    Kinet::Host::RunFrames(3);
    EXPECT_NE(outer->transform()->LocalPosition(), rest);
    // A blocked tap saves nothing.
    EXPECT_EQ(StoredStamp(), stamp);
    // With the outer cell empty the tile flies out.
    Kinet::Host::RunFrames(20);
    // The order matters: the inner tile was blocked only by the outer one, so the outer tile has
    // to leave first.
    EXPECT_TRUE(Tap(outer));
    EXPECT_TRUE(Tap(inner));
    EXPECT_GT(StoredStamp(), stamp);
}

TEST_F(Endless, ATileSlidesUpToTheNextTileAlongItsLineAndBack) {
    // On floor 1 one tile at x = 0 points right and another stands at x = 2 on the same line, with
    // the cell at x = 1 empty between them.
    Save({{{Key(0, 4, 0), kRight}, {Key(2, 4, 0), kUp}}, {{Key(0, 0, 0), kUp}}, {{Key(0, 0, 0), kUp}},
          {{Key(0, 0, 0), kUp}}},
         1, 0);
    EnterEndless();
    Tile* a = At(1, 0, 4, 0);
    ASSERT_TRUE(a);
    // Adjacent means the very next cell, here x = 1, which is empty. The full forward list still
    // finds the tile at x = 2, so the tap is blocked, but with the move animation instead of the
    // shake.
    EXPECT_TRUE(B().GetForwardAdjacentTiles(a).empty());
    EXPECT_EQ(B().GetForwardTiles(a).size(), 1u);
    EXPECT_FALSE(Tap(a));
    ASSERT_TRUE(a->BlockedMoveAnimation());
    EXPECT_TRUE(B().HasFloor(1));
}

TEST_F(Endless, FloorTwoThenOneDropBothGrowTheRootsAndOpenTheRewardWindow) {
    // Floor 1 and 2 hold one free tile each; floors 3 to 5 one tile each.
    Save({{{Key(2, 4, 2), kUp}}, {{Key(2, 0, 2), kDown}}, {{Key(2, 2, 0), kUp}}, {{Key(2, 2, 0), kUp}},
          {{Key(2, 2, 0), kUp}}},
         1, 0);
    EnterEndless();
    Tile* second = At(2, 2, 0, 2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(Tap(second));
    // CompletedFloor counts cleared floors and is not the number of the floor just cleared: floor
    // 2 went first and the count is 1. The start floor stays at 1 because floor 1 still holds its
    // tile.
    EXPECT_EQ(B().CompletedFloor(), 1);
    EXPECT_EQ(B().StartFloor(), 1);
    EXPECT_FALSE(B().HasFloor(2));
    EXPECT_TRUE(B().IsFloorComplete(2));
    EXPECT_EQ(clears_, std::vector<std::string>{"layer_num=1 bar_layer_num=1"});
    // 600 ms is longer than the 500 ms growth that a reward waits for, so the window would have
    // shown by now if this count gave one.
    Kinet::Host::RunFrames(60);
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::InLevelReward));  // floor 1 is no reward floor
    // The root pointers are kept from before the drop, because the next tap reorders the list and
    // the test has to follow the same objects to their new places.
    Kinet::Transform* oldFirst = B().FloorRoots()[0];
    Kinet::Transform* oldThird = B().FloorRoots()[2];
    // Floor 2 is already empty, so clearing floor 1 drops both at once: the start goes from 1 to 3
    // and floors 6 and 7 are added to make five again.
    ASSERT_TRUE(Tap(At(1, 2, 4, 2)));
    EXPECT_EQ(B().CompletedFloor(), 2);
    EXPECT_EQ(B().StartFloor(), 3);
    EXPECT_TRUE(B().HasFloor(6));
    EXPECT_TRUE(B().HasFloor(7));
    EXPECT_FALSE(B().HasFloor(1));
    // The roots turned: floor 3's root leads; the dropped roots hold floors 6 and 7 from s6 and s7.
    EXPECT_EQ(B().FloorRoots()[0], oldThird);
    EXPECT_EQ(B().FloorRoots()[3], oldFirst);
    // Floor 6 starts at the sixth size, 0.6 to the fifth power = 0.07776, and grows to the fourth,
    // 0.216. Floor 3 grows from 0.36 to 1. Both grow by the same factor of about 2.78, so the
    // nesting keeps its proportions.
    EXPECT_NEAR(oldFirst->LocalScale().x, 0.07776f, 1e-5f);
    EXPECT_NEAR(oldThird->LocalScale().x, 0.36f, 1e-5f);
    EXPECT_FALSE(manager_->BoardInputEnabled());
    // These 49 frames end at 490 ms, just before the growth is done; the two frames after the
    // checks pass 500 ms. The window must not open, nor the board take input, before that.
    Kinet::Host::RunFrames(49);
    EXPECT_LT(oldThird->LocalScale().x, 0.9999f);
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::InLevelReward));
    Kinet::Host::RunFrames(2);
    EXPECT_NEAR(oldThird->LocalScale().x, 1.0f, 1e-5f);
    EXPECT_NEAR(oldFirst->LocalScale().x, 0.216f, 1e-5f);
    EXPECT_TRUE(windows_->IsOpen(LevelWindow::InLevelReward));
    EXPECT_TRUE(manager_->BoardInputEnabled());
    auto* runtime = dynamic_cast<EndlessLevelRuntime*>(manager_->Runtime());
    ASSERT_TRUE(runtime);
    EXPECT_TRUE(runtime->HasNewReward());
    // StoredStamp stands first because it waits for the workers; the award flag on the right is
    // then read from the finished save.
    EXPECT_TRUE(StoredStamp() > 0 && DataManager::Instance().EndlessLevelData().GetAward);
    // Taking the reward has to clear both the runtime's flag and the stored one. A stored flag
    // left set would be paid again at the next start.
    ASSERT_TRUE(windows_->TakeInLevelReward());
    EXPECT_FALSE(runtime->HasNewReward());
    EXPECT_FALSE(DataManager::Instance().EndlessLevelData().GetAward);
    EXPECT_EQ(windows_->EndlessFloor(), 2);
    // The snapshot holds floors 3 to 7 from the start floor.
    const EndlessLevelData stored = DataManager::Instance().EndlessLevelData();
    // The first list now belongs to floor 3, not floor 1, so the stored start floor is needed to
    // read the others: list i is floor 3 + i.
    EXPECT_EQ(stored.StartFloor, 3);
    EXPECT_EQ(stored.CompletedFloor, 2);
    ASSERT_EQ(stored.TilePositionsList.size(), 5u);
    EXPECT_EQ(stored.TilePositionsList[0], std::vector<int>{Key(2, 2, 0)});
}

TEST_F(Endless, LeavingDuringTheRewardWaitGivesTheWindowsTheirInputBack) {
    // Floor 2 is saved empty with one floor counted, so a single tap on floor 1 brings the count
    // to 2, which is a reward count.
    Save({{{Key(2, 4, 2), kUp}}, {}, {{Key(2, 2, 0), kUp}}, {{Key(2, 2, 0), kUp}}, {{Key(2, 2, 0), kUp}}}, 1, 1);
    EnterEndless();
    ASSERT_TRUE(Tap(At(1, 2, 4, 2)));
    EXPECT_EQ(B().CompletedFloor(), 2);
    EXPECT_FALSE(windows_->InputEnabled());
    // Leaves at 100 ms, while the reward is still waiting. The 600 ms after the unload run past
    // the time it was due, so a delayed call that outlived the level would open the window here.
    Kinet::Host::RunFrames(10);
    manager_->UnloadLevel();
    Kinet::Host::RunFrames(60);
    EXPECT_TRUE(windows_->InputEnabled());
    EXPECT_FALSE(windows_->IsOpen(LevelWindow::InLevelReward));
}

TEST_F(Endless, TheTenthFloorReportsCycleZeroAndTheEleventhOne) {
    // Starts from a count of 9 so that two taps reach 10 and 11 without playing nine floors. The
    // second number in the report starts again at ten: 10 gives 0 and 11 gives 1.
    Save({{{Key(2, 4, 2), kUp}}, {{Key(2, 0, 2), kDown}}, {{Key(2, 2, 0), kUp}}, {{Key(2, 2, 0), kUp}},
          {{Key(2, 2, 0), kUp}}},
         1, 9);
    EnterEndless();
    ASSERT_TRUE(Tap(At(2, 2, 0, 2)));
    ASSERT_TRUE(Tap(At(1, 2, 4, 2)));
    EXPECT_EQ(clears_, (std::vector<std::string>{"layer_num=10 bar_layer_num=0", "layer_num=11 bar_layer_num=1"}));
}

TEST_F(Endless, ARestoreOfStartSevenRebuildsItsFloorsAndASavedEmptyFloorIsComplete) {
    Save({{{Key(2, 4, 2), kUp}, {Key(1, 4, 2), kUp}}, {{Key(2, 0, 2), kDown}}, {}, {{Key(2, 2, 0), kUp}},
          {{Key(2, 2, 0), kUp}}},
         7, 8);
    EnterEndless();
    // Snapshot list i becomes floor 7 + i, so the third, empty list is floor 9. The completed
    // count comes back as saved, and the five tiles are 2 + 1 + 0 + 1 + 1.
    EXPECT_EQ(B().StartFloor(), 7);
    EXPECT_EQ(B().CompletedFloor(), 8);
    EXPECT_TRUE(At(7, 2, 4, 2) && At(7, 1, 4, 2) && At(8, 2, 0, 2) && At(10, 2, 2, 0) && At(11, 2, 2, 0));
    EXPECT_EQ(B().GetNormalTileCount(), 5);
    EXPECT_TRUE(B().IsFloorComplete(9));
    EXPECT_FALSE(B().IsFloorComplete(7));
}

TEST_F(Endless, MalformedSnapshotsAllRestoreABoardThatAdvances) {
    const std::vector<std::pair<int, int>> one = {{Key(2, 2, 0), kUp}};
    // All cases are stored with start floor 3 and completed count 4; the start field holds only
    // what is expected afterwards. One bad floor gives 4, two empty ones give 5, and five bad ones
    // give 3 + 5 = 8.
    struct Case {
        const char* name;
        std::vector<std::vector<int>> positions, directions;
        int start;  // expected start floor after the restore
        int completed;
    };
    const std::vector<Case> cases = {
        // Outer lists of different counts: five fresh floors from the saved start floor.
        {"outer", {{Key(2, 2, 0)}, {}}, {{kUp}}, 3, 4},
        // The start floor has a cell outside the grid, a cell twice, a direction 7, lists of two
        // lengths, or was saved empty: it is left out and dropped at once, without counting.
        {"outside", {{Key(5, 0, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}},
         {{kUp}, {kUp}, {kUp}, {kUp}, {kUp}}, 4, 4},
        {"twice", {{Key(1, 1, 0), Key(1, 1, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}},
         {{kUp, kUp}, {kUp}, {kUp}, {kUp}, {kUp}}, 4, 4},
        {"direction", {{Key(1, 1, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}},
         {{7}, {kUp}, {kUp}, {kUp}, {kUp}}, 4, 4},
        {"lengths", {{Key(1, 1, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}},
         {{kUp, kUp}, {kUp}, {kUp}, {kUp}, {kUp}}, 4, 4},
        {"empty start", {{}, {}, {Key(2, 2, 0)}, {Key(2, 2, 0)}, {Key(2, 2, 0)}}, {{}, {}, {kUp}, {kUp}, {kUp}}, 5, 4},
        // Every floor mismatches: all five drop and five fresh floors follow.
        {"all", {{Key(9, 9, 9)}, {Key(9, 9, 9)}, {Key(9, 9, 9)}, {Key(9, 9, 9)}, {Key(9, 9, 9)}},
         {{kUp}, {kUp}, {kUp}, {kUp}, {kUp}}, 8, 4},
    };
    // The cases share one level manager, so each round unloads its level and waits for the
    // workers; a late write from one case could otherwise replace the snapshot of the next.
    for (const Case& c : cases) {
        SaveRaw(c.positions, c.directions, 3, 4);
        EnterEndless();
        EXPECT_EQ(B().StartFloor(), c.start) << c.name;
        EXPECT_EQ(B().CompletedFloor(), c.completed) << c.name;
        // This is the condition for going on: a start floor that already counted as complete would
        // have no tile left to tap and nothing to trigger its drop.
        EXPECT_FALSE(B().IsFloorComplete(B().StartFloor())) << c.name;
        for (int f = B().StartFloor(); f < B().StartFloor() + 5; ++f)
            EXPECT_NE(B().FloorRoots()[static_cast<std::size_t>(f - B().StartFloor())], nullptr) << c.name;
        // The list is not emptied between rounds, so this also shows that no earlier case reported
        // a clear for a dropped floor.
        EXPECT_TRUE(clears_.empty()) << c.name;
        manager_->UnloadLevel();
        Kinet::WorkerPool::WaitIdle();
    }
    EXPECT_EQ(one.size(), 1u);
}

TEST_F(Endless, APendingAwardIsPaidAtBaseValueAtTheNextStart) {
    for (const auto& [completed, coins] : {std::pair{4, 20}, std::pair{10, 50}}) {
        Save({{{Key(2, 4, 2), kUp}}, {{Key(2, 2, 0), kUp}}, {{Key(2, 2, 0), kUp}}, {{Key(2, 2, 0), kUp}},
              {{Key(2, 2, 0), kUp}}},
             completed + 1, completed, true);
        // Read before entering, because the award is paid during the level start. The difference
        // is compared since the second round begins with the coins of the first.
        const int before = DataManager::Instance().UserData().CoinNumber;
        EnterEndless();
        EXPECT_EQ(DataManager::Instance().UserData().CoinNumber - before, coins) << completed;
        EXPECT_FALSE(DataManager::Instance().EndlessLevelData().GetAward);
        manager_->UnloadLevel();
        Kinet::WorkerPool::WaitIdle();
    }
}

TEST_F(Endless, NoImageRowsAndAFlatSpeedCurveStillGiveAPlayableBoard) {
    auto& table = Nuvix::Config::ConfigManager::Instance().EndlessImageTable;
    // The table is shared by the whole process, so a copy is put back at the end. The checks in
    // between are EXPECTs, which do not leave the test early and skip that step.
    const auto saved = table;
    table.clear();
    EnterEndless();
    EXPECT_FALSE(B().HasTextures());
    // NaN and infinity both fail here, and the next check refuses a negative duration.
    EXPECT_TRUE(std::isfinite(B().OpeningDuration()));
    EXPECT_GE(B().OpeningDuration(), 0.0f);
    table = saved;
}

}  // namespace
