#pragma once
// Board files: the JSON text of one classic or story level (grid size, opening
// view and every tile with its cell, arrow direction and colour). Reading checks
// every entry, so a bad file is refused with a message naming the entry instead
// of producing a broken board.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/level/block_direction.h"
#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm {

struct BoardColor {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    bool operator==(const BoardColor&) const = default;
};

struct BoardTile {
    Vector3Int Position{0, 0, 0};
    int Direction = 1;  // Up 1, Down 2, Left 3, Right 4, Front 5, Back 6
    BoardColor Color;   // white unless the file says otherwise
    bool operator==(const BoardTile&) const = default;
};

struct BoardData {
    int LevelID = 0;
    float InitYRotation = -45.0f;
    float InitCameraZPosition = 1.0f;
    int xDimension = 0;
    int yDimension = 0;
    int zDimension = 0;
    std::vector<BoardTile> Datas;  // in file order

    int TileCount() const { return xDimension * yDimension * zDimension; }
    int TileEntityCount() const { return static_cast<int>(Datas.size()); }
    bool operator==(const BoardData&) const = default;
};

// A board that cannot be used; the message names the source and the entry.
class BoardFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BoardFile {
public:
    BoardFile() = delete;

    // The link analysis costs about blocks x blocks x line length, so the longest axis bounds it
    // as much as the cell count does (a 1x32x250 board takes ten times as long as a 20x20x20 one).
    // At 20 per axis the worst boards measured take seconds and a few hundred MB in an optimised
    // build (bench/level_bench.cpp, "AtReaderCap"): a full grid of random directions about 3.8 s
    // and 240 MB, a snake whose every block is blocked by all before it about 1.1 s. A 30x30x30
    // grid would take about a minute and 2.8 GB. The game's boards are at most 10 per axis.
    static constexpr int kMaxDimension = 20;
    static constexpr long long kMaxCells = 20LL * 20 * 20;

    // Parses and checks board text: a JSON object whose left-out members keep their defaults;
    // "Datas" must be present. Refused: a non-positive or too large dimension, a cell out of range,
    // two tiles in one cell, a direction outside 1 to 6, a member of the wrong type.
    static BoardData Parse(std::string_view text, const std::string& source);
    static BoardData Read(const std::string& path);
    // Checks an in-memory board by the same rules (Parse and Write both do).
    static void Validate(const BoardData& board, const std::string& source);

    // Two-space indented JSON with the members in their usual order.
    static std::string Write(const BoardData& board);
    // Writes through a temporary file renamed into place, so a failed write leaves the old file;
    // throws Kinet::FileSystemError when the file cannot be written.
    static void WriteFile(const std::string& path, const BoardData& board);

    // The grid of a board: each tile's cell takes its direction (colours are dropped).
    static LevelData ToLevelData(const BoardData& board);
    // The board of a level: one tile per block in block order, each coloured with an entry of the
    // palette picked from the shared random source (so a seeded tool gets the same colours again);
    // all white without a palette. The opening view keeps its defaults.
    static BoardData FromLevelData(LevelData& level, const std::vector<BoardColor>& palette = {});

    // "#RRGGBB" or "#RRGGBBAA" (the "#" optional, hex digits in either case); none otherwise.
    static std::optional<BoardColor> ParseHtmlColor(std::string_view text);
};

}  // namespace ZorrinDemo::Algorithm
