#pragma once
// A level's board file: grid size, opening view and every tile with its
// cell, arrow direction and colour (a JSON object, possibly scrambled).
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/level/board_file.h"

namespace Nuvix::Config {

struct TileConfigData {
    glm::ivec3 Position{0};
    int Direction = 0;  // Up 1, Down 2, Left 3, Right 4, Front 5, Back 6
    glm::vec4 Color{1.0f};  // r, g, b, a from 0 to 1

    TileConfigData() = default;
    TileConfigData(glm::ivec3 position, int direction) : Position(position), Direction(direction) {}
    TileConfigData(int x, int y, int z, int direction) : Position(x, y, z), Direction(direction) {}
    TileConfigData(glm::ivec3 position, int direction, float r, float g, float b, float a)
        : Position(position), Direction(direction), Color(r, g, b, a) {}
    bool operator==(const TileConfigData&) const = default;
};

struct LevelConfigData {
    // The largest dimension a board may have: the board reader's cap (the snapshot's cell key would hold 255).
    static constexpr int MaxDimension = ZorrinDemo::Algorithm::BoardFile::kMaxDimension;

    int LevelID = 0;
    float InitYRotation = -45.0f;
    float InitCameraZPosition = 1.0f;
    int xDimension = 0;
    int yDimension = 0;
    int zDimension = 0;
    std::vector<TileConfigData> Datas;

    int TileCount() const { return xDimension * yDimension * zDimension; }
    int TileEntityCount() const { return static_cast<int>(Datas.size()); }
    bool operator==(const LevelConfigData&) const = default;
};

// A board file that cannot be used; the message names the file and the entry.
using BoardFileError = ZorrinDemo::Algorithm::BoardFileError;

// Reads and checks a board file's (plain) text with the level tooling's board
// reader. Members left out keep their defaults; "Datas" must be present.
// `source` names the file in errors.
LevelConfigData ParseLevelConfigData(std::string_view json, const std::string& source);

// The board file's text for a record (two-space indented JSON).
std::string WriteLevelConfigData(const LevelConfigData& data);

// The same board in the level tooling's terms, and back.
ZorrinDemo::Algorithm::BoardData ToBoardData(const LevelConfigData& data);
LevelConfigData FromBoardData(const ZorrinDemo::Algorithm::BoardData& board);

}  // namespace Nuvix::Config
