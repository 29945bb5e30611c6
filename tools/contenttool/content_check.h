#pragma once
// The content check of contenttool: loads a prepared asset folder (plain or
// scrambled) the way the game does and reports every problem it finds.
#include <string>
#include <vector>

namespace ContentTool {

struct Problem {
    std::string File;  // asset address, "Config/LevelRange.csv"
    int Row = 0;       // 1-based line or entry; 0 when the whole file is meant
    std::string Message;
    std::string Text() const;  // "file:row: message"
};

// Everything wrong with the content under `root`; empty when clean.
std::vector<Problem> CheckContent(const std::string& root);

// The board rule: every tile can be taken out, one at a time, each when no
// tile stands on its line to the edge of the grid.
struct BoardCells {
    int X = 0, Y = 0, Z = 0;
    struct Cell {
        int x, y, z, direction;
    };
    std::vector<Cell> Tiles;
};
bool IsClearable(const BoardCells& board);

}  // namespace ContentTool
