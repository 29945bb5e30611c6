// Level snapshots: hand-overs from workers, the newest stamp winning, resets, and the
// stamps themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "game/app/tests/app_test_support.h"
#include "kinet/host.h"

namespace {

// Runs `work` on a thread of its own, as a worker task would, and waits for it.
template <typename F>
void OnWorker(F work) {
    std::thread worker(work);
    worker.join();
}

ClassicLevelData Classic(int levelId, int leftSteps, std::int64_t stamp) {
    ClassicLevelData s;
    s.LevelID = levelId;
    s.LeftSteps = leftSteps;
    s.TilePosition = {leftSteps, leftSteps + 1};
    s.TimeSpanFromUtc = stamp;
    return s;
}

class Snapshots : public AppTest::Fixture {
protected:
    void HandOver(const ClassicLevelData& s) {
        OnWorker([&] { Store().RefreshClassicLevelData(s); });
        Kinet::Host::RunFrames(1);  // the posted save
    }
};

TEST_F(Snapshots, EightWorkersHandOverOutOfOrderWhileLevelsStart) {
    DataManager& store = Started();
    store.PlayLevel(LevelMode::Classic, 1);
    constexpr int kCount = 10000;
    std::vector<ClassicLevelData> snapshots;
    snapshots.reserve(kCount);
    for (int i = 0; i < kCount; ++i) snapshots.push_back(Classic(1, i, NewSnapshotTimeStamp()));
    std::shuffle(snapshots.begin(), snapshots.end(), std::mt19937(7));

    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (int k = next++; k < kCount; k = next++) store.RefreshClassicLevelData(snapshots[k]);
            ++finished;
        });
    }
    int frames = 0;
    while (finished.load() < 8 || frames < 3) {
        Kinet::Host::RunFrames(1);
        ++frames;
        store.PlayLevel(LevelMode::Classic, 1);  // the newest level, its own snapshot: kept
        store.PlayLevel(LevelMode::Story, 101);
        const ClassicLevelData copy = store.ClassicLevelData();
        ASSERT_EQ(copy.LevelID, 1);
        if (!copy.TilePosition.empty()) {  // never a half-copied snapshot
            ASSERT_EQ(copy.TilePosition, (std::vector<int>{copy.LeftSteps, copy.LeftSteps + 1}));
        }
    }
    for (auto& worker : workers) worker.join();
    ArchiveTest::Settle();
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, kCount - 1);
    EXPECT_EQ(ReadRecord<ClassicLevelData>()->LeftSteps, kCount - 1);
    EXPECT_EQ(ReadRecord<StoryLevelData>()->LevelID, 101);
}

TEST_F(Snapshots, EqualStampsAndHandOversFromBeforeAResetAreDropped) {
    DataManager& store = Started();
    store.PlayLevel(LevelMode::Classic, 1);
    const ClassicLevelData first = Classic(1, 5, NewSnapshotTimeStamp());
    HandOver(first);
    ClassicLevelData same = first;
    same.LeftSteps = 9;
    HandOver(same);
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 5);

    const ClassicLevelData late = Classic(1, 7, NewSnapshotTimeStamp());  // taken before the reset
    store.PlayLevel(LevelMode::Classic, 2);                               // not the newest: a reset
    HandOver(late);
    EXPECT_EQ(store.ClassicLevelData().LevelID, 2);
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 0);

    const ClassicLevelData after = Classic(2, 3, NewSnapshotTimeStamp());
    HandOver(after);
    ArchiveTest::Settle();
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 3);
    const auto disk = ReadRecord<ClassicLevelData>();
    EXPECT_EQ(disk->LevelID, 2);
    EXPECT_EQ(disk->LeftSteps, 3);
}

TEST_F(Snapshots, StampsRiseWhenTheClockGoesBack) {
    const std::int64_t a = NewSnapshotTimeStamp();
    const std::int64_t b = NewSnapshotTimeStamp();  // the same millisecond
    EXPECT_GT(b, a);
    DataManager& store = Started();
    store.PlayLevel(LevelMode::Classic, 1);
    HandOver(Classic(1, 4, NewSnapshotTimeStamp()));

    // The device clock is set back a minute.
    Kinet::Host::ResetForTests();
    Kinet::HostOptions options;
    options.utcStartMs = b - 60'000;
    Kinet::Host::Boot(options);
    const std::int64_t c = NewSnapshotTimeStamp();
    EXPECT_GT(c, b);
    Kinet::Host::RunFor(1.0);
    EXPECT_GT(NewSnapshotTimeStamp(), c);
    HandOver(Classic(1, 2, NewSnapshotTimeStamp()));
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 2);
}

TEST_F(Snapshots, AnEarlyHandOverIsAppliedOnTheMainThreadAfterTheLoad) {
    ClassicLevelData saved = Classic(6, 11, 5'000'000'000'000);
    WriteRecord(saved);
    DataManager& store = Started();
    OnWorker([&] {
        store.RefreshClassicLevelData(Classic(6, 1, 4'000'000'000'000));  // older than the file's
        store.RefreshClassicLevelData(Classic(6, 8, 6'000'000'000'000));
    });
    Kinet::Host::RunFrames(1);
    ArchiveTest::Settle();
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 8);
    EXPECT_EQ(ReadRecord<ClassicLevelData>()->LeftSteps, 8);
}

TEST_F(Snapshots, StartingTheNewestLevelKeepsItsSnapshotAndAnOlderOneResets) {
    UserData user;
    user.PassedClassicLevelID = 5;  // the newest classic level is 6
    WriteRecord(user);
    WriteRecord(Classic(6, 12, 100));
    DataManager& store = Started();
    const auto before = Kinet::FileSystem::ReadAllBytes(File("ClassicLevelData"));
    store.PlayLevel(LevelMode::Classic, 6);
    ArchiveTest::Settle();
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 12);
    EXPECT_EQ(Kinet::FileSystem::ReadAllBytes(File("ClassicLevelData")), before);  // not saved

    store.PlayLevel(LevelMode::Classic, 3);  // a replay of an older level
    ArchiveTest::Settle();
    EXPECT_EQ(ReadRecord<ClassicLevelData>()->LevelID, 3);
    EXPECT_TRUE(ReadRecord<ClassicLevelData>()->TilePosition.empty());
    store.PlayLevel(LevelMode::Classic, 6);  // the newest level no longer resumes
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 0);
    EXPECT_EQ(store.ClassicLevelData().LevelID, 6);
}

TEST_F(Snapshots, AClearDropsASavePostedBeforeIt) {
    DataManager& store = Started();
    store.PlayLevel(LevelMode::Classic, 1);
    ArchiveTest::Settle();
    ASSERT_TRUE(Kinet::FileSystem::FileExists(File("ClassicLevelData")));
    OnWorker([&] { store.RefreshClassicLevelData(Classic(1, 6, NewSnapshotTimeStamp())); });
    store.ClearClassicLevelData();
    ArchiveTest::Settle();
    EXPECT_FALSE(Kinet::FileSystem::FileExists(File("ClassicLevelData")));
    EXPECT_EQ(store.ClassicLevelData().LeftSteps, 6);  // in memory it stays
    store.SaveClassicLevelData();                      // and the next save writes it back
    ArchiveTest::Settle();
    EXPECT_EQ(ReadRecord<ClassicLevelData>()->LeftSteps, 6);
}

TEST_F(Snapshots, EndlessBoards) {
    DataManager& store = Started();
    const std::int64_t older = NewSnapshotTimeStamp();
    const std::int64_t newer = NewSnapshotTimeStamp();
    OnWorker([&] {
        store.RefreshEndlessLevelData({{1, 2}}, {{3, 4}}, 1, 2, true, newer);
        store.RefreshEndlessLevelData({{9}}, {{9}}, 1, 1, false, older);  // finished late
    });
    Kinet::Host::RunFrames(1);
    EndlessLevelData board = store.EndlessLevelData();
    EXPECT_EQ(board.TilePositionsList, (std::vector<std::vector<int>>{{1, 2}}));
    EXPECT_EQ(board.CompletedFloor, 2);
    EXPECT_TRUE(board.GetAward);

    store.RefreshEndlessLevelDataForGetFloorAward();
    board = store.EndlessLevelData();
    EXPECT_FALSE(board.GetAward);
    EXPECT_GT(board.TimeSpanFromUtc, newer);

    // A floor edit from the options page stands against a hand-over taken before it.
    const std::int64_t beforeEdit = NewSnapshotTimeStamp();
    store.SetEndlessFloors(7, 5);
    OnWorker([&] { store.RefreshEndlessLevelData({{5}}, {{5}}, 1, 3, false, beforeEdit); });
    Kinet::Host::RunFrames(1);
    ArchiveTest::Settle();
    const auto disk = ReadRecord<EndlessLevelData>();
    EXPECT_EQ(disk->CompletedFloor, 7);
    EXPECT_EQ(disk->StartFloor, 5);
    EXPECT_EQ(disk->TilePositionsList, (std::vector<std::vector<int>>{{1, 2}}));
}

}  // namespace
