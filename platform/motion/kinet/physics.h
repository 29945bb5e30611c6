#pragma once
// Physics queries over the box colliders of active objects: ray casts and box
// casts, with layer masks and result caps, against the transforms as they stand
// at the moment of the query. A grid index keeps casts to the colliders near
// their path.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/geometry.h"
#include "kinet/objects.h"

namespace Kinet {

// Named layers 0..31; the built-in ones are "Default" 0, "TransparentFX" 1,
// "Ignore Raycast" 2, "Water" 4 and "UI" 5. A project names its own (8 and up).
class LayerMask {
public:
    static constexpr int kAllLayers = -1;
    static constexpr int kDefaultRaycastLayers = ~(1 << 2);

    // -1 for a name no layer carries.
    static int NameToLayer(std::string_view name);
    // Empty for an unnamed layer.
    static std::string LayerToName(int layer);
    // The mask of the named layers; unknown names are left out.
    static int GetMask(std::initializer_list<std::string_view> names);
    static void SetLayerName(int layer, std::string name);
    // Back to the built-in names only (tests).
    static void ResetLayerNames();
};

// A box on its object: a local box (centre, size; by default the unit cube)
// carried by the object's world transform. It counts while it is enabled and
// its object is active.
class BoxCollider final : public Component {
public:
    const glm::vec3& Center() const { return center_; }
    void SetCenter(const glm::vec3& center);
    const glm::vec3& Size() const { return size_; }
    void SetSize(const glm::vec3& size);
    // World axis-aligned bounds as the transforms stand now.
    Bounds WorldBounds() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    glm::vec3 center_{0.0f};
    glm::vec3 size_{1.0f};
    int slot_ = -1;
};

struct RaycastHit {
    BoxCollider* collider = nullptr;
    float distance = 0.0f;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};

    Transform* transform() const { return collider ? collider->transform() : nullptr; }
    GameObject* gameObject() const { return collider ? collider->gameObject() : nullptr; }
};

class Physics {
public:
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // The nearest collider the ray enters within maxDistance. A ray that starts
    // inside a collider does not hit that one.
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                        int layerMask = LayerMask::kDefaultRaycastLayers);
    static bool Raycast(const Ray& ray, float maxDistance = kInfinity,
                        int layerMask = LayerMask::kDefaultRaycastLayers);
    // Every collider the ray enters, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                              int layerMask = LayerMask::kDefaultRaycastLayers);
    // At most results.size() hits, the nearest ones, nearest first; returns the count.
    static int RaycastNonAlloc(const Ray& ray, std::span<RaycastHit> results,
                               float maxDistance = kInfinity,
                               int layerMask = LayerMask::kDefaultRaycastLayers);

    // An oriented box (centre, half extents, orientation) swept along a direction:
    // every collider it touches within maxDistance, nearest first. Colliders it
    // overlaps at the start are hit at distance 0, with the point (0, 0, 0) and
    // the normal against the direction.
    static std::vector<RaycastHit> BoxCastAll(const glm::vec3& center, const glm::vec3& halfExtents,
                                              const glm::vec3& direction,
                                              const glm::quat& orientation = glm::quat(1, 0, 0, 0),
                                              float maxDistance = kInfinity,
                                              int layerMask = LayerMask::kDefaultRaycastLayers);
    // At most results.size() hits, the nearest ones; returns the count.
    static int BoxCastNonAlloc(const glm::vec3& center, const glm::vec3& halfExtents,
                               const glm::vec3& direction, std::span<RaycastHit> results,
                               const glm::quat& orientation = glm::quat(1, 0, 0, 0),
                               float maxDistance = kInfinity,
                               int layerMask = LayerMask::kDefaultRaycastLayers);

    // How many colliders the last query tested exactly (for tests of the index).
    static int LastQueryTests();
};

}  // namespace Kinet
