/*
 * Keeps anchored positions, sizes and pivots in step with the plain local position held by
 * Transform. The anchored position is not stored: it is the local position minus ref_, the cached
 * point in the parent that anchors and pivot pick out. A setter that moves this point reads the
 * anchored position first, changes its field, writes the position back with WriteAnchored and then
 * calls RectChanged. That call carries the change down to the children and tells the layout code.
 * The utility functions at the end project screen points onto a rect's plane.
 */
#include "kinet/rect_transform.h"

#include <cmath>

#include "kinet/camera.h"
#include "kinet/transform_hooks.h"
#include "src/ui_internal.h"

namespace Kinet {

namespace {
void OnParentChanged(Transform& transform, Transform* oldParent, bool worldPositionStays) {
    if (auto* rt = transform.gameObject()->GetComponent<RectTransform>()) rt->ParentChanged(oldParent, worldPositionStays);
}
}  // namespace

RectTransform::RectTransform() {
    // The static runs the installation once, when the first RectTransform is built, so the hook is
    // in place before any rect can change parent.
    static const bool installed = (SetParentChangedHook(&OnParentChanged), true);
    (void)installed;
}

void RectTransform::ParentChanged(Transform* oldParent, bool worldPositionStays) {
    // What the local position was written against under the old parent.
    const RectTransform* oldRect = oldParent != nullptr ? oldParent->gameObject()->GetComponent<RectTransform>() : nullptr;
    // Without a cached reference, the one under the old parent is worked out now, because
    // ParentRect() already leads to the new parent.
    const glm::vec2 oldRef = hasRef_ ? ref_ : AnchorReferenceIn(oldRect);
    // If the world position stays, the local position is accepted as it is and only its reference
    // is renewed. Otherwise the anchored position is kept: local 60 against an old reference of 50
    // is 10, and a new reference of 80 makes local 90.
    if (worldPositionStays) {
        ref_ = AnchorReference();
        hasRef_ = true;
    } else {
        WriteAnchored(glm::vec2(transform()->LocalPosition()) - oldRef);
    }
    // A stretched rect takes its size from the new parent.
    if (anchorMin_ != anchorMax_) RectChanged();
}

RectTransform* RectTransform::ParentRect() const {
    Transform* t = transform();
    Transform* parent = t != nullptr ? t->Parent() : nullptr;
    if (parent == nullptr) return nullptr;
    // The cache holds only for the parent it was filled from. A parent without a RectTransform is
    // not cached, so one added to it later is still found.
    if (parent == parentRectOf_) {
        if (RectTransform* cached = parentRect_.Get()) return cached;
    }
    RectTransform* found = parent->gameObject()->GetComponent<RectTransform>();
    parentRect_ = Ref<RectTransform>(found);
    parentRectOf_ = found != nullptr ? parent : nullptr;
    return found;
}

glm::vec2 RectTransform::AnchorReference() const { return AnchorReferenceIn(ParentRect()); }

// The pivot picks a point between the two anchors. In a parent 200 wide with its pivot at 0.5,
// anchors 0 and 1 with pivot 0.5 give -100 + 200 * 0.5 = 0. Without a parent rect the reference is
// the origin.
glm::vec2 RectTransform::AnchorReferenceIn(const RectTransform* parent) const {
    if (parent == nullptr) return glm::vec2(0.0f);
    const Rect pr = parent->rect();
    const glm::vec2 size = RectSize(pr);
    return RectMin(pr) + size * (anchorMin_ + (anchorMax_ - anchorMin_) * pivot_);
}

glm::vec2 RectTransform::CachedReference() const {
    if (!hasRef_) {
        ref_ = AnchorReference();
        hasRef_ = true;
    }
    return ref_;
}

glm::vec2 RectTransform::anchoredPosition() const {
    const glm::vec3 local = transform()->LocalPosition();
    // Uses the reference the position was last written against, even if the parent has changed
    // size since; Resync depends on this.
    return glm::vec2(local) - CachedReference();
}

void RectTransform::WriteAnchored(glm::vec2 anchored) {
    ref_ = AnchorReference();
    hasRef_ = true;
    Transform* t = transform();
    const glm::vec3 local = t->LocalPosition();
    const glm::vec2 xy = ref_ + anchored;
    // Leaves z alone and skips the write if nothing moved, so the transform is not touched
    // needlessly.
    if (xy.x != local.x || xy.y != local.y) t->SetLocalPosition(glm::vec3(xy, local.z));
}

void RectTransform::Resync() {
    // The argument is read against the old reference, and WriteAnchored then takes the new one, so
    // the rect follows its parent's anchors.
    WriteAnchored(anchoredPosition());
    const bool stretched = anchorMin_.x != anchorMax_.x || anchorMin_.y != anchorMax_.y;
    // Only a stretched rect changes size with its parent. For a fixed one the walk ends here, as
    // its own children see no difference.
    if (stretched) RectChanged();
}

void RectTransform::RectChanged() {
    ++dimensionStamp_;
    Transform* t = transform();
    for (int i = 0; i < t->ChildCount(); ++i) {
        // Children are brought up to date before the layout code hears of the change.
        if (auto* child = t->GetChild(i)->gameObject()->GetComponent<RectTransform>()) child->Resync();
    }
    detail::UiRectChanged(*this);
}

glm::vec2 RectTransform::offsetMin() const { return anchoredPosition() - sizeDelta_ * pivot_; }
glm::vec2 RectTransform::offsetMax() const { return anchoredPosition() + sizeDelta_ * (glm::vec2(1.0f) - pivot_); }

void RectTransform::SetAnchorMin(glm::vec2 value) {
    if (value == anchorMin_) return;
    // Must be read before the field changes: if no reference is cached yet, it is computed from
    // the current anchors.
    const glm::vec2 anchored = anchoredPosition();
    anchorMin_ = value;
    WriteAnchored(anchored);
    RectChanged();
}

void RectTransform::SetAnchorMax(glm::vec2 value) {
    if (value == anchorMax_) return;
    const glm::vec2 anchored = anchoredPosition();
    anchorMax_ = value;
    WriteAnchored(anchored);
    RectChanged();
}

void RectTransform::SetPivot(glm::vec2 value) {
    if (value == pivot_) return;
    const glm::vec2 anchored = anchoredPosition();
    pivot_ = value;
    WriteAnchored(anchored);
    RectChanged();
}

// The reference does not depend on the rect's own size, so no position is written and the rect
// grows around its pivot.
void RectTransform::SetSizeDelta(glm::vec2 value) {
    if (value == sizeDelta_) return;
    sizeDelta_ = value;
    RectChanged();
}

void RectTransform::SetAnchoredPosition(glm::vec2 value) { WriteAnchored(value); }

// Moves the lower left corner and keeps the upper right one. With size 100, pivot 0.5 and anchored
// 0, going from -50 to -30 gives size 80 and anchored 10, so the other edge stays at 50.
void RectTransform::SetOffsetMin(glm::vec2 value) {
    const glm::vec2 offset = value - offsetMin();
    const glm::vec2 anchored = anchoredPosition();
    sizeDelta_ -= offset;
    WriteAnchored(anchored + offset * (glm::vec2(1.0f) - pivot_));
    if (offset != glm::vec2(0.0f)) RectChanged();
}

void RectTransform::SetOffsetMax(glm::vec2 value) {
    const glm::vec2 offset = value - offsetMax();
    const glm::vec2 anchored = anchoredPosition();
    sizeDelta_ += offset;
    WriteAnchored(anchored + offset * pivot_);
    if (offset != glm::vec2(0.0f)) RectChanged();
}

// Coordinates are relative to the pivot. In a parent 200 wide, anchors 0 and 1 with sizeDelta -20
// give a width of 180, and x is -90 for pivot 0.5. The size is worked out through the parents on
// each call.
Rect RectTransform::rect() const {
    glm::vec2 parentSize(0.0f);
    if (const RectTransform* parent = ParentRect()) parentSize = RectSize(parent->rect());
    const glm::vec2 size = parentSize * (anchorMax_ - anchorMin_) + sizeDelta_;
    return Rect{-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

std::array<glm::vec3, 4> RectTransform::GetLocalCorners() const {
    const Rect r = rect();
    // The order is lower left, upper left, upper right, lower right.
    return {glm::vec3(r.x, r.y, 0.0f), glm::vec3(r.x, r.y + r.height, 0.0f),
            glm::vec3(r.x + r.width, r.y + r.height, 0.0f), glm::vec3(r.x + r.width, r.y, 0.0f)};
}

std::array<glm::vec3, 4> RectTransform::GetWorldCorners() const {
    auto corners = GetLocalCorners();
    const glm::mat4 m = transform()->LocalToWorldMatrix();
    for (auto& c : corners) c = glm::vec3(m * glm::vec4(c, 1.0f));
    return corners;
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int a = static_cast<int>(axis);
    glm::vec2 parentSize(0.0f);
    if (const RectTransform* parent = ParentRect()) parentSize = RectSize(parent->rect());
    glm::vec2 delta = sizeDelta_;
    // Solves the size formula of rect() for sizeDelta: 150 wanted in a fully stretched parent of
    // 200 stores -50.
    delta[a] = size - parentSize[a] * (anchorMax_[a] - anchorMin_[a]);
    SetSizeDelta(delta);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool end = edge == Edge::Top || edge == Edge::Right;
    const float anchor = end ? 1.0f : 0.0f;
    glm::vec2 anchored = anchoredPosition();
    glm::vec2 min = anchorMin_, max = anchorMax_;
    min[axis] = anchor;
    max[axis] = anchor;
    glm::vec2 delta = sizeDelta_;
    delta[axis] = size;
    // Insets count inward, so they are negative from the top and right edges. An inset of 10 from
    // the top with size 40 and pivot 0.5 gives -10 - 20 = -30.
    anchored[axis] = end ? -inset - size * (1.0f - pivot_[axis]) : inset + size * pivot_[axis];
    const bool changed = min != anchorMin_ || max != anchorMax_ || delta != sizeDelta_;
    // The fields are set together so that one RectChanged covers them all. A changed inset alone
    // only moves the rect, and its children move along.
    anchorMin_ = min;
    anchorMax_ = max;
    sizeDelta_ = delta;
    WriteAnchored(anchored);
    if (changed) RectChanged();
}

// ------------------------------------------------------------------ utility

namespace {

Ray ScreenRay(glm::vec2 screenPoint, const Camera* camera) {
    if (camera != nullptr) return camera->ScreenPointToRay(glm::vec3(screenPoint, 0.0f));
    // Without a camera, screen coordinates are taken as world coordinates and the ray runs
    // straight along z.
    return Ray(glm::vec3(screenPoint, -100.0f), glm::vec3(0.0f, 0.0f, 1.0f));
}

}  // namespace

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect, glm::vec2 screenPoint,
                                                              const Camera* camera, glm::vec3& worldPoint) {
    const Ray ray = ScreenRay(screenPoint, camera);
    const Transform* t = rect.transform();
    const glm::vec3 normal = t->Rotation() * glm::vec3(0.0f, 0.0f, -1.0f);
    const float denom = glm::dot(ray.direction, normal);
    // A ray almost parallel to the plane has no usable hit, and worldPoint is left as it was.
    if (std::fabs(denom) < 1e-6f) return false;
    const float distance = glm::dot(t->Position() - ray.origin, normal) / denom;
    worldPoint = ray.GetPoint(distance);
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, glm::vec2 screenPoint,
                                                              const Camera* camera, glm::vec2& localPoint) {
    glm::vec3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, world)) return false;
    localPoint = glm::vec2(rect.transform()->InverseTransformPoint(world));
    return true;
}

glm::vec2 RectTransformUtility::WorldToScreenPoint(const Camera* camera, const glm::vec3& world) {
    if (camera == nullptr) return glm::vec2(world);
    return glm::vec2(camera->WorldToScreenPoint(world));
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, glm::vec2 screenPoint,
                                                        const Camera* camera) {
    glm::vec2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local)) return false;
    // The point has been brought into the rect's own space, so a rotated or scaled rect needs no
    // special case.
    return RectContains(rect.rect(), local);
}

}  // namespace Kinet
