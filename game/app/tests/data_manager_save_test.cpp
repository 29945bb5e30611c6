// Saves: failures and crashes at every step of a write, and the last frame's change
// reaching the disk at quit.
#include <gtest/gtest.h>

#include <thread>

#include "game/app/tests/app_test_support.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"

namespace {

using Kinet::FileSystem;

class Saves : public AppTest::Fixture {
protected:
    // A store started on a folder of its own whose user record holds 100 coins and is
    // backed up.
    DataManager& StartOn(const std::string& folder) {
        Kinet::Application::SetPersistentDataPath(Path(folder));
        DataManager& store = Restart();
        UserData user;
        user.CoinNumber = 100;
        WriteRecord(user);
        store.Init();
        return store;
    }
    std::optional<int> CoinsIn(const std::string& suffix) const {
        try {
            auto record = ReadRecord<UserData>(suffix);
            return record ? std::optional<int>(record->CoinNumber) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

TEST_F(Saves, AFailedSaveKeepsTheFileAndTheNextSaveRetries) {
    DataManager& store = StartOn("failing");
    {
        Kinet::ConsoleCapture console;
        Kinet::ScopedFileFaultHook failAll([](const Kinet::FileOp& op) {
            return op.path.find("UserData.bin") != std::string::npos ? Kinet::FaultAction::Fail
                                                                     : Kinet::FaultAction::Proceed;
        });
        store.UserData().AddCoinNumber(50, -1, false);
        ArchiveTest::Settle();
        EXPECT_EQ(console.Count("SaveUserData run error, msg: "), 1u);
        EXPECT_TRUE(console.Contains("\ntrace: " + File("UserData")));
        EXPECT_EQ(CoinsIn(""), 100);
        EXPECT_EQ(CoinsIn(".bak"), 100);
    }
    EXPECT_EQ(store.UserData().CoinNumber, 150);  // kept in memory
    store.UserData().AddCoinNumber(1, -1, false);
    ArchiveTest::Settle();
    EXPECT_EQ(CoinsIn(""), 151);
}

// Every step of one save, failed like an I/O error or cut like a crash (and every
// later step failed, as in a dead process): the next start reads the state before or
// after the save, and the start-up backup survives.
TEST_F(Saves, CrashAtEveryStepOfASave) {
    std::size_t steps = 0;
    {
        DataManager& store = StartOn("count");
        Kinet::FileFaultInjector count(std::nullopt, Kinet::FaultAction::Proceed, "UserData.bin");
        store.UserData().AddCoinNumber(100, -1, false);
        ArchiveTest::Settle();
        steps = count.StepCount();
    }
    ASSERT_GE(steps, 5u);
    for (std::size_t at = 0; at < steps; ++at) {
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << "step " << at << (cut ? " cut" : " failed"));
            DataManager& store = StartOn("run-" + std::to_string(at) + (cut ? "-cut" : "-fail"));
            {
                std::optional<ArchiveTest::Crash> crash;
                std::optional<Kinet::FileFaultInjector> failure;
                if (cut) {
                    crash.emplace(at, "UserData.bin");
                } else {
                    failure.emplace(at, Kinet::FaultAction::Fail, "UserData.bin");
                }
                store.UserData().AddCoinNumber(100, -1, false);
                ArchiveTest::Settle();
                EXPECT_TRUE(cut ? crash->Fired() : failure->Fired());
            }
            EXPECT_EQ(CoinsIn(".bak"), 100);
            DataManager& next = Restart();
            next.Init();
            const int coins = next.UserData().CoinNumber;
            EXPECT_TRUE(coins == 100 || coins == 200) << coins;
            EXPECT_EQ(CoinsIn(""), coins);
            const auto backup = CoinsIn(".bak");
            EXPECT_TRUE(backup == 100 || backup == 200);
        }
    }
}

TEST_F(Saves, TheLastFrameChangeIsOnDiskAfterQuit) {
    DataManager& store = StartOn("quit");
    store.PlayLevel(LevelMode::Classic, 1);
    ClassicLevelData snapshot;
    snapshot.LevelID = 1;
    snapshot.LeftSteps = 4;
    snapshot.TimeSpanFromUtc = NewSnapshotTimeStamp();
    int frame = 0;
    Kinet::Host::AddFrameCallback(Kinet::FramePhase::Update, [&] {
        if (++frame != 3) return;
        store.UserData().AddCoinNumber(23, -1, false);
        // Handed over after this frame's posts ran: its save is still posted at quit.
        std::thread worker([&] { store.RefreshClassicLevelData(snapshot); });
        worker.join();
        Kinet::Application::Quit();
    });
    Kinet::Host::RunFrames(10);
    ASSERT_TRUE(Kinet::Host::HasQuit());
    EXPECT_EQ(frame, 3);
    // Read at once: the quit waited for the writes.
    EXPECT_EQ(CoinsIn(""), 123);
    EXPECT_EQ(ReadRecord<ClassicLevelData>()->LeftSteps, 4);
}

}  // namespace
