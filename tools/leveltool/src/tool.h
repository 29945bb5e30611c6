#pragma once
// Shared pieces of the leveltool commands.
#include <stdexcept>
#include <string>
#include <vector>

#include "game/level/board_file.h"
#include "game/level/level_data.h"

namespace LevelTool {

// Bad input (arguments or files): reported on stderr with exit code 2.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

constexpr int kMaxMakeCount = 100000;

// "X,Y,Z" with each part 1 to 255 and a grid small enough to analyse.
ZorrinDemo::Algorithm::Vector3Int ParseSize(const std::string& text);

// "#RRGGBB,#RRGGBB,..." (empty: no palette).
std::vector<ZorrinDemo::Algorithm::BoardColor> ParsePalette(const std::string& text);

// Blocks whose arrow points into the box from a face they lie on.
int CountInwardArrows(ZorrinDemo::Algorithm::LevelData& level);

}  // namespace LevelTool
