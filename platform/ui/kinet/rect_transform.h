#pragma once
// Rect layout for widgets. A RectTransform sits beside an object's Transform and describes
// the object's rectangle relative to its parent's: anchors (fractions of the parent's rect),
// a pivot (a fraction of its own rect) and the anchored position (the pivot's offset from the
// anchor reference point). The Transform's local position stays the truth, so tweens that
// move the Transform (DOLocalMove, DOLocalPath) move widgets; the anchored position is read
// back from it. Changing a rect keeps the anchored positions of the children under it.
#include <array>
#include <glm/glm.hpp>

#include "kinet/application.h"
#include "kinet/objects.h"

namespace Kinet {

class Camera;

// Rect helpers (Kinet::Rect: x, y from the bottom-left corner, width, height).
inline glm::vec2 RectMin(const Rect& r) { return {r.x, r.y}; }
inline glm::vec2 RectMax(const Rect& r) { return {r.x + r.width, r.y + r.height}; }
inline glm::vec2 RectSize(const Rect& r) { return {r.width, r.height}; }
inline glm::vec2 RectCenter(const Rect& r) { return {r.x + r.width * 0.5f, r.y + r.height * 0.5f}; }
// Edges included.
inline bool RectContains(const Rect& r, glm::vec2 p) {
    return p.x >= r.x && p.y >= r.y && p.x <= r.x + r.width && p.y <= r.y + r.height;
}

class RectTransform final : public Component {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    RectTransform();

    glm::vec2 anchorMin() const { return anchorMin_; }
    glm::vec2 anchorMax() const { return anchorMax_; }
    glm::vec2 pivot() const { return pivot_; }
    glm::vec2 sizeDelta() const { return sizeDelta_; }
    glm::vec2 anchoredPosition() const;
    // Corner offsets from the anchors: lower left and upper right.
    glm::vec2 offsetMin() const;
    glm::vec2 offsetMax() const;

    // Each setter keeps the others' values (the anchored position above all).
    void SetAnchorMin(glm::vec2 value);
    void SetAnchorMax(glm::vec2 value);
    void SetPivot(glm::vec2 value);
    void SetSizeDelta(glm::vec2 value);
    void SetAnchoredPosition(glm::vec2 value);
    void SetOffsetMin(glm::vec2 value);
    void SetOffsetMax(glm::vec2 value);

    // The rectangle in local space, relative to the pivot.
    Rect rect() const;
    // World corners: bottom-left, top-left, top-right, bottom-right.
    std::array<glm::vec3, 4> GetWorldCorners() const;
    std::array<glm::vec3, 4> GetLocalCorners() const;

    // Sets the size along one axis as measured, keeping the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors the rect to one edge of the parent, `inset` from it, `size` long (layout groups).
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // The RectTransform of this object's parent; null when it has none.
    RectTransform* ParentRect() const;

    // Grows with every change of any rect's size (layouts use it to notice resizes).
    static std::uint64_t DimensionStamp() { return dimensionStamp_; }

    // Brings the local position in line with the parent's current rect, keeping the anchored
    // position (after the parent changed without telling, e.g. a canvas resize); recurses
    // into stretched children. Canvases call it each update.
    void Resync();

    // Forgets what the local position was written against (a root canvas placed in the world).
    void ResetAnchorReference() { hasRef_ = false; }
    // After SetParent: without worldPositionStays the anchored position, anchors and size delta
    // are kept and the local position follows the new parent's rect; with it the world
    // position is kept and the anchored position is read against the new parent.
    void ParentChanged(Transform* oldParent, bool worldPositionStays);

private:
    glm::vec2 AnchorReference() const;  // in the parent's local space
    glm::vec2 AnchorReferenceIn(const RectTransform* parent) const;
    glm::vec2 CachedReference() const;
    void WriteAnchored(glm::vec2 anchored);
    // After this rect's size or pivot changed: children keep their anchored positions.
    void RectChanged();

    // The parent's RectTransform, looked up again when the parent changes.
    mutable Ref<RectTransform> parentRect_;
    mutable const Transform* parentRectOf_ = nullptr;
    glm::vec2 anchorMin_{0.5f};
    glm::vec2 anchorMax_{0.5f};
    glm::vec2 pivot_{0.5f};
    glm::vec2 sizeDelta_{100.0f};
    // The anchor reference point the local position was last written against.
    mutable glm::vec2 ref_{0.0f};
    mutable bool hasRef_ = false;
    static inline std::uint64_t dimensionStamp_ = 0;
};

// Conversions between screen points (pixels from the bottom-left corner) and rects. A null
// camera means a screen-space overlay: world units are screen pixels.
class RectTransformUtility {
public:
    // The point where the ray through `screenPoint` meets the rect's plane, in the rect's local
    // space (relative to its pivot); false when the ray runs parallel to the plane.
    static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, glm::vec2 screenPoint,
                                                   const Camera* camera, glm::vec2& localPoint);
    static bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, glm::vec2 screenPoint,
                                                   const Camera* camera, glm::vec3& worldPoint);
    static glm::vec2 WorldToScreenPoint(const Camera* camera, const glm::vec3& world);
    static bool RectangleContainsScreenPoint(const RectTransform& rect, glm::vec2 screenPoint,
                                             const Camera* camera = nullptr);
};

}  // namespace Kinet
