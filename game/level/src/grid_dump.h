#pragma once
// The grid dump shared by the level model and the level asset record.
#include <string>

#include "game/level/block_direction.h"

namespace ZorrinDemo::Algorithm::detail {

// "关卡数据：\n", then per layer y upwards "第 {0} 层:\n" and one row per z downwards of " {0}" per x.
template <typename CellAt>
std::string GridDumpText(const Vector3Int& dimension, CellAt cellAt) {
    std::string text = "关卡数据：\n";
    for (int y = 0; y < dimension.y; ++y) {
        text += "第 " + std::to_string(y) + " 层:\n";
        for (int z = dimension.z - 1; z >= 0; --z) {
            for (int x = 0; x < dimension.x; ++x) {
                text += ' ';
                text += DirectionName(cellAt(x, y, z));
            }
            text += '\n';
        }
    }
    return text;
}

}  // namespace ZorrinDemo::Algorithm::detail
