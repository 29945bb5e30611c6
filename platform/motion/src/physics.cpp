/*
 * Answers ray and box casts against the enabled box colliders and keeps the table of layer names.
 * Colliders enter and leave the shared PhysicsWorld as they are enabled and disabled. Each walk
 * first calls Sync, which rebuilds world boxes and grid if something changed. The grid then
 * proposes collider indices, a cheap bounds test and the layer mask thin them out, and the exact
 * test decides. Single raycasts keep the nearest hit as they go, while the other queries collect,
 * sort and cut.
 */
#include "kinet/physics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "box_math.h"
#include "spatial_grid.h"

namespace Kinet {
namespace {

std::array<std::string, 32> BuiltInLayers() {
    std::array<std::string, 32> names;
    names[0] = "Default";
    names[1] = "TransparentFX";
    names[2] = "Ignore Raycast";
    names[4] = "Water";
    names[5] = "UI";
    return names;
}

// The table is built on first use and shared by the LayerMask functions, so renaming a layer
// affects later lookups everywhere.
std::array<std::string, 32>& LayerNames() {
    static std::array<std::string, 32> names = BuiltInLayers();
    return names;
}

bool InMask(int layer, int mask) {
    // The range check must come before the shift, since shifting by 32 or more is undefined. With
    // mask 33, layers 0 and 5 pass.
    return layer >= 0 && layer < 32 && (static_cast<unsigned>(mask) >> layer & 1u) != 0;
}

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
    // Unnamed layers hold empty strings, so an empty name would otherwise match the first of them.
    if (name.empty()) return -1;
    const auto& names = LayerNames();
    for (int i = 0; i < 32; ++i) {
        if (names[static_cast<size_t>(i)] == name) return i;
    }
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer >= 32) return {};
    return LayerNames()[static_cast<size_t>(layer)];
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    unsigned mask = 0;
    for (std::string_view name : names) {
        int layer = NameToLayer(name);
        // Unknown names add nothing. With the built-in names, "Default" and "UI" give 1 | 32 = 33.
        if (layer >= 0) mask |= 1u << layer;
    }
    return static_cast<int>(mask);
}

void LayerMask::SetLayerName(int layer, std::string name) {
    if (layer < 0 || layer >= 32) return;
    LayerNames()[static_cast<size_t>(layer)] = std::move(name);
}

void LayerMask::ResetLayerNames() { LayerNames() = BuiltInLayers(); }

// The registry of colliders in play, with their world boxes and the grid over
// them, brought up to date before each query when anything has moved.
class PhysicsWorld {
public:
    static PhysicsWorld& Instance() {
        static PhysicsWorld world;
        return world;
    }

    // slot_ is the collider's index in colliders_ and is negative while it is not registered,
    // which makes a second Add harmless. The world stores plain pointers and does not own the
    // colliders.
    void Add(BoxCollider* collider) {
        if (collider->slot_ >= 0) return;
        collider->slot_ = static_cast<int>(colliders_.size());
        colliders_.push_back(collider);
        dirty_ = true;
    }

    void Remove(BoxCollider* collider) {
        int slot = collider->slot_;
        if (slot < 0) return;
        BoxCollider* last = colliders_.back();
        // The last collider fills the gap, so removal needs no shifting. If the removed collider
        // is itself the last, its slot_ is written here first, so the reset to -1 must come
        // afterwards.
        colliders_[static_cast<size_t>(slot)] = last;
        last->slot_ = slot;
        colliders_.pop_back();
        collider->slot_ = -1;
        dirty_ = true;
    }

    // Centre and size belong to the collider and not to its Transform, so their setters report a
    // change here.
    void MarkDirty() { dirty_ = true; }

    void Sync() {
        std::uint64_t stamp = Transform::ChangeStamp();
        // Any change of stamp rebuilds all boxes, and an unchanged scene costs only this
        // comparison.
        if (!dirty_ && stamp == stamp_) return;
        stamp_ = stamp;
        dirty_ = false;
        boxes_.resize(colliders_.size());
        bounds_.resize(colliders_.size());
        // Siblings (the tiles of a board) share their parent's world matrix.
        const Transform* parent = nullptr;
        glm::mat4 parentWorld(1.0f);
        for (size_t i = 0; i < colliders_.size(); ++i) {
            const BoxCollider* c = colliders_[i];
            const Transform* t = c->transform();
            // The parent's matrix is reused only while neighbours in the list share a parent.
            if (i == 0 || t->Parent() != parent) {
                parent = t->Parent();
                parentWorld = parent ? parent->LocalToWorldMatrix() : glm::mat4(1.0f);
            }
            glm::mat4 local = glm::mat4_cast(t->LocalRotation());
            glm::vec3 scale = t->LocalScale();
            // Scaling the columns of the rotation applies scale before rotation; the position then
            // fills the fourth column.
            for (int axis = 0; axis < 3; ++axis) local[axis] *= scale[axis];
            local[3] = glm::vec4(t->LocalPosition(), 1.0f);
            boxes_[i] = detail::OrientedBox::FromMatrix(parentWorld * local, c->center_, c->size_);
            bounds_[i] = boxes_[i].WorldBounds();
        }
        // Indices handed out by the grid are valid for colliders_, boxes_ and bounds_ alike,
        // because all three share one order.
        grid_.Build(bounds_);
    }

    bool Candidate(uint32_t index, int mask) const {
        const BoxCollider* c = colliders_[index];
        // The layer is read at query time, so changing it needs no rebuild.
        return InMask(c->gameObject()->Layer(), mask);
    }

    std::vector<BoxCollider*> colliders_;
    std::vector<detail::OrientedBox> boxes_;
    std::vector<Bounds> bounds_;
    detail::SpatialGrid grid_;
    bool dirty_ = true;
    std::uint64_t stamp_ = 0;
    // Number of exact tests run by the latest walk; boxes dropped by the cheap checks are not
    // counted.
    int lastTests_ = 0;
};

namespace {

// A ray's path, set up for quick tests against axis-aligned boxes.
struct Path {
    glm::vec3 origin;
    glm::vec3 inverse;  // 1 / direction; infinite along axes it does not move on
    float maxDistance;

    Path(const Ray& ray, float maxDistance) : origin(ray.origin), maxDistance(maxDistance) {
        // Division by zero is intended here and gives the infinity that Meets looks for.
        for (int a = 0; a < 3; ++a) inverse[a] = 1.0f / ray.direction[a];
    }

    // Whether the path meets the box (grown by `grow` on each side) within its
    // length, also from inside. A cheap cull before the exact tests.
    bool Meets(const Bounds& box, const glm::vec3& grow) const {
        // Starting at 0 rejects boxes behind the origin and accepts one around it. Along +x, a box
        // from 4 to 6 narrows the range to 4..6 when maxDistance is 10, but with maxDistance 3 it
        // becomes 4..3 and fails.
        float t0 = 0.0f;
        float t1 = maxDistance;
        for (int a = 0; a < 3; ++a) {
            float lo = box.center[a] - box.extents[a] - grow[a] - origin[a];
            float hi = box.center[a] + box.extents[a] + grow[a] - origin[a];
            // Without movement on this axis the origin must already lie between the faces.
            // Multiplying instead could give 0 * infinity, which is NaN.
            if (std::isinf(inverse[a])) {
                if (lo > 0.0f || hi < 0.0f) return false;
                continue;
            }
            float n = lo * inverse[a];
            float f = hi * inverse[a];
            // A negative direction meets the high face first.
            if (n > f) std::swap(n, f);
            t0 = std::max(t0, n);
            t1 = std::min(t1, f);
            if (t0 > t1) return false;
        }
        return true;
    }
};

// Slack on the cull so that boxes touching exactly are left to the exact test.
const glm::vec3 kCullSlack(1e-4f);

// Sorting comes before cutting so that the nearest hits survive; hits at equal distance keep the
// order in which they were found.
void SortAndCap(std::vector<RaycastHit>& hits, size_t cap) {
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance < b.distance;
    });
    if (hits.size() > cap) hits.resize(cap);
}

int CopyOut(const std::vector<RaycastHit>& hits, std::span<RaycastHit> results) {
    size_t n = std::min(hits.size(), results.size());
    std::copy_n(hits.begin(), n, results.begin());
    return static_cast<int>(n);
}

// Walks the ray through the index and calls onHit for each collider it enters;
// stop(distance) as for the grid walk. False for a ray that can hit nothing.
template <typename OnHit, typename Stop>
bool WalkRayHits(const Ray& ray, float maxDistance, int mask, OnHit&& onHit, Stop&& stop) {
    PhysicsWorld& world = PhysicsWorld::Instance();
    world.Sync();
    // Reset before the early return, so a ray that can hit nothing reports 0 tests.
    world.lastTests_ = 0;
    // Written as a negated comparison so that a NaN distance is refused too.
    if (ray.direction == glm::vec3(0.0f) || !(maxDistance >= 0.0f)) return false;
    Path path(ray, maxDistance);
    world.grid_.WalkRay(
        ray, maxDistance,
        [&](uint32_t i) {
            if (!path.Meets(world.bounds_[i], kCullSlack) || !world.Candidate(i, mask)) return;
            ++world.lastTests_;
            detail::SweepResult r;
            if (detail::RayBox(ray, maxDistance, world.boxes_[i], r)) {
                onHit(RaycastHit{world.colliders_[i], r.distance, ray.GetPoint(r.distance),
                                 r.normal});
            }
        },
        stop);
    // True says that the walk took place, not that anything was hit.
    return true;
}

std::vector<RaycastHit> CollectRay(const Ray& ray, float maxDistance, int mask, size_t cap) {
    std::vector<RaycastHit> hits;
    if (cap == 0) return hits;
    WalkRayHits(
        ray, maxDistance, mask, [&](const RaycastHit& hit) { hits.push_back(hit); },
        [](float) { return false; });
    SortAndCap(hits, cap);
    return hits;
}

std::vector<RaycastHit> CollectBox(const glm::vec3& center, const glm::vec3& halfExtents,
                                   const glm::vec3& direction, const glm::quat& orientation,
                                   float maxDistance, int mask, size_t cap) {
    PhysicsWorld& world = PhysicsWorld::Instance();
    world.Sync();
    world.lastTests_ = 0;
    std::vector<RaycastHit> hits;
    float len = glm::length(direction);
    if (cap == 0 || !(len > 0.0f) || !(maxDistance >= 0.0f)) return hits;
    // With a unit direction, distances along the path are world units whatever length the caller
    // passed.
    glm::vec3 dir = direction / len;

    detail::OrientedBox cast;
    cast.center = center;
    glm::mat3 axes = glm::mat3_cast(glm::normalize(orientation));
    for (int i = 0; i < 3; ++i) {
        cast.axis[i] = axes[i];
        cast.half[i] = std::abs(halfExtents[i]);
    }
    // Boxes whose bounds the cast's bounds never reach along the path are passed
    // over before the exact test.
    Bounds castBounds = cast.WorldBounds();
    Path path(Ray(center, dir), maxDistance);
    // Growing each target by the cast's half size lets the cast be treated as a moving point: with
    // half size 1, a target from 4 to 6 is reached when the centre is at 3, apart from the slack.
    glm::vec3 grow = castBounds.extents + kCullSlack;
    world.grid_.WalkWide(Ray(center, dir), maxDistance, castBounds.extents, [&](uint32_t i) {
        if (!path.Meets(world.bounds_[i], grow) || !world.Candidate(i, mask)) return;
        ++world.lastTests_;
        const detail::OrientedBox& target = world.boxes_[i];
        detail::SweepResult r;
        if (!detail::SweepBox(cast, dir, maxDistance, target, r)) return;
        glm::vec3 point(0.0f);
        // A hit at distance 0 keeps point at the world origin, so it must not be read as a contact
        // point.
        if (r.distance > 0.0f) point = target.ClosestPoint(center + dir * r.distance);
        hits.push_back({world.colliders_[i], r.distance, point, r.normal});
    });
    SortAndCap(hits, cap);
    return hits;
}

}  // namespace

void BoxCollider::SetCenter(const glm::vec3& center) {
    center_ = center;
    PhysicsWorld::Instance().MarkDirty();
}

void BoxCollider::SetSize(const glm::vec3& size) {
    size_ = size;
    PhysicsWorld::Instance().MarkDirty();
}

Bounds BoxCollider::WorldBounds() const {
    // Computed from the current transform and not from the stored boxes, so it needs neither
    // registration nor a Sync.
    return detail::OrientedBox::FromMatrix(transform()->LocalToWorldMatrix(), center_, size_)
        .WorldBounds();
}

void BoxCollider::OnEnable() { PhysicsWorld::Instance().Add(this); }

void BoxCollider::OnDisable() { PhysicsWorld::Instance().Remove(this); }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask) {
    bool found = false;
    WalkRayHits(
        ray, maxDistance, layerMask,
        [&](const RaycastHit& h) {
            // At equal distance the first hit found is kept. On a miss the caller's hit is left
            // unchanged.
            if (found && h.distance >= hit.distance) return;
            found = true;
            hit = h;
        },
        // Boxes met in later cells cannot be entered before this cell's far wall.
        [&](float cellExit) { return found && hit.distance <= cellExit; });
    return found;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask) {
    RaycastHit hit;
    return Raycast(ray, hit, maxDistance, layerMask);
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask) {
    return CollectRay(ray, maxDistance, layerMask, SIZE_MAX);
}

int Physics::RaycastNonAlloc(const Ray& ray, std::span<RaycastHit> results, float maxDistance,
                             int layerMask) {
    // The size of results is the cap, so when there are more hits than room the nearest ones are
    // returned.
    return CopyOut(CollectRay(ray, maxDistance, layerMask, results.size()), results);
}

std::vector<RaycastHit> Physics::BoxCastAll(const glm::vec3& center, const glm::vec3& halfExtents,
                                            const glm::vec3& direction,
                                            const glm::quat& orientation, float maxDistance,
                                            int layerMask) {
    return CollectBox(center, halfExtents, direction, orientation, maxDistance, layerMask,
                      SIZE_MAX);
}

int Physics::BoxCastNonAlloc(const glm::vec3& center, const glm::vec3& halfExtents,
                             const glm::vec3& direction, std::span<RaycastHit> results,
                             const glm::quat& orientation, float maxDistance, int layerMask) {
    return CopyOut(CollectBox(center, halfExtents, direction, orientation, maxDistance, layerMask,
                              results.size()),
                   results);
}

int Physics::LastQueryTests() { return PhysicsWorld::Instance().lastTests_; }

}  // namespace Kinet
