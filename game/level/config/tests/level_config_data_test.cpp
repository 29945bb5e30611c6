/*
 * Builds small board files as JSON text and checks how they are read: defaults, cell counts, the
 * round trip through the writer, and the refusal of bad input. The helpers splice text without
 * checking it, so the same ones make valid and broken boards. Plain and scrambled bytes go through
 * ConfigManager's reader, the other cases straight to the parser.
 */
#include "game/level/config/level_config_data.h"

#include <gtest/gtest.h>

#include "game/app/base/simple_encrypt.h"
#include "game/level/config/config_manager.h"

namespace {

using namespace Nuvix::Config;

// extra lands before the dimensions, so a non-empty one must end with its own comma.
std::string Board(const std::string& dims, const std::string& datas, const std::string& extra = "") {
    return "{" + extra + dims + ", \"Datas\": [" + datas + "]}";
}
const std::string kDims = R"("xDimension": 3, "yDimension": 3, "zDimension": 3)";
std::string Tile(int x, int y, int z, int dir) {
    return R"({"Position":{"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(,"z":)" +
           std::to_string(z) + R"(},"Direction":)" + std::to_string(dir) + R"(,"Color":{"r":1,"g":0.5,"b":0,"a":1}})";
}

TEST(BoardFile, DefaultsAndCounts) {
    std::string datas;
    // Counts through the 3x3x3 grid with x fastest, so no cell repeats: i = 19 gives (1, 0, 2).
    // Directions stay within 1 to 6.
    for (int i = 0; i < 20; ++i) datas += (i ? "," : "") + Tile(i % 3, (i / 3) % 3, i / 9, 1 + i % 6);
    auto data = ParseLevelConfigData(Board(kDims, datas, R"("LevelID": 7, )"), "ClassicLevel/7.json");
    EXPECT_EQ(data.LevelID, 7);
    EXPECT_FLOAT_EQ(data.InitYRotation, -45.0f);
    EXPECT_FLOAT_EQ(data.InitCameraZPosition, 1.0f);
    // 27 is the grid volume, 3 * 3 * 3; 20 is the number of entries in Datas.
    EXPECT_EQ(data.TileCount(), 27);
    EXPECT_EQ(data.TileEntityCount(), 20);
    EXPECT_EQ(data.Datas[1].Position, glm::ivec3(1, 0, 0));
    EXPECT_FLOAT_EQ(data.Datas[0].Color.g, 0.5f);

    // A tile without a colour is white; the writer's output reads back equal.
    auto white = ParseLevelConfigData(Board(kDims, R"({"Position":{"x":0,"y":0,"z":0},"Direction":3})"), "b");
    EXPECT_EQ(white.Datas[0].Color, glm::vec4(1.0f));
    EXPECT_EQ(ParseLevelConfigData(WriteLevelConfigData(data), "again"), data);
}

TEST(BoardFile, ScrambledAndPlainReadTheSame) {
    const std::string text = Board(kDims, Tile(0, 1, 2, 4), R"("InitYRotation": 30.5, )");
    // The same call takes both forms and is not told which one it gets.
    auto plain = ConfigManager::ReadLevelConfigData(std::vector<std::uint8_t>(text.begin(), text.end()), "p");
    auto scrambled = ConfigManager::ReadLevelConfigData(SimpleEncrypt::Encrypt(text), "s");
    EXPECT_EQ(plain, scrambled);
    EXPECT_FLOAT_EQ(plain.InitYRotation, 30.5f);
}

TEST(BoardFile, RejectsBadBoardsNamingFileAndEntry) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Indices run from 0 to 2 here, so z = 3 is the first one outside. A clash is reported against
    // the later entry, hence Datas[1], and an absent dimension reads as 0, so it shares the
    // message of an explicit 0.
    const Case cases[] = {
        {Board(kDims, Tile(0, 0, 3, 1)), "Datas[0]: cell (0, 0, 3) is outside"},
        {Board(kDims, Tile(-1, 0, 0, 1)), "Datas[0]: cell (-1, 0, 0) is outside"},
        {Board(kDims, Tile(0, 0, 0, 1) + "," + Tile(0, 0, 0, 2)), "Datas[1]: cell (0, 0, 0) already holds a tile"},
        {Board(kDims, Tile(0, 0, 0, 1) + "," + Tile(1, 0, 0, 7)), "Datas[1]: direction 7"},
        {Board(kDims, R"({"Position":{"x":0,"y":0,"z":0}})"), "Datas[0]: \"Direction\" is missing"},
        {Board(R"("xDimension": 0, "yDimension": 3, "zDimension": 3)", ""), "\"xDimension\" is 0"},
        {Board(R"("xDimension": 256, "yDimension": 3, "zDimension": 3)", ""), "\"xDimension\" is 256"},
        {Board(R"("yDimension": 3, "zDimension": 3)", ""), "\"xDimension\" is 0"},
        {"{" + kDims + "}", "\"Datas\" is missing"},
        {Board(kDims, R"({"Position":{"x":"0","y":0,"z":0},"Direction":1})"), "\"x\" must be an integer"},
        {Board(kDims, R"({"Direction":1})"), "Datas[0]: \"Position\" is missing"},
        {"{not json", "not valid JSON"},
        {"[1,2]", "JSON object"},
        {R"({"LevelID": 1e999})", "not valid JSON"},  // a number the reader cannot hold
    };
    for (const auto& c : cases) {
        try {
            ParseLevelConfigData(c.text, "ClassicLevel/9.json");
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const BoardFileError& e) {
            const std::string message = e.what();
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(message.rfind("ClassicLevel/9.json: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

}  // namespace
