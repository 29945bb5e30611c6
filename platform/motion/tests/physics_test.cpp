/*
 * Checks layer masks, raycasts and box casts against box colliders, with distances worked out by
 * hand. Tests place boxes through one fixture helper, on the tile layer unless told otherwise, and
 * query with a mask for that layer. Most rays run along +z, so a distance is the box's near face
 * minus the ray's start. Several tests change the scene between queries without running a frame,
 * because queries have to follow the transforms at once.
 */
#include "kinet/physics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "kinet/host_testing.h"
#include "motion_test_util.h"

namespace Kinet {
namespace {

constexpr int kTileLayer = 8;

class PhysicsTest : public HostFixture {
protected:
    void BeforeBoot() override { LayerMask::SetLayerName(kTileLayer, "Tile"); }
    void TearDown() override {
        // Layer names are set through static calls, so the fixture takes its own name back out for
        // the tests that follow.
        LayerMask::ResetLayerNames();
        HostFixture::TearDown();
    }

    // Position, angles and scale are local, so under a parent the box ends up where the parent's
    // transform puts it. With the defaults it is a unit box reaching 0.5 from its centre.
    BoxCollider* Box(const glm::vec3& position, const glm::vec3& euler = glm::vec3(0.0f),
                     const glm::vec3& scale = glm::vec3(1.0f), Transform* parent = nullptr,
                     int layer = kTileLayer) {
        GameObject* object = GameObject::Create("Box", parent);
        object->SetLayer(layer);
        object->transform()->SetLocalPosition(position);
        object->transform()->SetLocalEulerAngles(euler);
        object->transform()->SetLocalScale(scale);
        return object->AddComponent<BoxCollider>();
    }

    const int tiles_ = 1 << kTileLayer;
};

TEST_F(PhysicsTest, LayerNames) {
    EXPECT_EQ(LayerMask::NameToLayer("Default"), 0);
    EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
    EXPECT_EQ(LayerMask::NameToLayer("Tile"), kTileLayer);
    EXPECT_EQ(LayerMask::NameToLayer("Nothing"), -1);
    // A name that is not known adds no bit, so the mask is 256 + 32 = 288, not an error.
    EXPECT_EQ(LayerMask::GetMask({"Tile", "UI", "Nothing"}), (1 << 8) | (1 << 5));
    EXPECT_EQ(LayerMask::LayerToName(8), "Tile");
}

// The distance counts just for cases that hit; the misses carry 0 as filler.
struct RayCase {
    const char* name;
    glm::vec3 euler;
    glm::vec3 scale;
    float offsetX;  // ray along +z at this x, from z = -10
    bool hits;
    float distance;
};

TEST_F(PhysicsTest, RaycastAgainstRotatedAndScaledBoxes) {
    // One box at z = 5 per case; distances worked out by hand.
    const RayCase cases[] = {
        {"unit", {0, 0, 0}, {1, 1, 1}, 0.0f, true, 14.5f},
        {"edge of unit", {0, 0, 0}, {1, 1, 1}, 0.5f, true, 14.5f},
        {"beside unit", {0, 0, 0}, {1, 1, 1}, 0.6f, false, 0},
        // Turned 45 degrees about y: a diamond |x| + |z - 5| <= sqrt(1/2).
        {"turned, centre", {0, 45, 0}, {1, 1, 1}, 0.0f, true, 15.0f - 0.70710678f},
        {"turned, off centre", {0, 45, 0}, {1, 1, 1}, 0.6f, true, 15.0f - 0.10710678f},
        {"long in z", {0, 0, 0}, {1, 1, 4}, 0.0f, true, 13.0f},
        {"wide in x", {0, 0, 0}, {3, 1, 1}, 1.4f, true, 14.5f},
        {"tipped about z", {0, 0, 90}, {3, 1, 1}, 1.4f, false, 0},
    };
    // For example, the box long in z starts at 5 - 2 = 3, so a ray from -10 travels 13. The box
    // tipped about z stands its width of 3 upright and reaches 0.5 in x, so the ray at 1.4 passes
    // it. A ray exactly on the edge at 0.5 counts as a hit.
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        BoxCollider* box = Box({0, 0, 5}, c.euler, c.scale);
        RaycastHit hit;
        bool found = Physics::Raycast(Ray({c.offsetX, 0, -10}, {0, 0, 1}), hit, 100.0f, tiles_);
        EXPECT_EQ(found, c.hits);
        if (found && c.hits) {
            EXPECT_EQ(hit.collider, box);
            EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
            ExpectNear(hit.point, {c.offsetX, 0, c.distance - 10});
        }
        // Destroying at once matters: no frame runs between cases, and a box left at z = 5 could
        // be hit in the next one.
        Object::DestroyImmediate(box->gameObject());
    }
}

TEST_F(PhysicsTest, HitNormalPointAndParentTransforms) {
    GameObject* root = GameObject::Create("Root");
    root->transform()->SetPosition({0, 0, 4});
    root->transform()->SetEulerAngles({0, 90, 0});  // the child's local +z becomes world +x
    root->transform()->SetLocalScale({2, 2, 2});
    // The local z of 1 is doubled by the root's scale, turned onto world +x and added to the
    // root's position.
    BoxCollider* box = Box({0, 0, 1}, {0, 0, 0}, {1, 1, 1}, root->transform());
    // World centre (2, 0, 4), half size 1.
    RaycastHit hit;
    // The near face is at z = 4 - 1 = 3, 13 units from the start.
    ASSERT_TRUE(Physics::Raycast(Ray({2, 0, -10}, {0, 0, 1}), hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, box);
    EXPECT_EQ(hit.gameObject(), box->gameObject());
    EXPECT_NEAR(hit.distance, 13.0f, 1e-4f);
    // Normals come back in world space; in the turned box's own axes this face does not point
    // along z.
    ExpectNear(hit.normal, {0, 0, -1});
    ASSERT_TRUE(Physics::Raycast(Ray({10, 0, 4}, {-1, 0, 0}), hit, 100.0f, tiles_));
    // From the side the face is at x = 2 + 1 = 3, so the ray from 10 travels 7.
    EXPECT_NEAR(hit.distance, 7.0f, 1e-4f);
    ExpectNear(hit.normal, {1, 0, 0});
}

TEST_F(PhysicsTest, OnlyActiveEnabledCollidersOnMaskedLayersCount) {
    BoxCollider* front = Box({0, 0, 1});
    BoxCollider* back = Box({0, 0, 5});
    Ray ray({0, 0, -10}, {0, 0, 1});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, front);

    // The front box is switched off in one way at a time and restored after, so that each check
    // rests on a single cause.
    front->gameObject()->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, back);
    front->gameObject()->SetActive(true);

    front->SetEnabled(false);
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, back);
    front->SetEnabled(true);

    // An inactive parent hides its children's colliders too.
    GameObject* parent = GameObject::Create("Parent");
    // The parent stands at the origin, so this local position is also the world one, in front of
    // both other boxes.
    BoxCollider* nearest = Box({0, 0, -5}, {}, {1, 1, 1}, parent->transform());
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, nearest);
    parent->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, front);

    // Another layer is skipped by the mask; the default mask sees it.
    front->gameObject()->SetLayer(0);
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_EQ(hit.collider, back);
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider, front);
    // "Ignore Raycast" is outside the default mask.
    front->gameObject()->SetLayer(2);
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider, back);

    // Destroyed colliders are gone after the frame.
    Object::Destroy(back->gameObject());
    Host::RunFrames(1);
    // Nothing is left to hit: the back box is destroyed, the front one is on layer 2, outside this
    // mask, and the nearest has an inactive parent.
    EXPECT_FALSE(Physics::Raycast(ray, 100.0f, tiles_));
}

// No frame runs anywhere in this test, so a query that relied on positions stored at the last
// frame would fail it.
TEST_F(PhysicsTest, QueriesSeeTransformsAsTheyStandNow) {
    BoxCollider* box = Box({0, 0, 5});
    Ray ray({0, 0, -10}, {0, 0, 1});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    box->transform()->SetLocalPosition({3, 0, 5});
    EXPECT_FALSE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    box->transform()->SetLocalPosition({0, 0, 2});
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    // The near face is at 2 - 0.5 = 1.5, and 1.5 + 10 = 11.5.
    EXPECT_NEAR(hit.distance, 11.5f, 1e-4f);
    box->transform()->SetLocalScale({1, 1, 3});
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    // Scale 3 makes the half depth 1.5 and moves the face to 0.5.
    EXPECT_NEAR(hit.distance, 10.5f, 1e-4f);
    // Collider size and transform scale multiply: a third times 3 gives the depth of 1 back, and
    // with it the distance 11.5.
    box->SetSize({1, 1, 1.0f / 3.0f});
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    EXPECT_NEAR(hit.distance, 11.5f, 1e-4f);

    // Moves of an ancestor count too: re-parenting, turning and moving the parent.
    GameObject* root = GameObject::Create("Root");
    box->transform()->SetParent(root->transform(), true);
    box->transform()->SetLocalPosition({0, 0, 2});
    root->transform()->SetPosition({0, 0, 1});
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    // Root z 1 plus local z 2 puts the centre at 3 and the face at 2.5.
    EXPECT_NEAR(hit.distance, 12.5f, 1e-4f);
    root->transform()->Rotate({0, 90, 0});  // the box swings to x = 2
    EXPECT_FALSE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    // The identity rotation, with w first, swings the box back into the ray's path.
    root->transform()->SetRotation(glm::quat(1, 0, 0, 0));
    ASSERT_TRUE(Physics::Raycast(ray, hit, 100.0f, tiles_));
    root->transform()->SetEulerAngles({0, -90, 0});
    EXPECT_FALSE(Physics::Raycast(ray, hit, 100.0f, tiles_));
}

TEST_F(PhysicsTest, RaycastAllNearestFirstWithCapAndReach) {
    std::vector<BoxCollider*> row;
    // Made out of order on purpose, so creation order cannot pass for sorting: row[1] is the
    // nearest at z = 2 and row[3] the next at z = 4.
    for (int z : {8, 2, 6, 4}) row.push_back(Box({0, 0, static_cast<float>(z)}));
    Ray ray({0, 0, 0}, {0, 0, 1});
    std::vector<RaycastHit> all = Physics::RaycastAll(ray, 100.0f, tiles_);
    ASSERT_EQ(all.size(), 4u);
    const float expected[] = {1.5f, 3.5f, 5.5f, 7.5f};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(all[i].distance, expected[i], 1e-4f);
    EXPECT_EQ(all[0].collider, row[1]);

    std::array<RaycastHit, 2> two;
    // The array's size is the cap, and the hits kept must be the nearest two rather than the first
    // two found.
    ASSERT_EQ(Physics::RaycastNonAlloc(ray, two, 100.0f, tiles_), 2);
    EXPECT_EQ(two[0].collider, row[1]);
    EXPECT_EQ(two[1].collider, row[3]);

    // Reach 5.5 includes the third box's face exactly; 5.4 does not.
    EXPECT_EQ(Physics::RaycastAll(ray, 5.5f, tiles_).size(), 3u);
    EXPECT_EQ(Physics::RaycastAll(ray, 5.4f, tiles_).size(), 2u);
    // A ray that starts inside a box does not hit that box.
    all = Physics::RaycastAll(Ray({0, 0, 2}, {0, 0, 1}), 100.0f, tiles_);
    // The box at z = 2 holds the start and drops out. The next face, at 3.5, is 1.5 away.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_NEAR(all[0].distance, 1.5f, 1e-4f);
}

TEST_F(PhysicsTest, BoxCastAllDistancesStartOverlapsAndCaps) {
    // It spans z = 0 to 1, while the cast box spans -0.25 to 0.25.
    BoxCollider* start = Box({0, 0, 0.5f});  // overlaps the cast box where it starts
    BoxCollider* near = Box({0, 0, 3});
    BoxCollider* far = Box({0, 0, 6});
    // Its near side is at x = 1.5, well outside the cast's reach of 0.25.
    Box({2, 0, 3});  // beside the path
    glm::vec3 half(0.25f);
    std::vector<RaycastHit> hits =
        Physics::BoxCastAll({0, 0, 0}, half, {0, 0, 1}, glm::quat(1, 0, 0, 0), 20.0f, tiles_);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].collider, start);
    // Unlike a ray that starts inside a box, a box cast reports what it overlaps at the start:
    // distance 0 and, here, a normal opposite to the cast's direction.
    EXPECT_EQ(hits[0].distance, 0.0f);
    ExpectNear(hits[0].point, {0, 0, 0});
    ExpectNear(hits[0].normal, {0, 0, -1});
    EXPECT_EQ(hits[1].collider, near);
    EXPECT_NEAR(hits[1].distance, 2.25f, 1e-4f);  // 3 - 0.5 - 0.25
    ExpectNear(hits[1].point, {0, 0, 2.5f});
    ExpectNear(hits[1].normal, {0, 0, -1});
    EXPECT_EQ(hits[2].collider, far);
    EXPECT_NEAR(hits[2].distance, 5.25f, 1e-4f);

    std::array<RaycastHit, 2> two;
    EXPECT_EQ(Physics::BoxCastNonAlloc({0, 0, 0}, half, {0, 0, 1}, two, glm::quat(1, 0, 0, 0),
                                       20.0f, tiles_),
              2);
    EXPECT_EQ(two[0].collider, start);
    EXPECT_EQ(two[1].collider, near);
    // The far box needs 6 - 0.5 - 0.25 = 5.25, so a reach of 5 leaves two hits.
    EXPECT_EQ(
        Physics::BoxCastAll({0, 0, 0}, half, {0, 0, 1}, glm::quat(1, 0, 0, 0), 5.0f, tiles_).size(),
        2u);
}

TEST_F(PhysicsTest, BoxCastAgainstRotatedTargetsAndWithARotatedBox) {
    glm::vec3 half(0.25f);
    glm::quat none(1, 0, 0, 0);
    // A unit box turned 45 degrees about z reaches sqrt(1/2) from its centre
    // sideways: at x = 0.9 its corner comes to 0.193, inside the cast's 0.25.
    BoxCollider* turned = Box({0.9f, 0, 5}, {0, 0, 45});
    std::vector<RaycastHit> hits =
        Physics::BoxCastAll({0, 0, 0}, half, {0, 0, 1}, none, 20, tiles_);
    ASSERT_EQ(hits.size(), 1u);
    // A turn about z leaves the extent along z alone, so the distance is still 5 - 0.5 - 0.25.
    EXPECT_NEAR(hits[0].distance, 4.25f, 1e-4f);
    // At x = 1.0 the corner stops at 0.293: missed.
    turned->transform()->SetLocalPosition({1.0f, 0, 5});
    EXPECT_TRUE(Physics::BoxCastAll({0, 0, 0}, half, {0, 0, 1}, none, 20, tiles_).empty());
    // The cast box itself turned 45 degrees about z reaches 0.354 sideways.
    Object::DestroyImmediate(turned->gameObject());
    Box({0.8f, 0, 5});  // near face at x = 0.3
    // Unturned, the cast reaches 0.25 and misses the face at 0.3; turned, its corner at 0.354 gets
    // there.
    EXPECT_TRUE(Physics::BoxCastAll({0, 0, 0}, half, {0, 0, 1}, none, 20, tiles_).empty());
    hits = Physics::BoxCastAll({0, 0, 0}, half, {0, 0, 1}, EulerToQuat({0, 0, 45}), 20, tiles_);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].distance, 4.25f, 1e-4f);
}

// Checks the work done as well as the hits. The bounds are far below the 1000 tiles but leave
// slack, so they rule out a scan of the whole board without fixing an exact count.
TEST_F(PhysicsTest, BoardCastsTestOnlyTheCollidersAlongTheirPath) {
    // A 10 x 10 x 10 board of unit tiles centred on the origin.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            for (int z = 0; z < 10; ++z) Box({x - 4.5f, y - 4.5f, z - 4.5f});
    RaycastHit hit;
    // Tile centres lie on halves, so 0.5 runs through the middle of a row and not along a seam.
    // The board's face is at z = -5, 15 from the start.
    ASSERT_TRUE(Physics::Raycast(Ray({0.5f, 0.5f, -20}, {0, 0, 1}), hit, 100.0f, tiles_));
    EXPECT_NEAR(hit.distance, 15.0f, 1e-4f);
    // Read straight after the query it belongs to, since the figure is for the last one.
    EXPECT_LT(Physics::LastQueryTests(), 20);
    // All ten tiles of the row, and a box cast down a column.
    EXPECT_EQ(Physics::RaycastAll(Ray({0.5f, 0.5f, -20}, {0, 0, 1}), 100.0f, tiles_).size(), 10u);
    EXPECT_LT(Physics::LastQueryTests(), 60);
    // The half size of 0.475 is a little under the tile's 0.5, which keeps the cast clear of the
    // neighbouring columns.
    std::vector<RaycastHit> column = Physics::BoxCastAll(
        {0.5f, 4.5f, 0.5f}, glm::vec3(0.475f), {0, -1, 0}, glm::quat(1, 0, 0, 0), 20, tiles_);
    ASSERT_EQ(column.size(), 10u);
    EXPECT_EQ(column[0].distance, 0.0f);  // the tile the cast starts in
    // The cast box's underside is at 4.5 - 0.475 = 4.025 and the next tile's top at 3.5 + 0.5 = 4.
    EXPECT_NEAR(column[1].distance, 0.025f, 1e-4f);
    EXPECT_LT(Physics::LastQueryTests(), 100);
}

}  // namespace
}  // namespace Kinet
