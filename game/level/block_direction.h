#pragma once
// Cells and arrow directions of the block-grid model. The direction numbers
// equal those of the gameplay tiles and of the board files.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <glm/vec3.hpp>

#include "kinet/ordered_map.h"

namespace ZorrinDemo::Algorithm {

using Kinet::OrderedMap;
using Vector3Int = glm::ivec3;

enum class BlockDirection : std::int32_t {
    None = 0,
    Up = 1,
    Down = 2,
    Left = 3,
    Right = 4,
    Forward = 5,
    Back = 6,
};

struct CellHash {
    std::size_t operator()(const Vector3Int& c) const noexcept {
        std::size_t h = static_cast<std::uint32_t>(c.x);
        h = h * 0x9E3779B1u ^ static_cast<std::uint32_t>(c.y);
        h = h * 0x9E3779B1u ^ static_cast<std::uint32_t>(c.z);
        return h;
    }
};

}  // namespace ZorrinDemo::Algorithm

template <>
struct Kinet::OrderedMapHash<ZorrinDemo::Algorithm::Vector3Int> : ZorrinDemo::Algorithm::CellHash {};

template <>
struct Kinet::OrderedMapHash<ZorrinDemo::Algorithm::BlockDirection> {
    std::size_t operator()(ZorrinDemo::Algorithm::BlockDirection d) const noexcept {
        return static_cast<std::size_t>(d);
    }
};

namespace ZorrinDemo::Algorithm {

// The six directions in their fixed order; "all six directions" always means this order.
inline constexpr std::array<BlockDirection, 6> kAllDirections = {
    BlockDirection::Up,   BlockDirection::Down,    BlockDirection::Left,
    BlockDirection::Right, BlockDirection::Forward, BlockDirection::Back,
};

// True for Up .. Back.
constexpr bool IsDirection(BlockDirection d) {
    return static_cast<int>(d) >= 1 && static_cast<int>(d) <= 6;
}

// The unit vector of a direction; None has none and throws std::out_of_range.
Vector3Int DirectionVector(BlockDirection d);

// The direction's name ("Up", ..., "None"); other values read as their number.
std::string DirectionName(BlockDirection d);

// "(x, y, z)".
std::string CellText(const Vector3Int& cell);

// "True" / "False", as the summaries write booleans.
inline const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace ZorrinDemo::Algorithm
