/*
 * Reads and writes board files as LevelConfigData by way of the algorithm code's BoardData, so
 * BoardFile alone deals with the file format. FromBoardData and ToBoardData mirror each other: a
 * field added to only one of them is lost on reading or on writing.
 */
#include "game/level/config/level_config_data.h"

#include <nlohmann/json.hpp>

namespace Nuvix::Config {

namespace Level = ZorrinDemo::Algorithm;

LevelConfigData FromBoardData(const Level::BoardData& board) {
    LevelConfigData data;
    data.LevelID = board.LevelID;
    data.InitYRotation = board.InitYRotation;
    data.InitCameraZPosition = board.InitCameraZPosition;
    data.xDimension = board.xDimension;
    data.yDimension = board.yDimension;
    data.zDimension = board.zDimension;
    data.Datas.reserve(board.Datas.size());
    // Tiles keep their order, and the colour is passed as four separate channels.
    for (const auto& tile : board.Datas)
        data.Datas.emplace_back(tile.Position, tile.Direction, tile.Color.r, tile.Color.g, tile.Color.b, tile.Color.a);
    return data;
}

Level::BoardData ToBoardData(const LevelConfigData& data) {
    Level::BoardData board;
    board.LevelID = data.LevelID;
    board.InitYRotation = data.InitYRotation;
    board.InitCameraZPosition = data.InitCameraZPosition;
    board.xDimension = data.xDimension;
    board.yDimension = data.yDimension;
    board.zDimension = data.zDimension;
    board.Datas.reserve(data.Datas.size());
    for (const auto& tile : data.Datas)
        board.Datas.push_back({tile.Position, tile.Direction, {tile.Color.r, tile.Color.g, tile.Color.b, tile.Color.a}});
    return board;
}

// Turns the JSON library's exceptions into BoardFileError, so callers need to catch only one type
// for a malformed file. The source is put in front of the message to show which file was refused.
LevelConfigData ParseLevelConfigData(std::string_view text, const std::string& source) {
    try {
        return FromBoardData(Level::BoardFile::Parse(text, source));
    } catch (const nlohmann::json::exception& e) {
        // The JSON reader also refuses numbers it cannot hold; that is bad input too.
        throw BoardFileError(source + ": not valid JSON: " + e.what());
    }
}

// Goes through ToBoardData, so only the fields copied there reach the text.
std::string WriteLevelConfigData(const LevelConfigData& data) { return Level::BoardFile::Write(ToBoardData(data)); }

}  // namespace Nuvix::Config
