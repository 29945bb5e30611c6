/*
 * Builds rays with unit directions and axis-aligned boxes kept as a centre and half sizes; growing
 * a box goes through its corners and back by FromMinMax.
 */
#include "kinet/geometry.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace Kinet {

// A zero direction stays zero instead of becoming NaN, so it can be tested for later.
Ray::Ray(const glm::vec3& o, const glm::vec3& d) : origin(o) {
    float len = glm::length(d);
    direction = len > 0.0f ? d / len : glm::vec3(0.0f);
}

Bounds Bounds::FromMinMax(const glm::vec3& min, const glm::vec3& max) {
    Bounds b;
    b.center = (min + max) * 0.5f;
    b.extents = (max - min) * 0.5f;
    return b;
}

void Bounds::Encapsulate(const glm::vec3& point) {
    *this = FromMinMax(glm::min(min(), point), glm::max(max(), point));
}

void Bounds::Encapsulate(const Bounds& other) {
    *this = FromMinMax(glm::min(min(), other.min()), glm::max(max(), other.max()));
}

bool Bounds::Contains(const glm::vec3& p) const {
    glm::vec3 lo = min();
    glm::vec3 hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// Boxes overlap when their centres are no further apart on each axis than the half sizes added up;
// touching counts.
bool Bounds::Intersects(const Bounds& o) const {
    glm::vec3 d = glm::abs(center - o.center);
    glm::vec3 r = extents + o.extents;
    return d.x <= r.x && d.y <= r.y && d.z <= r.z;
}

}  // namespace Kinet
