/*
 * Turns directions and cells into the unit steps and texts the level code works with. Up and Down
 * move along y, Left and Right along x, Forward and Back along z, so a step changes one coordinate
 * by one.
 */
#include "game/level/block_direction.h"

#include <stdexcept>

#include "kinet/format.h"

namespace ZorrinDemo::Algorithm {

Vector3Int DirectionVector(BlockDirection d) {
    switch (d) {
        case BlockDirection::Up: return {0, 1, 0};
        case BlockDirection::Down: return {0, -1, 0};
        case BlockDirection::Left: return {-1, 0, 0};
        case BlockDirection::Right: return {1, 0, 0};
        case BlockDirection::Forward: return {0, 0, 1};
        case BlockDirection::Back: return {0, 0, -1};
        default: break;
    }
    // None ends up here too, so callers can use this function as the check that a direction can be
    // walked.
    throw std::out_of_range(Kinet::Format("no direction vector for direction {0}", static_cast<int>(d)));
}

std::string DirectionName(BlockDirection d) {
    switch (d) {
        case BlockDirection::None: return "None";
        case BlockDirection::Up: return "Up";
        case BlockDirection::Down: return "Down";
        case BlockDirection::Left: return "Left";
        case BlockDirection::Right: return "Right";
        case BlockDirection::Forward: return "Forward";
        case BlockDirection::Back: return "Back";
    }
    return std::to_string(static_cast<int>(d));
}

std::string CellText(const Vector3Int& cell) { return Kinet::Format("({0}, {1}, {2})", cell.x, cell.y, cell.z); }

}  // namespace ZorrinDemo::Algorithm
