// Buying a skin for coins: refusals change nothing, a purchase is one save, and a crash at
// any step of that save leaves the skin and its charge together or neither.
#include <gtest/gtest.h>

#include "game/app/tests/app_test_support.h"
#include "kinet/application.h"

namespace {

class SkinPurchase : public AppTest::Fixture {
protected:
    DataManager& StartWith(const std::string& folder, int coins) {
        Kinet::Application::SetPersistentDataPath(Path(folder));
        DataManager& store = Restart();
        UserData user;
        user.CoinNumber = coins;
        WriteRecord(user);
        store.Init();
        return store;
    }
};

TEST_F(SkinPurchase, RefusesWithoutEnoughCoinsOrForAnOwnedSkin) {
    struct Case {
        const char* name;
        int coins, type, id;
        bool bought;
        int coinsAfter;
    };
    const int ownedTile = GameConfig::GetDefaultTileSkinID();
    const Case cases[] = {
        {"exactly the price", 1000, 0, 3, true, 0},
        {"one coin short", 999, 0, 3, false, 999},
        {"owned tile skin", 5000, 0, ownedTile, false, 5000},
        {"background", 1500, 1, 7, true, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataManager& store = StartWith(c.name, c.coins);
        UserData& user = store.UserData();
        const auto skinsBefore = user.GetUnlockedSkin(c.type).size();
        int raised = 0;
        auto token = UserData::OnCoinChangeEvent.Subscribe([&](int now, int old) {
            ++raised;
            EXPECT_EQ(now, c.coinsAfter);
            EXPECT_EQ(old, c.coins);
        });
        EXPECT_EQ(user.UnlockSkinForCoins(c.type, c.id, 1000, c.type == 0 ? 3 : 2), c.bought);
        UserData::OnCoinChangeEvent.Unsubscribe(token);
        EXPECT_EQ(user.CoinNumber, c.coinsAfter);
        EXPECT_EQ(raised, c.bought ? 1 : 0);
        EXPECT_EQ(user.GetUnlockedSkin(c.type).size(), skinsBefore + (c.bought ? 1u : 0u));
        EXPECT_EQ(user.GetConsumedCoinNumber(), c.bought ? 1000 : 0);
        ArchiveTest::Settle();
        EXPECT_EQ(ReadRecord<UserData>()->CoinNumber, c.coinsAfter);
    }
}

TEST_F(SkinPurchase, ACrashAtAnyStepKeepsTheSkinAndTheChargeTogether) {
    std::size_t steps = 0;
    {
        DataManager& store = StartWith("count", 1200);
        Kinet::FileFaultInjector count(std::nullopt, Kinet::FaultAction::Proceed, "UserData.bin");
        ASSERT_TRUE(store.UserData().UnlockSkinForCoins(0, 3, 1000, 3));
        ArchiveTest::Settle();
        steps = count.StepCount();
    }
    ASSERT_GE(steps, 5u);
    for (std::size_t at = 0; at < steps; ++at) {
        SCOPED_TRACE(testing::Message() << "cut at step " << at);
        DataManager& store = StartWith("cut-" + std::to_string(at), 1200);
        {
            ArchiveTest::Crash crash(at, "UserData.bin");
            store.UserData().UnlockSkinForCoins(0, 3, 1000, 3);
            ArchiveTest::Settle();
            EXPECT_TRUE(crash.Fired());
        }
        DataManager& next = Restart();
        next.Init();
        const UserData& user = next.UserData();
        const bool owned = user.IsTileSkinUnlocked(3);
        EXPECT_EQ(user.CoinNumber, owned ? 200 : 1200);
        EXPECT_EQ(user.ConsumedCoinNumber, owned ? 1000 : 0);
    }
}

}  // namespace
