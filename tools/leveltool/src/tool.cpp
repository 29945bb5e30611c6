/*
 * Turns the size and palette texts of the command line into checked values, and counts arrows that
 * point inward on a level. The two parsers split at commas, check each part as it comes and throw
 * InputError quoting the faulty text, so a caller gets either a complete value or none.
 */
#include "tools/leveltool/src/tool.h"

#include <sstream>
#include <vector>

#include "game/level/board_file.h"
#include "kinet/numbers.h"

namespace LevelTool {

using ZorrinDemo::Algorithm::BoardFile;
using ZorrinDemo::Algorithm::Vector3Int;

Vector3Int ParseSize(const std::string& text) {
    std::vector<int> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto value = Kinet::Numbers::ParseInt(part);
        if (!value || *value < 1 || *value > BoardFile::kMaxDimension)
            throw InputError("--size \"" + text + "\": each of X,Y,Z must be a whole number from 1 to " +
                             std::to_string(BoardFile::kMaxDimension));
        parts.push_back(*value);
    }
    // getline yields no empty part after a final comma, so "5,5,5," also gives three parts and has
    // to be caught by its last character. The empty test comes first because back() needs a
    // non-empty string.
    if (parts.size() != 3 || text.empty() || text.back() == ',')
        throw InputError("--size \"" + text + "\": expected X,Y,Z");
    // A limit of its own: three sides that each pass can still make too large a grid.
    if (static_cast<long long>(parts[0]) * parts[1] * parts[2] > BoardFile::kMaxCells)
        throw InputError("--size \"" + text + "\": at most " + std::to_string(BoardFile::kMaxCells) + " cells");
    return {parts[0], parts[1], parts[2]};
}

std::vector<ZorrinDemo::Algorithm::BoardColor> ParsePalette(const std::string& text) {
    std::vector<ZorrinDemo::Algorithm::BoardColor> palette;
    if (text.empty()) return palette;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto color = BoardFile::ParseHtmlColor(part);
        if (!color) throw InputError("--palette: \"" + part + "\" is not a colour like #RRGGBB or #RRGGBBAA");
        palette.push_back(*color);
    }
    // The loop above cannot see this comma, because getline stops without an empty last part.
    if (text.back() == ',') throw InputError("--palette: a colour is missing after the last comma");
    return palette;
}

int CountInwardArrows(ZorrinDemo::Algorithm::LevelData& level) {
    const Vector3Int s = level.dimension();
    int inward = 0;
    for (const Vector3Int& b : level.GetBlocksAll()) {
        const Vector3Int v = level.GetDirectionVector(b);
        if (!level.IsInbound(b + v)) continue;  // leaves the box at once
        // In a 3x3x3 box, a block at (0, 1, 1) pointing to +x counts, while one at (1, 1, 1) never
        // does. A block on an edge lies on several faces but is counted once.
        const bool fromLowFace = (b.x == 0 && v.x > 0) || (b.y == 0 && v.y > 0) || (b.z == 0 && v.z > 0);
        const bool fromHighFace =
            (b.x == s.x - 1 && v.x < 0) || (b.y == s.y - 1 && v.y < 0) || (b.z == s.z - 1 && v.z < 0);
        if (fromLowFace || fromHighFace) ++inward;
    }
    return inward;
}

}  // namespace LevelTool
