// Start-up loads: the main file and its backup in every state, reading by name, and
// loaded values the game must not trust.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/app/tests/app_test_support.h"
#include "kinet/console.h"

namespace {

using Kinet::FileSystem;

// Keyless is a file that parses but lacks the record's own key. It counts as read, not as damage,
// so a good backup beside it is left alone.
enum class State { Good, Damaged, Keyless, Missing };

struct LoadCase {
    const char* name;
    State main;
    State backup;
    int coins;          // what the loaded record holds
    bool restored;      // the restored warning
    bool failed;        // the Init ... Failed line
    const char* mainAfter;    // "" absent, "damaged", "keyless" or the coins it holds
    const char* backupAfter;
    bool setAside;      // UserData.bin.damaged exists
};

// Each case writes the two files in their given states, starts a store once and compares what it
// holds and what is left on disk. Put and Describe mirror each other, so a state written by one
// can be named by the other.
class LoadMatrix : public AppTest::Fixture, public ::testing::WithParamInterface<LoadCase> {
protected:
    // The coins matter for Good alone. Missing writes nothing, so the file stays absent.
    void Put(State state, int coins, const std::string& suffix) {
        UserData record;
        record.CoinNumber = coins;
        switch (state) {
            case State::Good: WriteRecord(record, suffix); break;
            case State::Damaged:
                MakeFolder();
                FileSystem::WriteAllText(File("UserData") + suffix, "x");
                break;
            // The file is well formed but its one key belongs to another record, so looking up
            // UserData in it finds nothing.
            case State::Keyless: WriteJson("UserData", {{"SettingData", {{"SoundEnabled", false}}}}, suffix); break;
            case State::Missing: break;
        }
    }
    // Reading has three outcomes besides an absent file: a record gives its coins, an empty result
    // means keyless, and an exception means damage. The exception is caught here so that a damaged
    // file is an ordinary expected value in the table.
    std::string Describe(const std::string& suffix) const {
        if (!FileSystem::FileExists(File("UserData") + suffix)) return "";
        try {
            auto record = ReadRecord<UserData>(suffix);
            return record ? std::to_string(record->CoinNumber) : "keyless";
        } catch (const std::exception&) {
            return "damaged";
        }
    }
};

TEST_P(LoadMatrix, TakesTheRecordFromTheRightFile) {
    const LoadCase& c = GetParam();
    // The two files hold different amounts, so the coins alone tell the source of the loaded
    // record: 111 is the main file, 222 the backup, and 0 the default.
    Put(c.main, 111, "");
    Put(c.backup, 222, ".bak");
    // The capture has to exist before the store starts, because the warnings and errors counted
    // below are logged during the load.
    Kinet::ConsoleCapture console;
    DataManager& store = Started();
    EXPECT_EQ(store.UserData().CoinNumber, c.coins);
    EXPECT_EQ(console.Count("DataManager: UserData.bin cannot be read; restored from its backup"), c.restored ? 1u : 0u);
    EXPECT_EQ(console.Count("DataManager Init UserData Failed: "), c.failed ? 1u : 0u);
    EXPECT_EQ(Describe(""), c.mainAfter);
    EXPECT_EQ(Describe(".bak"), c.backupAfter);
    // The bad file is moved aside when neither file gives a record. When the backup is good, the
    // main file is rewritten from it and no .damaged copy is left.
    EXPECT_EQ(FileSystem::FileExists(File("UserData") + ".damaged"), c.setAside);
    // The other two start-up records found nothing and wrote nothing.
    EXPECT_FALSE(FileSystem::FileExists(File("SettingData")));
    EXPECT_FALSE(FileSystem::FileExists(File("BiReportData") + ".bak"));

    // The next save writes the loaded record; a damaged file set aside stays as it was.
    store.UserData().AddCoinNumber(1, -1, false);
    // The save does not finish inside AddCoinNumber, so the file is read after settling.
    // DamagedGood then holds 222 + 1 = 223, and DamagedDamaged holds 0 + 1 = 1.
    ArchiveTest::Settle();
    EXPECT_EQ(Describe(""), std::to_string(c.coins + 1));
    if (c.setAside) {
        EXPECT_EQ(FileSystem::ReadAllText(File("UserData") + ".damaged"), "x");
    }
}

// A good main file wins and its backup is rewritten to match, so GoodDamaged ends with 111 in
// both. A damaged main file is the one state that turns to the backup. A keyless or missing main
// file gives the defaults even beside a good backup, with no message, and both files stay as they
// were until the next save.
INSTANTIATE_TEST_SUITE_P(
    AllStates, LoadMatrix,
    ::testing::Values(
        LoadCase{"GoodGood", State::Good, State::Good, 111, false, false, "111", "111", false},
        LoadCase{"GoodDamaged", State::Good, State::Damaged, 111, false, false, "111", "111", false},
        LoadCase{"GoodMissing", State::Good, State::Missing, 111, false, false, "111", "111", false},
        LoadCase{"DamagedGood", State::Damaged, State::Good, 222, true, false, "222", "222", false},
        LoadCase{"DamagedDamaged", State::Damaged, State::Damaged, 0, false, true, "", "damaged", true},
        LoadCase{"DamagedMissing", State::Damaged, State::Missing, 0, false, true, "", "", true},
        LoadCase{"KeylessGood", State::Keyless, State::Good, 0, false, false, "keyless", "222", false},
        LoadCase{"KeylessDamaged", State::Keyless, State::Damaged, 0, false, false, "keyless", "damaged", false},
        LoadCase{"KeylessMissing", State::Keyless, State::Missing, 0, false, false, "keyless", "", false},
        LoadCase{"MissingGood", State::Missing, State::Good, 0, false, false, "", "222", false},
        LoadCase{"MissingDamaged", State::Missing, State::Damaged, 0, false, false, "", "damaged", false},
        LoadCase{"MissingMissing", State::Missing, State::Missing, 0, false, false, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

using Load = AppTest::Fixture;

TEST_F(Load, FirstStartWritesNothing) {
    Kinet::ConsoleCapture console;
    DataManager& store = Started();
    EXPECT_EQ(RecordCodec::RecordJson(store.UserData()), RecordCodec::RecordJson(UserData::DefaultUserData()));
    EXPECT_EQ(RecordCodec::RecordJson(store.ClassicLevelData()),
              RecordCodec::RecordJson(ClassicLevelData::DefaultClassicLevelData()));
    ArchiveTest::Settle();
    // is_empty throws for a path that does not exist, so this also requires that start-up has made
    // the folder.
    EXPECT_TRUE(std::filesystem::is_empty(Path("ObjectFiles")));
    EXPECT_EQ(console.CountOf(Kinet::LogType::Error) + console.CountOf(Kinet::LogType::Warning), 0u);
}

// A bad field costs that field alone: the rest of the record still loads. Within a list or map,
// though, one bad element drops the whole field to its default.
TEST_F(Load, ReadsFieldsByName) {
    // An unknown field, a missing one, and mistyped ones (a text for a number, a number
    // out of int's range, a list with a text in it, a map with a key that is no number).
    WriteJson("UserData", {{"UserData",
                            {{"CoinNumber", 50},
                             {"Unknown", {1, 2}},
                             {"PassedClassicLevelID", "seven"},
                             {"ConsumedCoinNumber", 5000000000LL},
                             {"GuideIDs", {1, "two"}},
                             {"TileSkinIDs", {1, 18}},
                             {"CurrentTileSkinID", 18}}}});
    // The key x spoils the whole LevelStartTimes map, including its valid entry for level 3. 1e300
    // is a number but lies beyond the range of float, whose largest value is about 3.4e38.
    // LevelFailTimes is well formed and must survive between the two.
    WriteJson("BiReportData", {{"BiReportData",
                                {{"LevelStartTimes", {{"3", 7}, {"x", 1}}},
                                 {"LevelFailTimes", {{"4", 2}}},
                                 {"LevelTotalPlayTimes", {{"1", 1e300}}}}}});
    Kinet::ConsoleCapture console;
    DataManager& store = Started();
    const UserData& user = store.UserData();
    EXPECT_EQ(user.CoinNumber, 50);
    EXPECT_EQ(user.PassedClassicLevelID, 0);
    // 5000000000 is above the int maximum of 2147483647. It must become the default and not a
    // wrapped or cut value.
    EXPECT_EQ(user.ConsumedCoinNumber, 0);
    EXPECT_TRUE(user.GuideIDs.empty());
    EXPECT_EQ(user.TileSkinIDs, (std::vector<int>{1, 18}));
    EXPECT_EQ(user.CurrentTileSkinID, 18);
    EXPECT_EQ(user.NewClassicLevelID, -1);  // missing: the default
    for (const char* field : {"PassedClassicLevelID", "ConsumedCoinNumber", "GuideIDs"}) {
        EXPECT_TRUE(console.Contains(std::string("DataManager: UserData field ") + field +
                                     " has a wrong type; it takes its default"))
            << field;
    }
    // A field the record does not know is skipped without a warning, unlike a known field of the
    // wrong type.
    EXPECT_FALSE(console.Contains("field Unknown"));
    EXPECT_EQ(store.BiReportData().GetLevelStartTimes(3), 0);
    EXPECT_EQ(store.BiReportData().GetLevelFailTimes(4), 2);
    EXPECT_TRUE(console.Contains("DataManager: BiReportData field LevelStartTimes has a wrong type"));
    EXPECT_TRUE(console.Contains("DataManager: BiReportData field LevelTotalPlayTimes has a wrong type"));
    EXPECT_EQ(store.BiReportData().GetLevelTotalPlayTimes(1), 0.0f);
    // A file that held its record, if imperfectly, is still the backup.
    EXPECT_TRUE(FileSystem::FileExists(File("UserData") + ".bak"));
}

// These values have the right types, so the type check lets them through and a separate check of
// their meaning has to correct them. Each bad value sits beside a good one that must come through
// unchanged.
TEST_F(Load, DistrustsLoadedValues) {
    // Each ordered comparison with NaN is false, so a plain test for a value below zero would let
    // it pass. The infinite PlayTime below is positive and would pass such a test too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    UserData user;
    user.CoinNumber = -5;
    user.ConsumedCoinNumber = -1;
    user.TileSkinIDs = {};
    // Skin 7 is not in the owned list, which is empty, so the default skin replaces it. Background
    // 3 is in its list and stays selected.
    user.CurrentTileSkinID = 7;
    user.BackgroundSkinIDs = {1, 3};
    user.CurrentBackgroundSkinID = 3;
    WriteRecord(user);
    BiReportData counters;
    counters.AllStartTimes = -3;
    counters.LevelFailTimes[2] = -1;
    counters.LevelTotalPlayTimes[1] = nan;
    counters.LevelTotalPlayTimes[2] = -4.0f;
    counters.LevelTotalPlayTimes[3] = 12.5f;
    WriteRecord(counters);
    ClassicLevelData snapshot;
    snapshot.PlayTime = std::numeric_limits<float>::infinity();
    snapshot.TotalSteps = -9;
    snapshot.LevelID = 3;
    WriteRecord(snapshot);

    DataManager& store = Started();
    EXPECT_EQ(store.UserData().CoinNumber, 0);
    EXPECT_EQ(store.UserData().ConsumedCoinNumber, 0);
    EXPECT_EQ(store.UserData().CurrentTileSkinID, GameConfig::GetDefaultTileSkinID());
    EXPECT_EQ(store.UserData().CurrentBackgroundSkinID, 3);
    EXPECT_EQ(store.BiReportData().AllStartTimes, 0);
    EXPECT_EQ(store.BiReportData().GetLevelFailTimes(2), 0);
    EXPECT_EQ(store.BiReportData().GetLevelTotalPlayTimes(1), 0.0f);
    EXPECT_EQ(store.BiReportData().GetLevelTotalPlayTimes(2), 0.0f);
    EXPECT_EQ(store.BiReportData().GetLevelTotalPlayTimes(3), 12.5f);
    const ClassicLevelData loaded = store.ClassicLevelData();
    EXPECT_EQ(loaded.PlayTime, 0.0f);
    EXPECT_EQ(loaded.TotalSteps, 0);
    EXPECT_EQ(loaded.LevelID, 3);
}

// The main file holds 1 coin and the backup 9, so loading 9 shows that the size alone made a valid
// file count as damaged. The padding is 1048576 characters by itself, and the JSON around it takes
// the file over the limit.
TEST_F(Load, AFileOverOneMebibyteIsDamage) {
    UserData good;
    good.CoinNumber = 9;
    WriteRecord(good, ".bak");
    // A valid record file, padded past the limit with a long text field.
    WriteJson("UserData", {{"UserData", {{"CoinNumber", 1}, {"Pad", std::string(1024 * 1024, 'p')}}}});
    Kinet::ConsoleCapture console;
    EXPECT_EQ(Started().UserData().CoinNumber, 9);
    EXPECT_TRUE(console.Contains("DataManager: UserData.bin cannot be read; restored from its backup"));
}

TEST_F(Load, SnapshotsLoadOnFirstUseWithTheirHintStateReset) {
    ClassicLevelData classic;
    classic.LevelID = 7;
    classic.TilePosition = {SnapshotCellIndex(2, 3, 4)};
    classic.HintTime = 3.5f;
    classic.HintStage = 2;
    classic.TimeSpanFromUtc = 4'000'000'000'000;
    WriteRecord(classic);
    // Two rules meet in this record: the mistyped LevelID takes its default of -1, and the valid
    // HintStage of 1 is still reset to 0.
    WriteJson("StoryLevelData", {{"StoryLevelData", {{"LevelID", "bad"}, {"HintStage", 1}}}});
    FileSystem::WriteAllText(File("EndlessLevelData"), "damaged");
    DataManager& store = Started();
    const ClassicLevelData loaded = store.ClassicLevelData();
    // The cell index packs the three coordinates into one number: 2 * 65536 + 3 * 256 + 4 =
    // 131844.
    EXPECT_EQ(loaded.TilePosition, (std::vector<int>{131844}));
    EXPECT_EQ(loaded.HintTime, 0.0f);
    EXPECT_EQ(loaded.HintStage, 0);
    EXPECT_EQ(store.StoryLevelData().LevelID, -1);
    EXPECT_EQ(store.StoryLevelData().HintStage, 0);
    // The damaged endless file has no backup, so the snapshot comes up with its defaults.
    EXPECT_EQ(store.EndlessLevelData().StartFloor, 1);
    // A loaded stamp is one every later stamp exceeds, whatever the clock says.
    EXPECT_GT(NewSnapshotTimeStamp(), 4'000'000'000'000);
}

// The record is written with a played level but no newest level set, and loading has to bring the
// newest level up to the played one.
TEST_F(Load, StartUpFixesTheNewestStoryLevel) {
    UserData user;
    user.PlayedStoryLevelID = 104;
    WriteRecord(user);
    EXPECT_EQ(Started().UserData().NewestStoryLevelID, 104);
}

TEST_F(Load, ClearsDeleteTheBackupSoNothingComesBack) {
    UserData user;
    user.CoinNumber = 70;
    WriteRecord(user);
    DataManager& store = Started();
    ASSERT_TRUE(FileSystem::FileExists(File("UserData") + ".bak"));
    // The clear follows at once, while this change's save may still be waiting. After settling,
    // both files must be absent, so a waiting save must not write the record back.
    store.UserData().AddCoinNumber(5, -1, false);
    store.ClearData();
    ArchiveTest::Settle();
    EXPECT_FALSE(FileSystem::FileExists(File("UserData")));
    EXPECT_FALSE(FileSystem::FileExists(File("UserData") + ".bak"));
    // The clear removes files and leaves memory alone: 70 + 5 = 75.
    EXPECT_EQ(store.UserData().CoinNumber, 75);  // the live record is untouched

    // A damaged file next start can no longer bring the cleared record back.
    FileSystem::WriteAllText(File("UserData"), "x");
    Restart();
    // With the backup gone the load falls to the default of 0. Had the clear left the backup
    // behind, the 70 coins would return here.
    EXPECT_EQ(Started().UserData().CoinNumber, 0);

    // After a clear, further play writes the live record back.
    Store().UserData().AddCoinNumber(1, -1, false);
    ArchiveTest::Settle();
    // The restarted store holds 0 coins, so adding one saves 1.
    EXPECT_EQ(ReadRecord<UserData>()->CoinNumber, 1);
}

}  // namespace
