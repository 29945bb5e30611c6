#pragma once
// Intersection tests of rays and moving boxes against oriented boxes.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "kinet/geometry.h"

namespace Kinet::detail {

struct OrientedBox {
    glm::vec3 center{0.0f};
    glm::vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // unit length
    glm::vec3 half{0.5f};

    // A local box (centre, size) carried by a world matrix. A sheared matrix is
    // read through its columns, which then need not be perpendicular.
    static OrientedBox FromMatrix(const glm::mat4& world, const glm::vec3& localCenter,
                                  const glm::vec3& localSize);
    Bounds WorldBounds() const;
    glm::vec3 ClosestPoint(const glm::vec3& p) const;
};

struct SweepResult {
    float distance = 0.0f;
    glm::vec3 normal{0.0f};
};

// A ray against a box: the entry distance in [0, maxDistance]. A ray that starts
// inside the box does not hit it, as the engine's ray casts behave.
bool RayBox(const Ray& ray, float maxDistance, const OrientedBox& box, SweepResult& out);

// A box moving along a unit direction against a fixed box: the first distance
// in [0, maxDistance] at which they touch; 0 when they overlap at the start.
bool SweepBox(const OrientedBox& moving, const glm::vec3& direction, float maxDistance,
              const OrientedBox& target, SweepResult& out);

}  // namespace Kinet::detail
