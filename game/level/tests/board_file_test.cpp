/*
 * Tests reading, checking and writing boards as JSON text, and turning them into levels. Good
 * input is parsed and compared member by member, bad input must raise BoardFileError with a
 * telling message, and a written board must read back equal. Most tests work on strings; the last
 * also goes through a file in a temporary directory that it removes again.
 */
#include "game/level/board_file.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace ZorrinDemo::Algorithm {
namespace {

// The text leaves out the rotation, the camera position, one colour, one y and two colour
// channels, so each default shows up in a check below.
TEST(BoardFileTest, DefaultsForLeftOutMembers) {
    const BoardData board = BoardFile::Parse(R"({"LevelID": 4, "xDimension": 3, "yDimension": 3, "zDimension": 3,
        "Datas": [{"Position": {"x": 1, "y": 2, "z": 0}, "Direction": 5},
                  {"Position": {"x": 0, "z": 2}, "Direction": 2, "Color": {"r": 0.5, "a": 1}}]})",
                                             "inline");
    EXPECT_EQ(board.LevelID, 4);
    EXPECT_FLOAT_EQ(board.InitYRotation, -45.0f);
    EXPECT_FLOAT_EQ(board.InitCameraZPosition, 1.0f);
    // ASSERT, because the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ(board.Datas.size(), 2u);
    EXPECT_EQ(board.Datas[0].Position, Vector3Int(1, 2, 0));
    EXPECT_EQ(board.Datas[0].Direction, 5);
    EXPECT_EQ(board.Datas[0].Color, (BoardColor{1, 1, 1, 1}));  // no colour: white
    EXPECT_EQ(board.Datas[1].Position, Vector3Int(0, 0, 2));      // a left-out member is 0
    // Once a Color object is present, its missing g and b become 0, unlike a tile with no Color at
    // all, which gets 1 in every channel.
    EXPECT_EQ(board.Datas[1].Color, (BoardColor{0.5f, 0, 0, 1}));
    // TileCount covers every cell of the grid, 3 x 3 x 3 = 27, while TileEntityCount covers the
    // two tiles listed.
    EXPECT_EQ(board.TileCount(), 27);
    EXPECT_EQ(board.TileEntityCount(), 2);
}

// Each case carries one fault and the part of the message that must name it. The number in
// Datas[n] counts from 0, so a fault in the second tile is reported as Datas[1].
TEST(BoardFileTest, RefusesBadBoardsNamingTheEntry) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // The numeric cases fail at different stages: 1e999 doesn't fit a double and is refused as
    // JSON, while 1e300 and -1e39 parse but exceed a float. 18446744073709551615 is 2^64 - 1,
    // which would turn into -1 if narrowed to int, so the message has to show the full value. The
    // nesting case opens 300 brackets against a limit of 256.
    const Case cases[] = {
        {"not JSON", "{", "not valid JSON"},
        {"number too large to hold", R"({"xDimension": 1e999})", "not valid JSON"},
        {"not an object", "[1]", "must hold a JSON object"},
        {"no tile list", R"({"xDimension": 1, "yDimension": 1, "zDimension": 1})", "\"Datas\" is missing"},
        {"zero dimension", R"({"xDimension": 0, "yDimension": 1, "zDimension": 1, "Datas": []})",
         "\"xDimension\" is 0, must be 1 to 20"},
        {"negative dimension", R"({"xDimension": 2, "yDimension": -3, "zDimension": 1, "Datas": []})",
         "\"yDimension\" is -3"},
        {"axis past the analysis cap", R"({"xDimension": 21, "yDimension": 1, "zDimension": 1, "Datas": []})",
         "\"xDimension\" is 21, must be 1 to 20"},
        {"unsigned past the int range", R"({"LevelID": 18446744073709551615, "xDimension": 1, "yDimension": 1,
             "zDimension": 1, "Datas": []})",
         "\"LevelID\" is 18446744073709551615, outside -2147483648 to 2147483647"},
        {"coordinate past the int range",
         R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 18446744073709551615, "y": 0, "z": 0}, "Direction": 1}]})",
         "Datas[0]: Position.\"x\" is 18446744073709551615"},
        {"rotation too large for a float", R"({"InitYRotation": 1e300, "xDimension": 1, "yDimension": 1,
             "zDimension": 1, "Datas": []})",
         "\"InitYRotation\" is 1e+300, too large for a float"},
        {"colour too large for a float",
         R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 1, "Color": {"r": -1e39}}]})",
         "Datas[0]: Color.\"r\" is -1e+39, too large for a float"},
        {"nested too deep", "{\"Datas\": " + std::string(300, '[') + std::string(300, ']') + "}",
         "nests deeper than 256 levels"},
        {"cell out of range",
         R"({"xDimension": 2, "yDimension": 2, "zDimension": 2, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 1},
             {"Position": {"x": 2, "y": 0, "z": 0}, "Direction": 1}]})",
         "Datas[1]: cell (2, 0, 0) is outside the 2x2x2 grid"},
        {"duplicate cell",
         R"({"xDimension": 2, "yDimension": 2, "zDimension": 2, "Datas": [
             {"Position": {"x": 1, "y": 1, "z": 0}, "Direction": 1},
             {"Position": {"x": 1, "y": 1, "z": 0}, "Direction": 3}]})",
         "Datas[1]: cell (1, 1, 0) already holds a tile"},
        {"direction 0",
         R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 0}]})",
         "Datas[0]: direction 0 of cell (0, 0, 0) is not 1 to 6"},
        {"direction 7",
         R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": 0, "y": 0, "z": 0}, "Direction": 7}]})",
         "Datas[0]: direction 7"},
        {"no direction",
         R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [{"Position": {"x": 0, "y": 0, "z": 0}}]})",
         "Datas[0]: \"Direction\" is missing"},
        {"no position", R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [{"Direction": 1}]})",
         "Datas[0]: \"Position\" is missing"},
        {"text coordinate",
         R"({"xDimension": 1, "yDimension": 1, "zDimension": 1, "Datas": [
             {"Position": {"x": "0", "y": 0, "z": 0}, "Direction": 1}]})",
         "Datas[0]: Position.\"x\" must be an integer"},
        {"fractional dimension", R"({"xDimension": 1.5, "yDimension": 1, "zDimension": 1, "Datas": []})",
         "\"xDimension\" must be an integer"},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure in this round of the loop.
        SCOPED_TRACE(c.name);
        try {
            BoardFile::Parse(c.text, "board.json");
            // Reached only if Parse returns normally. ADD_FAILURE isn't fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const BoardFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test: the message must begin with the source name given to Parse.
            EXPECT_EQ(std::string(e.what()).rfind("board.json: ", 0), 0u) << e.what();
        }
    }
}

// Sends one board through text, through a level and through a file, then makes it invalid to see
// that writing refuses it.
TEST(BoardFileTest, WriteReadRoundTripAndGrid) {
    BoardData board;
    board.LevelID = 12;
    board.InitYRotation = -30.0f;
    board.xDimension = 2;
    board.yDimension = 1;
    board.zDimension = 3;
    // The first tile leaves its colour at the default. The other channels, like the rotation, are
    // exact in binary, so comparing with == doesn't hinge on decimal rounding.
    board.Datas = {{{0, 0, 0}, 4, {}}, {{1, 0, 2}, 6, {0.25f, 0.5f, 0.75f, 1.0f}}};
    const BoardData back = BoardFile::Parse(BoardFile::Write(board), "round trip");
    EXPECT_EQ(back, board);

    LevelData level = BoardFile::ToLevelData(board);
    EXPECT_EQ(level.levelID, 12);
    EXPECT_EQ(level.dimension(), Vector3Int(2, 1, 3));
    EXPECT_EQ(level.blockNum(), 2);
    // Ties the file's direction numbers to the enum: 4 is Right here and 6 is Back on the next
    // line.
    EXPECT_EQ(level.Get(0, 0, 0), BlockDirection::Right);
    EXPECT_EQ(level.Get(1, 0, 2), BlockDirection::Back);

    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("zorrin_board_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "12.json").string();
    BoardFile::WriteFile(path, board);
    EXPECT_EQ(BoardFile::Read(path), board);
    // After a finished write no file with the added .tmp ending may be left next to the board.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A file that can't be opened must raise the same error type as bad content, so callers need
    // one catch.
    EXPECT_THROW(BoardFile::Read((dir / "missing.json").string()), BoardFileError);
    std::filesystem::remove_all(dir);

    // x = 5 lies outside the grid, which is 2 cells wide.
    board.Datas.push_back({{5, 0, 0}, 1, {}});
    EXPECT_THROW(BoardFile::Write(board), BoardFileError);  // never writes a board it could not read back
}

}  // namespace
}  // namespace ZorrinDemo::Algorithm
