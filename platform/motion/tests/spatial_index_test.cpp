// The grid index against a plain loop over every box, on a random scene.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <vector>

#include "../src/box_math.h"
#include "../src/spatial_grid.h"

namespace Kinet::detail {
namespace {

// Holds 400 randomly turned boxes and 64 aligned tiles together with the grid built from their
// bounds. Tests treat the loop over boxes_ as the truth and the grid as a filter that must not
// change the answer.
class SpatialIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixed seeds make a failing query number repeatable within one build. Another toolchain
        // may draw a different scene, because the standard fixes neither the distributions' output
        // nor the argument order; the comparisons hold for either.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-6, 6), size(0.2f, 1.6f), angle(0, 6.28f);
        for (int i = 0; i < 400; ++i) {
            // An axis drawn as exactly zero would normalise to NaN; the offset keeps that draw
            // usable.
            glm::vec3 axis = glm::normalize(glm::vec3(pos(rng), pos(rng), pos(rng)) + 0.01f);
            glm::mat4 m = glm::translate(glm::mat4(1.0f), {pos(rng), pos(rng), pos(rng)}) *
                          glm::mat4_cast(glm::angleAxis(angle(rng), axis)) *
                          glm::scale(glm::mat4(1.0f), {size(rng), size(rng), size(rng)});
            // boxes_ and bounds_ grow in step, since the index the grid passes to a callback is
            // used to look up boxes_.
            boxes_.push_back(OrientedBox::FromMatrix(m, glm::vec3(0.0f), glm::vec3(1.0f)));
            bounds_.push_back(boxes_.back().WorldBounds());
        }
        // A slab of grid-aligned unit tiles as well.
        for (int x = 0; x < 8; ++x) {
            for (int z = 0; z < 8; ++z) {
                // Centres run from -3.5 to 3.5, so neighbours share whole faces. The tiles' tops
                // at -7.5 lie below the random boxes, which reach down to about -7.39 at most.
                glm::mat4 m = glm::translate(glm::mat4(1.0f), {x - 3.5f, -8.0f, z - 3.5f});
                boxes_.push_back(OrientedBox::FromMatrix(m, glm::vec3(0.0f), glm::vec3(1.0f)));
                bounds_.push_back(boxes_.back().WorldBounds());
            }
        }
        grid_.Build(bounds_);
    }

    std::vector<OrientedBox> boxes_;
    std::vector<Bounds> bounds_;
    SpatialGrid grid_;
};

TEST_F(SpatialIndexTest, NearestRayHitMatchesTestingEveryBox) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-10, 10), reach(1, 30);
    for (int q = 0; q < 3000; ++q) {
        Ray ray({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
        float maxDistance = reach(rng);
        // Both searches start from the same huge distance, so a miss on both sides compares equal
        // and a hit on one side alone fails.
        float best = 1e30f;
        for (const OrientedBox& box : boxes_) {
            SweepResult r;
            if (RayBox(ray, maxDistance, box, r)) best = std::min(best, r.distance);
        }
        float found = 1e30f;
        // A box can reach beyond the cell it is found in, so a first hit need not be the nearest.
        // The walk may stop only when the hit lies no farther than the current cell's exit: with a
        // hit at 7 and an exit at 5, a later cell could still hold a nearer box.
        grid_.WalkRay(
            ray, maxDistance,
            [&](uint32_t i) {
                SweepResult r;
                if (RayBox(ray, maxDistance, boxes_[i], r)) found = std::min(found, r.distance);
            },
            [&](float cellExit) { return found <= cellExit; });
        ASSERT_NEAR(found, best, 1e-3f) << "query " << q;
    }
}

TEST_F(SpatialIndexTest, WideWalkFindsEveryBoxASweepTouches) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-11, 11), half(0.1f, 0.8f), reach(0, 12);
    for (int q = 0; q < 600; ++q) {
        OrientedBox cast;
        cast.center = {u(rng), u(rng), u(rng)};
        glm::mat3 axes = glm::mat3_cast(glm::angleAxis(u(rng), glm::normalize(glm::vec3(1, 2, 3))));
        for (int i = 0; i < 3; ++i) {
            // Columns of a rotation matrix are perpendicular unit vectors, as box axes have to be.
            cast.axis[i] = axes[i];
            cast.half[i] = half(rng);
        }
        glm::vec3 dir = glm::normalize(glm::vec3(u(rng), u(rng), u(rng)));
        float maxDistance = reach(rng);
        int expected = 0;
        for (const OrientedBox& box : boxes_) {
            SweepResult r;
            if (SweepBox(cast, dir, maxDistance, box, r)) ++expected;
        }
        int found = 0;
        // The grid follows the cast's centre, widened by the half extents of its world bounds, and
        // SweepBox decides on each candidate. Comparing counts catches a skipped box and also one
        // reported twice.
        grid_.WalkWide(Ray(cast.center, dir), maxDistance, cast.WorldBounds().extents,
                       [&](uint32_t i) {
                           SweepResult r;
                           if (SweepBox(cast, dir, maxDistance, boxes_[i], r)) ++found;
                       });
        ASSERT_EQ(found, expected) << "query " << q;
    }
}

TEST(SweepBox, TouchingAndParallelCases) {
    OrientedBox target;
    target.center = {0, 0, 5};
    OrientedBox cast;
    cast.half = glm::vec3(0.25f);
    SweepResult r;
    // Sliding past exactly alongside a face counts as touching.
    cast.center = {0.75f, 0, 0};
    // Half widths 0.5 and 0.25 add up to the offset of 0.75, so the faces just meet. Contact comes
    // at 5 - 0.5 - 0.25 = 4.25; at 0.76 a gap of 0.01 remains.
    ASSERT_TRUE(SweepBox(cast, {0, 0, 1}, 10, target, r));
    EXPECT_NEAR(r.distance, 4.25f, 1e-5f);
    cast.center = {0.76f, 0, 0};
    EXPECT_FALSE(SweepBox(cast, {0, 0, 1}, 10, target, r));
    // Moving away from a box behind it never touches it.
    cast.center = {0, 0, 6};
    // The cast starts at z 5.75 and the target ends at 5.5, so the gap only widens.
    EXPECT_FALSE(SweepBox(cast, {0, 0, 1}, 10, target, r));
}

}  // namespace
}  // namespace Kinet::detail
