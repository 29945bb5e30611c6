/*
 * Checks the stored form of a level, a flat list of directions with a size and an id. Records are
 * filled directly or from a LevelData, then passed through the level, JSON text and a file, and
 * have to come back equal. The remaining tests cover what must be refused: cells out of range,
 * updates of another size and malformed JSON. The first two are logged, while bad JSON throws
 * LevelAssetError.
 */
#include "game/level/level_data_so.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "game/level/level_generate.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace ZorrinDemo::Data {
namespace {

using Algorithm::LevelData;
using D = BlockDirection;

TEST(LevelDataSOTest, FlatIndexAndAccess) {
    LevelDataSO record;
    record.Initialize(2, 3, 4, 8);
    EXPECT_EQ(record.data().size(), 24u);
    // z runs fastest, then y, then x: in a 2x3x4 record (1, 2, 3) is at (1 * 3 + 2) * 4 + 3 = 23,
    // the last of 24 cells, and one step in y moves by 4.
    EXPECT_EQ(record.Calculate1DIndex(1, 2, 3), 23);
    EXPECT_EQ(record.Calculate1DIndex({0, 0, 1}), 1);
    EXPECT_EQ(record.Calculate1DIndex({0, 1, 0}), 4);
    record.Set(1, 2, 3, D::Back);
    EXPECT_EQ(record.data()[23], D::Back);
    Kinet::ConsoleCapture capture;
    // Out of range access does not throw: a read gives None, and the read and the write log one
    // message each.
    EXPECT_EQ(record.Get(2, 0, 0), D::None);
    record.Set({0, 3, 0}, D::Up);
    EXPECT_EQ(capture.Count("角☆标☆越☆界!"), 2u);
}

TEST(LevelDataSOTest, RoundTripThroughTheLevel) {
    Kinet::Debug::SetEcho(false);
    Kinet::Random::InitState(6);
    LevelData level = Algorithm::LevelGenerateNormal::NewSolveableLevel(2, 3, 4, 11);
    Kinet::Debug::SetEcho(true);
    const LevelDataSO record = level.ToLevelDataSO();
    EXPECT_EQ(record.levelID, 11);
    EXPECT_EQ(record.dimension(), Vector3Int(2, 3, 4));
    LevelData back = record.ToLevelData();
    EXPECT_TRUE(back.IsSame(level));
    EXPECT_EQ(back.levelID, 11);
    EXPECT_EQ(back.ToLevelDataSO(), record);
    EXPECT_EQ(record.Copy(), record);

    // The record's text and file keep everything.
    EXPECT_EQ(LevelDataSO::FromJson(record.ToJson(), "text"), record);
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("zorrin_so_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    LevelDataSetSO set;
    set.levels = {record, LevelDataSO{}, record};
    set.levels[1].Initialize(1, 1, 1, 3);
    set.levels[2].levelID = 3;  // a second record with id 3: the first wins
    set.WriteFile((dir / "set.json").string());
    const LevelDataSetSO read = LevelDataSetSO::Read((dir / "set.json").string());
    // Stops the test before the indexing below if a record was lost.
    ASSERT_EQ(read.levels.size(), 3u);
    // Comparing addresses shows which record was found, not just an equal one. The pointers refer
    // into read.levels, so they hold only while that vector stays as it is.
    EXPECT_EQ(read.GetLevelDataSO(11), &read.levels[0]);
    EXPECT_EQ(read.GetLevelDataSO(3), &read.levels[1]);
    EXPECT_EQ(read.GetLevelDataSO(4), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(LevelDataSOTest, UpdateDataNeedsTheSameSize) {
    LevelDataSO record;
    record.Initialize(2, 3, 4, 1);
    LevelData other(2, 3, 5, 1);
    other.Set(0, 0, 0, D::Left);
    Kinet::ConsoleCapture capture;
    record.UpdateData(other);
    // A size mismatch is logged and nothing is copied. The Left at (0, 0, 0) exists in both sizes,
    // so a partial copy would show there.
    EXPECT_EQ(capture.Count("关卡数据维度不匹配"), 1u);
    EXPECT_EQ(record.Get(0, 0, 0), D::None);

    LevelData same(2, 3, 4, 1);
    same.Set(1, 2, 3, D::Forward);
    record.UpdateData(same);
    EXPECT_EQ(record.Get(1, 2, 3), D::Forward);
}

TEST(LevelDataSOTest, GridDumpMatchesTheLevel) {
    LevelData level(2, 2, 2, 1);
    // The two cells are not symmetric: swapping x and z in one of the dumps would move them to (1,
    // 0, 0) and (0, 1, 1), and the texts would differ.
    level.Set(0, 0, 1, D::Up);
    level.Set(1, 1, 0, D::Back);
    Kinet::ConsoleCapture capture;
    level.LogAllBlock();
    level.ToLevelDataSO().LogAllBlock();
    ASSERT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0], capture.Lines()[1]);
}

TEST(LevelDataSOTest, RefusesRecordsThatDoNotMatchTheirSize) {
    struct Case {
        const char* text;
        // A part of the expected error text, so the test also tells which check refused the
        // record.
        const char* message;
    };
    const Case cases[] = {
        {R"({"levelID": 1, "dimension": {"x": 2, "y": 1, "z": 1}, "data": [1]})", "holds 1 cells, the size 2x1x1 needs 2"},
        {R"({"levelID": 1, "dimension": {"x": 1, "y": 1, "z": 1}, "data": [7]})", "data[0] is not a direction 0 to 6"},
        {R"({"levelID": 1, "dimension": {"x": -1, "y": 1, "z": 1}, "data": []})", "negative"},
        {R"({"levelID": 1, "data": []})", "needs a \"dimension\" object"},
        {R"([1])", "must be a JSON object"},
        {R"({)", "not valid JSON"},
    };
    for (const Case& c : cases) {
        try {
            LevelDataSO::FromJson(c.text, "asset.json");
            // Reached only if the bad text was accepted. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const LevelAssetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // One bad record, here without a dimension, makes the whole set fail to load.
    EXPECT_THROW(LevelDataSetSO::FromJson(R"({"levels": [{"levelID": 1}]})", "set.json"), LevelAssetError);
}

}  // namespace
}  // namespace ZorrinDemo::Data
