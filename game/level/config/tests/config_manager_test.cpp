/*
 * Tests ConfigManager with tables and boards held in memory: a full load, the move-limit override,
 * failed loads, the choice of board folder and the check of asset names. Tables are passed to Load
 * as text by name, while overrides and boards are fetched through TextAssets, where a
 * MemoryTextAssets records each request. The managers and the asset source are shared by the whole
 * process, so the fixture resets them around each test.
 */
#include "game/level/config/config_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/app/base/ab_test_manager.h"
#include "game/app/base/memory_text_assets.h"
#include "game/app/base/simple_encrypt.h"
#include "kinet/console.h"

namespace {

using namespace Nuvix::Config;

// A valid text for each of the nine tables. Every call returns a new map, so a test can change or
// erase entries without touching the others. The numbers matter: the tests below rely on move
// limits -1, 20 and 30 for levels 1 to 3, and on two ColorSet rows.
std::map<std::string, std::string> MinimalTables() {
    return {
        {"ClassicMoveDifficulty",
         "LevelID,LimitMoves,DifficultyLabel,LimitMoves1,LimitMoves2\nint,int,int,int,int\n1,-1,0,-1,-1\n2,20,0,22,24\n3,30,2,33,36\n"},
        {"ColorSet", "SkinColor,ArrowColor\nstring,int\nff0000,0\n00ff00,1\n"},
        {"EndlessImage", "SkinID,TextureOrBg,TrailColorDefault\nint,string,string\n1,Endless_1,ffffff\n"},
        {"ExpStatus", "ExpID,ExpName,StartVersion,EndVersion,IsEnable,EnableVersion,EnableGroup\nint,string,string,string,int,string,string\n10,limit_moves_change,1.0.0,999.999.999,1,1.0.0,B\n"},
        {"LevelRange",
         "LevelType,SubName,StartLevelID,EndLevelID,LevelNum,ChapterImageLock,ChapterImageUnLock,ChapterScene,CameraSizeMin,CameraSizeMax,CameraPosChapterFinish,CameraSizeChapterFinish\n"
         "int,int,int,int,int,string,string,string,float,float,vector3,float\n"
         "0,100,1,3,3,,,,0,0,,0\n1,101,201,210,10,c2_lock,c2,Chapter2,5,10,(0@1@-10),8\n"},
        {"NotificationData", "id,titleKey,contentKey,weekDay,hour,minute\nint,int,int,int,int,int\n1,30,31,1,19,0\n"},
        {"SkinImage", "SkinID,SkinType,TextureOrBg,ShopImage,UnlockImage,TrailColorDefault\nint,int,string,string,string,string\n1,0,Cube_1,Shop_1,Unlock_1,ffffff\n"},
        {"StoryLevelDetail", "LevelID,LimitMoves,DifficultyLabel,StoryLevelTitle,UnlockClassicLevel,LevelListImage\nint,int,int,int,int,string\n201,25,0,2001,12,L1\n"},
        {"StorySceneDetail",
         "LevelID,StoryLevelTitle,SceneCameraPos,SceneCameraSize,DialogueUnlockBoyFirst,DialogueUnlockBoy,DialogueUnlockGrandpa,DialogueUnlockFinishFirst,DialogueFinishBoy,DialogueFinishGrandpa,PosUnlockBoy,PosUnlockGrandpa,RotateYUnlockBoy,RotateYUnlockGrandpa,AnimUnlockBoy,AnimUnlockGrandpa,TransAnimFinishBoy,TransAnimFinishGrandpa,AnimFinishModel,LockMarkRight,AnimUnlockRoleTransTime,OutlineThickness,OutlineColorAlpha,BuildAnimPos\n"
         "int,string,vector3,float,int,int,int,int,int,int,vector3,vector3,int,int,string,string,string,string,string,int,int,float,int,vector3\n"
         "201,Level_201,(1@2@3),6.5,1,3001,3002,0,3003,3004,(0@0@0),(1@0@0),90,-90,Wave,Nod,Jump,Clap,Build,1,500,0.02,200,(0@0.5@0)\n"},
    };
}

class ConfigManagerTest : public ::testing::Test {
protected:
    // The order of Deinit and then Init puts the test groups back to their start, and the tests
    // below count on starting in group B. The last Deinit drops what an earlier test loaded.
    void SetUp() override {
        assets = std::make_shared<MemoryTextAssets>();
        TextAssets::SetSource(assets);
        AbTestManager::Instance().Deinit();
        AbTestManager::Instance().Init();
        ConfigManager::Instance().Deinit();
    }
    // Takes the source away again, so that a later test cannot read this test's files by accident.
    void TearDown() override {
        TextAssets::SetSource(nullptr);
        AbTestManager::Instance().Deinit();
        ConfigManager::Instance().Deinit();
    }
    ConfigManager& config() { return ConfigManager::Instance(); }
    // Kept here as well as handed to TextAssets, so that a test can add files and look at the
    // recorded requests afterwards.
    std::shared_ptr<MemoryTextAssets> assets;
};

TEST_F(ConfigManagerTest, ReadsTheTablesAndDictionaries) {
    AbTestManager::Instance().ChangeLimitMovesChangeAbGroup();  // A: no override
    auto tables = MinimalTables();
    // One table is scrambled and the rest stay plain, which shows that Load takes both forms in
    // the same map. The map holds strings, so the encrypted bytes are copied into one.
    const auto scrambled = SimpleEncrypt::Encrypt(tables["SkinImage"]);
    tables["SkinImage"] = std::string(scrambled.begin(), scrambled.end());
    config().Load(tables, {{18, "hard", "Hard"}});
    EXPECT_EQ(config().ClassicMoveDifficultyTable.size(), 3u);
    EXPECT_EQ(config().ClassicMoveDifficultyDict.at(3).LimitMoves2, 36);
    EXPECT_EQ(config().SkinImageTable.at(0).TextureOrBg, "Cube_1");
    EXPECT_EQ(config().LevelRangeTable.at(1).StartLevelID / 100, 2);  // a story row from 201 is chapter 2
    // The cell is "(0@1@-10)", so this also checks a vector with a negative part.
    EXPECT_EQ(config().LevelRangeTable.at(1).CameraPosChapterFinish, Vector3(0, 1, -10));
    EXPECT_EQ(config().StorySceneDetailDict.at(201).AnimFinishModel, "Build");
    EXPECT_EQ(config().ColorSetDict.at("00ff00").ArrowColor, 1);
    EXPECT_EQ(config().StringDescriptionDict.at(18).Description, "Hard");
    EXPECT_FALSE(assets->WasRequested("Exp_10/a/ClassicMoveDifficulty.csv"));
    // Nothing at all was requested: the tables came from the map, and group A does not even look
    // for an override.
    EXPECT_TRUE(assets->Requests().empty());
}

// The override holds levels 2 and 4, and the base holds 1 to 3. Level 2 is replaced in its place
// and level 4 is added at the end, which gives 4 rows.
TEST_F(ConfigManagerTest, MoveLimitOverrideMergesByLevel) {
    assets->Put("Exp_10/b/ClassicMoveDifficulty.csv", SimpleEncrypt::Encrypt(std::string_view(
        "LevelID,LimitMoves,DifficultyLabel,LimitMoves1,LimitMoves2\nint,int,int,int,int\n2,18,0,19,21\n4,40,0,41,42\n")));
    Kinet::ConsoleCapture capture;
    config().Load(MinimalTables(), {});
    EXPECT_TRUE(capture.Contains("Read AbConfig_limit_moves_change ClassicMoveDifficulty success"));
    const auto& table = config().ClassicMoveDifficultyTable;
    // ASSERT stops the test here, because the lines below index up to table[3].
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].LimitMoves, -1);  // level 1 is not in the override: its row stays
    EXPECT_EQ(table[1].LimitMoves, 18);
    EXPECT_EQ(table[2].LimitMoves, 30);
    EXPECT_EQ(table[3].LevelID, 4);
    // The dictionary must follow the merged table: 19 is the override's value, while the base has
    // 22.
    EXPECT_EQ(config().ClassicMoveDifficultyDict.at(2).LimitMoves1, 19);
    EXPECT_EQ(config().ClassicMoveDifficultyDict.size(), 4u);

    // With an empty base, the override's rows become the whole table.
    EXPECT_EQ(ConfigManager::MergeMoveDifficulty({}, {{5, 1, 0, 1, 1}}).size(), 1u);
}

// A missing override is a normal case: the file is asked for, the base rows stay, and nothing is
// logged.
TEST_F(ConfigManagerTest, MissingOverrideKeepsTheBaseTable) {
    Kinet::ConsoleCapture capture;
    config().Load(MinimalTables(), {});
    EXPECT_TRUE(assets->WasRequested("Exp_10/b/ClassicMoveDifficulty.csv"));
    EXPECT_EQ(config().ClassicMoveDifficultyTable.size(), 3u);
    EXPECT_EQ(capture.Entries().size(), 0u);
}

// Load must be all or nothing. A good load comes first, and after each refused one its data must
// still be there.
TEST_F(ConfigManagerTest, BadTablesRaiseAndLeaveTheManagerAsItWas) {
    config().Load(MinimalTables(), {});
    struct Case {
        std::string table;
        std::string text;  // empty: leave the table out
        std::string expected;
    };
    // One case for each way to fail: a table that is absent, a key used twice, and a cell that
    // does not parse. In the last, "x" stands on the third line of the text, so the message says
    // row 3.
    const Case cases[] = {
        {"LevelRange", "", "table \"LevelRange\": the table asset is missing"},
        {"ColorSet", "SkinColor,ArrowColor\nstring,int\nff0000,0\nff0000,1\n", "the key ff0000 is given twice"},
        {"StoryLevelDetail",
         "LevelID,LimitMoves,DifficultyLabel,StoryLevelTitle,UnlockClassicLevel,LevelListImage\nint,int,int,int,int,string\n201,x,0,2001,12,L1\n",
         "table \"StoryLevelDetail\", row 3, column \"LimitMoves\""},
    };
    for (const auto& c : cases) {
        auto tables = MinimalTables();
        if (c.text.empty()) tables.erase(c.table);
        else tables[c.table] = c.text;
        try {
            config().Load(tables, {});
            // Reached only if Load did not throw; the table name then tells which case went wrong.
            ADD_FAILURE() << c.table;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        EXPECT_EQ(config().ColorSetTable.size(), 2u);
        EXPECT_EQ(config().StoryLevelDetailDict.count(201), 1u);
    }
    // The descriptions passed as second argument follow the same rule: two entries with id 1 are
    // refused.
    EXPECT_THROW(config().Load(MinimalTables(), {{1, "", "a"}, {1, "", "b"}}), ConfigError);
}

// The two boards differ only in Direction, 1 for the base and 2 for the experiment, so that one
// value tells which file was read.
TEST_F(ConfigManagerTest, ClassicBoardsAndTheColourExperimentFolder) {
    const std::string base = R"({"xDimension":1,"yDimension":1,"zDimension":1,"Datas":[{"Position":{"x":0,"y":0,"z":0},"Direction":1}]})";
    const std::string exp = R"({"xDimension":1,"yDimension":1,"zDimension":1,"Datas":[{"Position":{"x":0,"y":0,"z":0},"Direction":2}]})";
    // Board 1 is encrypted and board 2 is plain, and both must load.
    assets->Put("ClassicLevel/1.json", SimpleEncrypt::Encrypt(base));
    assets->Put("ClassicLevel/2.json", base);
    assets->Put("Exp_7/b/ClassicLevel/2.json", exp);
    assets->Put("StoryLevel/101.json", exp);

    Kinet::ConsoleCapture capture;
    // Group B (the default) without an experiment board: the base board, no log line.
    EXPECT_EQ(config().GetClassicLevelConfigData(1).Datas[0].Direction, 1);
    // The experiment folder is tried even when it has no such board, and the miss must stay out of
    // the log.
    EXPECT_TRUE(assets->WasRequested("Exp_7/b/ClassicLevel/1.json"));
    EXPECT_EQ(capture.Entries().size(), 0u);
    // With one: the experiment board.
    EXPECT_EQ(config().GetClassicLevelConfigData(2).Datas[0].Direction, 2);
    EXPECT_TRUE(capture.Contains("Read AbConfig_defaultColorChange levelconfigdata success"));
    // Group C reads its own folder; group A never asks for one.
    AbTestManager::Instance().ChangeDefaultColorChangeAbGroup();
    // The file in folder "b" must not leak into group C: nothing was put under "c", so board 2
    // comes from the base again.
    EXPECT_EQ(config().GetClassicLevelConfigData(2).Datas[0].Direction, 1);
    EXPECT_TRUE(assets->WasRequested("Exp_7/c/ClassicLevel/2.json"));
    // The second change takes the group from C to A.
    AbTestManager::Instance().ChangeDefaultColorChangeAbGroup();
    // The request list keeps growing during the test, so only the difference shows what this one
    // call asked for.
    const std::size_t before = assets->Requests().size();
    EXPECT_EQ(config().GetClassicLevelConfigData(2).Datas[0].Direction, 1);
    EXPECT_EQ(assets->Requests().size(), before + 1);  // only the base board

    EXPECT_EQ(config().GetStoryLevelConfigData(101).Datas[0].Direction, 2);
    // Story board 102 was never added. There is nothing to fall back on, so the call throws, and
    // the message must name the full path.
    try {
        config().GetStoryLevelConfigData(102);
        ADD_FAILURE();
    } catch (const BoardFileError& e) {
        EXPECT_STREQ(e.what(), "StoryLevel/102.json: board file not found");
    }
}

// A name from a table becomes part of an asset path, so separators, "..", control characters and
// the empty name are refused. Single points and blanks inside a name are allowed.
TEST(AssetNames, OnlyPlainNamesMayBuildAddresses) {
    for (const char* good : {"Cube_1", "bg.night", "Chapter 1"}) EXPECT_TRUE(IsSafeAssetName(good)) << good;
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "x..y", "tab\there"}) EXPECT_FALSE(IsSafeAssetName(bad)) << bad;
    EXPECT_EQ(TableAssetAddress("SkinTexture/", "Cube_Wood", ".png"), "SkinTexture/Cube_Wood.png");
    Kinet::ConsoleCapture capture;
    // A refused name gives an empty optional and exactly one logged error, not an exception.
    EXPECT_FALSE(TableAssetAddress("SkinTexture/", "../../etc/passwd", ".png").has_value());
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 1u);
}

}  // namespace
