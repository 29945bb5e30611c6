/*
 * Scrolls a content rectangle under a viewport, by dragging, by gliding after release and by a
 * normalized position. OnBeginDrag records where the pointer and content start, OnDrag places the
 * content from those two values, and LateUpdate measures the drag's speed, then uses it to glide
 * or spring back once the drag ends. CalculateOffset supplies the correction that returns the
 * content to its limits, in both the drag and the settling. Bounds are compared in the viewport's
 * local space. Moves that change the content's position raise onValueChanged.
 */
#include "kinet/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "kinet/time.h"

namespace Kinet {
namespace {

// Turns a pull past the edge into a smaller visible one that approaches viewSize but never reaches
// it. With a view of 200, a pull of 100 gives (1 - 1 / 1.275) * 200, about 43. The sign of the
// pull is kept.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0.0f) return 0.0f;
    const float sign = overStretching < 0.0f ? -1.0f : 1.0f;
    return (1.0f - (1.0f / ((std::fabs(overStretching) * 0.55f / viewSize) + 1.0f))) * viewSize * sign;
}

// A critically damped spring toward `target` (the elastic pull-back).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps omega finite when the smoothing time is zero. dt must be above zero, because
    // the overshoot branch divides by it; LateUpdate checks that before calling.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // The step has reached or passed the target, so it lands exactly there and the velocity
    // becomes zero, which prevents oscillation.
    if ((target - current > 0.0f) == (output > target)) {
        output = target;
        velocity = (output - target) / dt;
    }
    return output;
}

}  // namespace

RectTransform* ScrollRect::viewport() const {
    if (RectTransform* v = viewport_.Get()) return v;
    return GetComponent<RectTransform>();
}

ScrollRect::Bounds2 ScrollRect::ViewBounds() const {
    Bounds2 b;
    if (const RectTransform* v = viewport()) {
        const Rect r = v->rect();
        b.min = RectMin(r);
        b.max = RectMax(r);
    }
    return b;
}

// The content's world corners are brought into the viewport's space and enclosed in an
// axis-aligned box, so scaled or rotated content can still be compared with ViewBounds.
ScrollRect::Bounds2 ScrollRect::ContentBounds() const {
    Bounds2 b;
    const RectTransform* c = content();
    const RectTransform* v = viewport();
    if (c == nullptr || v == nullptr) return b;
    const auto corners = c->GetWorldCorners();
    const Transform* vt = v->transform();
    b.min = b.max = glm::vec2(vt->InverseTransformPoint(corners[0]));
    for (const auto& corner : corners) {
        const glm::vec2 p = glm::vec2(vt->InverseTransformPoint(corner));
        b.min = glm::min(b.min, p);
        b.max = glm::max(b.max, p);
    }
    return b;
}

// Gives 0 when the minimum edges (left or bottom) meet and 1 when the maximum edges do. A view of
// 0..100 over content of -50..250 hides 200, giving 50 / 200 = 0.25. Content that fits has nothing
// to divide by, so the result is just 0 or 1.
float ScrollRect::GetNormalized(int axis) const {
    const Bounds2 view = ViewBounds(), content = ContentBounds();
    const float hidden = content.size()[axis] - view.size()[axis];
    if (hidden <= 0.0001f) return view.min[axis] > content.min[axis] + 0.0001f ? 1.0f : 0.0f;
    return (view.min[axis] - content.min[axis]) / hidden;
}

// Inverts GetNormalized: 0.25 with 200 hidden puts the content's minimum 50 below the view's. The
// value isn't clamped, and neither movementType nor the axis switches are consulted.
void ScrollRect::SetNormalized(float value, int axis) {
    RectTransform* c = content();
    if (c == nullptr) return;
    const Bounds2 view = ViewBounds(), content = ContentBounds();
    const float hidden = content.size()[axis] - view.size()[axis];
    const float contentMin = view.min[axis] - value * hidden;
    const float shift = contentMin - content.min[axis];
    if (std::fabs(shift) <= 0.0001f) return;
    // The shift is in the viewport's space; the content moves in its parent's.
    const RectTransform* v = viewport();
    glm::vec3 along(0.0f);
    along[axis] = shift;
    const glm::vec3 world = v->transform()->TransformVector(along);
    Transform* ct = c->transform();
    const glm::vec3 local = ct->Parent() ? ct->Parent()->InverseTransformVector(world) : world;
    ct->SetLocalPosition(ct->LocalPosition() + local);
    // Stops any glide on this axis, which would otherwise carry the content off the position just
    // set.
    velocity_[axis] = 0.0f;
    onValueChanged.Raise(normalizedPosition());
}

void ScrollRect::SetNormalizedPosition(glm::vec2 value) {
    SetNormalized(value.x, 0);
    SetNormalized(value.y, 1);
}

// Returns the move that would bring the content back to its limits if it were first shifted by
// delta. For a view of 0..100, content at 20..320 gives -20 and content at -250..50 gives 50. Zero
// means no correction is needed.
glm::vec2 ScrollRect::CalculateOffset(glm::vec2 delta) const {
    glm::vec2 offset(0.0f);
    if (movementType == MovementType::Unrestricted) return offset;
    const Bounds2 view = ViewBounds();
    Bounds2 content = ContentBounds();
    content.min += delta;
    content.max += delta;
    for (int axis = 0; axis < 2; ++axis) {
        if ((axis == 0 && !horizontal) || (axis == 1 && !vertical)) continue;
        // A content smaller than the view keeps to its top (or left) edge.
        float min = content.min[axis], max = content.max[axis];
        if (max - min < view.size()[axis]) {
            if (axis == 1) {
                min = max - view.size()[axis];
            } else {
                max = min + view.size()[axis];
            }
        }
        // The range is now at least as long as the view, so a gap can be open at one end only and
        // one test per axis is enough.
        if (min > view.min[axis]) offset[axis] = view.min[axis] - min;
        else if (max < view.max[axis]) offset[axis] = view.max[axis] - max;
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(glm::vec2 position) {
    RectTransform* c = content();
    if (c == nullptr) return;
    const glm::vec2 now = c->anchoredPosition();
    // A locked axis keeps its current coordinate, whatever the drag or glide asked for.
    if (!horizontal) position.x = now.x;
    if (!vertical) position.y = now.y;
    if (position == now) return;
    c->SetAnchoredPosition(position);
    onValueChanged.Raise(normalizedPosition());
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData&) { velocity_ = glm::vec2(0.0f); }

void ScrollRect::OnBeginDrag(PointerEventData& data) {
    RectTransform* v = viewport();
    if (v == nullptr || content() == nullptr) return;
    glm::vec2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, data.position, data.pressEventCamera, local))
        return;
    // Both starting points are kept for the whole drag. OnDrag works from them rather than adding
    // up small steps, so rounding and the rubber band's resistance don't accumulate.
    pointerStartLocal_ = local;
    contentStart_ = content()->anchoredPosition();
    dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& data) {
    RectTransform* v = viewport();
    RectTransform* c = content();
    if (!dragging_ || v == nullptr || c == nullptr) return;
    glm::vec2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, data.position, data.pressEventCamera, local))
        return;
    glm::vec2 position = contentStart_ + (local - pointerStartLocal_);
    const glm::vec2 offset = CalculateOffset(position - c->anchoredPosition());
    // This puts the content exactly at its limit. The elastic case then lets it out again by the
    // damped amount; offset points inward, hence the subtraction.
    position += offset;
    if (movementType == MovementType::Elastic) {
        const Bounds2 view = ViewBounds();
        for (int axis = 0; axis < 2; ++axis) {
            if (offset[axis] != 0.0f) position[axis] -= RubberDelta(offset[axis], view.size()[axis]);
        }
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnDisable() {
    dragging_ = false;
    velocity_ = glm::vec2(0.0f);
    hasPrev_ = false;
}

// Settles the content first and samples the drag velocity afterwards. Unscaled time keeps
// scrolling alive when game time is slowed or stopped.
void ScrollRect::LateUpdate() {
    RectTransform* c = content();
    if (c == nullptr) return;
    const float dt = Time::unscaledDeltaTime();
    const glm::vec2 offset = CalculateOffset(glm::vec2(0.0f));
    if (!dragging_ && dt > 0.0f && (offset != glm::vec2(0.0f) || velocity_ != glm::vec2(0.0f))) {
        glm::vec2 position = c->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && offset[axis] != 0.0f) {
                float speed = velocity_[axis];
                position[axis] = SmoothDamp(position[axis], position[axis] + offset[axis], speed, elasticity, dt);
                if (std::fabs(speed) < 1.0f) speed = 0.0f;
                velocity_[axis] = speed;
            } else if (inertia) {
                // Raising the rate to dt makes the decay independent of frame rate: at a rate of
                // 0.25, two half-second steps each keep half the speed, the same as one full
                // second.
                velocity_[axis] *= std::pow(decelerationRate, dt);
                if (std::fabs(velocity_[axis]) < 1.0f) velocity_[axis] = 0.0f;
                position[axis] += velocity_[axis] * dt;
            } else {
                velocity_[axis] = 0.0f;
            }
        }
        if (movementType == MovementType::Clamped) position += CalculateOffset(position - c->anchoredPosition());
        SetContentAnchoredPosition(position);
    }
    if (dragging_ && inertia && dt > 0.0f && hasPrev_) {
        const glm::vec2 newVelocity = (c->anchoredPosition() - prevPosition_) / dt;
        // Blends toward the latest speed to even out jerky input: a dt of 0.02 takes a fifth of
        // the difference, and from 0.1 upward the new speed replaces the old. Holding the pointer
        // still lets the velocity fade before release.
        velocity_ += (newVelocity - velocity_) * std::min(1.0f, dt * 10.0f);
    }
    // Recorded outside drags too, so the first sample of a drag covers one frame's movement.
    // OnDisable clears hasPrev_ so a stale position isn't measured after re-enabling.
    prevPosition_ = c->anchoredPosition();
    hasPrev_ = true;
}

}  // namespace Kinet
