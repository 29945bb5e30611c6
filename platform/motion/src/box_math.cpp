/*
 * Tests rays and moving boxes against oriented boxes by intersecting intervals of travel.
 * FromMatrix turns a local box and a world matrix into a centre, unit axes and half sizes, which
 * the other functions project onto. Both tests narrow one enter and exit pair axis by axis and
 * give up once the interval is empty. The axis with the latest entry supplies the hit normal.
 */
#include "box_math.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>

namespace Kinet::detail {
namespace {

// Below this speed along an axis, travel counts as parallel to the slab: position alone decides,
// and nothing is divided by a tiny number.
constexpr float kParallel = 1e-7f;

}  // namespace

OrientedBox OrientedBox::FromMatrix(const glm::mat4& world, const glm::vec3& localCenter,
                                    const glm::vec3& localSize) {
    OrientedBox box;
    box.center = glm::vec3(world * glm::vec4(localCenter, 1.0f));
    for (int i = 0; i < 3; ++i) {
        glm::vec3 column(world[i]);
        float len = glm::length(column);
        // A column of zero length gives a zero axis and, below, a zero half size, so a flattened
        // box stays free of NaN. A size of 2 under a column of length 3 gives a half size of 3.
        box.axis[i] = len > 0.0f ? column / len : glm::vec3(0.0f);
        box.half[i] = std::abs(localSize[i]) * 0.5f * len;
    }
    return box;
}

Bounds OrientedBox::WorldBounds() const {
    glm::vec3 ext(0.0f);
    // Each axis adds its absolute components times its half size. Halves of 1 turned 45 degrees
    // about z reach about 1.41 in x and y.
    for (int i = 0; i < 3; ++i) ext += glm::abs(axis[i]) * half[i];
    Bounds b;
    b.center = center;
    b.extents = ext;
    return b;
}

glm::vec3 OrientedBox::ClosestPoint(const glm::vec3& p) const {
    glm::vec3 d = p - center;
    glm::vec3 q = center;
    for (int i = 0; i < 3; ++i) {
        // Clamping the offset along each axis leaves a point inside a box with perpendicular axes
        // where it is.
        float s = std::clamp(glm::dot(d, axis[i]), -half[i], half[i]);
        q += axis[i] * s;
    }
    return q;
}

bool RayBox(const Ray& ray, float maxDistance, const OrientedBox& box, SweepResult& out) {
    if (ray.direction == glm::vec3(0.0f)) return false;
    glm::vec3 rel = ray.origin - box.center;
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float o = glm::dot(rel, box.axis[i]);
        float d = glm::dot(ray.direction, box.axis[i]);
        if (std::abs(d) < kParallel) {
            if (std::abs(o) > box.half[i]) return false;
            continue;
        }
        // Distances to the two faces across this axis, in multiples of the direction's length.
        // With o = -3, half 1 and d = 1 they are 2 and 4; a negative d swaps them.
        float t1 = (-box.half[i] - o) / d;
        float t2 = (box.half[i] - o) / d;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > enter) {
            enter = t1;
            enterAxis = i;
            enterSign = d > 0.0f ? -1.0f : 1.0f;
        }
        exit = std::min(exit, t2);
        if (enter > exit) return false;
    }
    // A negative entry means the origin is inside the box or the box lies behind it; both count as
    // a miss. An origin exactly on the entry face hits at distance 0.
    if (enterAxis < 0 || enter < 0.0f || enter > maxDistance) return false;
    out.distance = enter;
    out.normal = box.axis[enterAxis] * enterSign;
    return true;
}

bool SweepBox(const OrientedBox& moving, const glm::vec3& direction, float maxDistance,
              const OrientedBox& target, SweepResult& out) {
    // Separating axes of two boxes: their six face normals and the nine edge
    // crosses. Along each, the projections overlap during one interval of travel;
    // the boxes touch where all intervals overlap. The face normals come first,
    // as they settle most misses.
    glm::vec3 rel = target.center - moving.center;
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    glm::vec3 enterNormal(0.0f);
    auto axisInterval = [&](const glm::vec3& l) {
        // The sum of both boxes' half sizes projected onto l: they overlap on this axis while
        // their centres are at most r apart.
        float r = 0.0f;
        for (int i = 0; i < 3; ++i) {
            r += moving.half[i] * std::abs(glm::dot(moving.axis[i], l));
            r += target.half[i] * std::abs(glm::dot(target.axis[i], l));
        }
        float c = glm::dot(rel, l);
        float v = glm::dot(direction, l);
        // Without motion along l the overlap cannot change, so the interval is left as it was. A
        // zero direction thus turns the sweep into a plain overlap test.
        if (std::abs(v) < kParallel) return std::abs(c) <= r;
        // With the centres 5 apart, r = 1 and v = 1, the overlap lasts from 4 to 6.
        float t1 = (c - r) / v;
        float t2 = (c + r) / v;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > enter) {
            enter = t1;
            // The normal is turned against the travel, from the target towards the moving box.
            enterNormal = v > 0.0f ? -l : l;
        }
        exit = std::min(exit, t2);
        return enter <= exit && exit >= 0.0f && enter <= maxDistance;
    };
    for (int i = 0; i < 3; ++i) {
        if (!axisInterval(moving.axis[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!axisInterval(target.axis[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            glm::vec3 c = glm::cross(moving.axis[i], target.axis[j]);
            float len = glm::length(c);
            // Nearly parallel edges have a cross product too short to normalize; the face normals
            // already cover that case.
            if (len > 1e-5f && !axisInterval(c / len)) return false;
        }
    }
    // Already touching or overlapping at the start, so no face was entered and the reversed
    // direction serves as the normal.
    if (enter <= 0.0f) {
        out.distance = 0.0f;
        out.normal = -direction;
    } else {
        out.distance = enter;
        out.normal = enterNormal;
    }
    return true;
}

}  // namespace Kinet::detail
