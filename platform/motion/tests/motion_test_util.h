#pragma once
// Small helpers shared by the motion tests.
#include <gtest/gtest.h>

#include <glm/vec3.hpp>

namespace Kinet {

inline void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace Kinet
