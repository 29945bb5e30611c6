/*
 * Places objects in a tree of transforms. The local position, rotation and scale are what is
 * stored; world values are worked out on demand by walking up the parents, and world setters
 * convert back into the parent's space. SetParent keeps the parent link and the parent's child
 * list in step, and carries the scene and the active state along. Pose setters raise changeStamp_
 * on the changed transform alone, although its descendants move too.
 */
#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "engine.h"
#include "kinet/console.h"
#include "kinet/transform_hooks.h"

namespace Kinet {

namespace {
constexpr float kDegrees = 57.29578f;

ParentChangedHook& ParentHook() {
    static ParentChangedHook hook = nullptr;
    return hook;
}

// Gives a value from 0 up to but not including 360, so -90 becomes 270. The last test is needed
// for tiny negatives: -0.000001 + 360 rounds to 360 as a float and then becomes 0.
float Wrap360(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    if (wrapped >= 360.0f) wrapped -= 360.0f;
    return wrapped;
}

// An axis with a zero divisor gives 0 instead of infinity or NaN, which would spread through later
// matrices.
glm::vec3 SafeDivide(const glm::vec3& a, const glm::vec3& b) {
    glm::vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = b[i] == 0.0f ? 0.0f : a[i] / b[i];
    return r;
}
}  // namespace

glm::quat EulerToQuat(const glm::vec3& degrees) {
    glm::vec3 r = glm::radians(degrees);
    glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    // z first, then x, then y (each about the fixed axes).
    return qy * qx * qz;
}

glm::vec3 QuatToEuler(const glm::quat& rotation) {
    glm::quat q = glm::normalize(rotation);
    // Inverse of R = Ry * Rx * Rz: m[2][1] (row 1, column 2 in glm's column-major terms) = -sin(x).
    glm::mat3 m = glm::mat3_cast(q);
    float sinX = -m[2][1];
    // Rounding can push the sine just past 1, and asin would then return NaN.
    sinX = std::clamp(sinX, -1.0f, 1.0f);
    float x, y, z;
    // The limit lies at about 89.7 degrees. There x turns y and z about nearly the same axis, and
    // the atan2 arguments of the other branch shrink towards zero.
    if (std::abs(sinX) > 0.99999f) {
        // Gimbal lock: put everything into y.
        x = std::asin(sinX);
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    } else {
        x = std::asin(sinX);
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    }
    return {Wrap360(x * kDegrees), Wrap360(y * kDegrees), Wrap360(z * kDegrees)};
}

Transform::Transform() { isTransform_ = true; }

void Transform::SetLocalRotation(const glm::quat& rotation) {
    localRotation_ = glm::normalize(rotation);
    ++changeStamp_;
}

glm::mat4 Transform::LocalToWorldMatrix() const {
    // Applied to a point from right to left: scale, then rotation, then translation, then the
    // parent's matrix.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_) *
                      glm::mat4_cast(localRotation_) * glm::scale(glm::mat4(1.0f), localScale_);
    return parent_ ? parent_->LocalToWorldMatrix() * local : local;
}

glm::mat4 Transform::WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

glm::vec3 Transform::Position() const {
    // The local position is a point in the parent's space, so this transform's own rotation and
    // scale play no part.
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(const glm::vec3& position) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(position) : position;
    ++changeStamp_;
}

glm::quat Transform::Rotation() const {
    return parent_ ? parent_->Rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(const glm::quat& rotation) {
    localRotation_ =
        glm::normalize(parent_ ? glm::inverse(parent_->Rotation()) * rotation : rotation);
    ++changeStamp_;
}

void Transform::SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) {
    SetPosition(position);
    SetRotation(rotation);
}

glm::vec3 Transform::LossyScale() const {
    // Multiplies axis by axis and leaves rotation out, so the skew of a turned child under an
    // unevenly scaled parent doesn't show here.
    return parent_ ? parent_->LossyScale() * localScale_ : localScale_;
}

glm::vec3 Transform::Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
glm::vec3 Transform::Right() const { return Rotation() * glm::vec3(1, 0, 0); }
glm::vec3 Transform::Up() const { return Rotation() * glm::vec3(0, 1, 0); }

glm::vec3 Transform::TransformPoint(const glm::vec3& point) const {
    // With w = 1 the translation applies; TransformVector passes 0, which keeps rotation and scale
    // but drops the translation.
    return glm::vec3(LocalToWorldMatrix() * glm::vec4(point, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& point) const {
    return glm::vec3(WorldToLocalMatrix() * glm::vec4(point, 1.0f));
}
glm::vec3 Transform::TransformDirection(const glm::vec3& direction) const {
    return Rotation() * direction;
}
glm::vec3 Transform::InverseTransformDirection(const glm::vec3& direction) const {
    return glm::inverse(Rotation()) * direction;
}
glm::vec3 Transform::TransformVector(const glm::vec3& vector) const {
    return glm::vec3(LocalToWorldMatrix() * glm::vec4(vector, 0.0f));
}
glm::vec3 Transform::InverseTransformVector(const glm::vec3& vector) const {
    return glm::vec3(WorldToLocalMatrix() * glm::vec4(vector, 0.0f));
}

void Transform::Translate(const glm::vec3& translation, Space relativeTo) {
    if (relativeTo == Space::World) {
        SetPosition(Position() + translation);
    } else {
        // TransformDirection rotates without scaling, so a step of 2 covers 2 world units even on
        // a scaled object.
        SetPosition(Position() + TransformDirection(translation));
    }
}

void Transform::Rotate(const glm::vec3& eulerDegrees, Space relativeTo) {
    glm::quat delta = EulerToQuat(eulerDegrees);
    if (relativeTo == Space::Self) {
        // Multiplying on the right turns about the object's own axes; the world branch puts delta
        // on the left to turn about the world's axes.
        localRotation_ = glm::normalize(localRotation_ * delta);
        ++changeStamp_;
    } else {
        SetRotation(delta * Rotation());
    }
}

void Transform::LookAt(const glm::vec3& worldPosition, const glm::vec3& worldUp) {
    glm::vec3 forward = worldPosition - Position();
    // A target at the object's own position gives no direction, so the rotation stays as it was.
    if (glm::length(forward) < 1e-6f) return;
    forward = glm::normalize(forward);
    glm::vec3 up = worldUp;
    // When up is parallel to forward the cross product vanishes and can't be normalized. Looking
    // straight up, forward.y is 1, so the z axis takes over as up.
    if (glm::length(glm::cross(up, forward)) < 1e-6f)
        up = std::abs(forward.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    // Left-handed basis: right = up x forward.
    glm::vec3 right = glm::normalize(glm::cross(up, forward));
    glm::vec3 trueUp = glm::cross(forward, right);
    glm::mat3 basis(right, trueUp, forward);
    SetRotation(glm::quat_cast(basis));
}

Transform* Transform::Root() const {
    const Transform* t = this;
    while (t->parent_ != nullptr) t = t->parent_;
    return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= ChildCount()) return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Skips empty parts, so "a//b" and "/a/b" find the same child as "a/b". A path without a
        // name returns null at the end.
        if (name.empty()) continue;
        const Transform* next = nullptr;
        for (Transform* child : current->children_) {
            if (!child->IsDestroyed() && child->gameObject()->Name() == name) {
                // The first live child with the name is taken for good: a later sibling of the
                // same name isn't tried when the rest of the path fails.
                next = child;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        current = next;
    }
    return current == this ? nullptr : const_cast<Transform*>(current);
}

int Transform::GetSiblingIndex() const {
    if (parent_ == nullptr) return 0;
    auto& siblings = parent_->children_;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (parent_ == nullptr) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // The index counts the list without this transform. In A, B, C, moving A to 1 gives B, A, C.
    index = std::clamp(index, 0, static_cast<int>(siblings.size()));
    siblings.insert(siblings.begin() + index, this);
}

// ChildCount still includes this transform, so the value is one too high after the removal and the
// clamp brings it down to the end.
void Transform::SetAsLastSibling() { SetSiblingIndex(parent_ ? parent_->ChildCount() : 0); }

// A transform counts as its own child, which is how SetParent also refuses to make an object its
// own parent.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t != nullptr; t = t->parent_) {
        if (t == ancestor) return true;
    }
    return false;
}

void SetParentChangedHook(ParentChangedHook hook) { ParentHook() = hook; }

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || IsDestroyed()) return;
    if (parent != nullptr && (parent->IsDestroyed() || parent->IsChildOf(this))) {
        Debug::LogError(
            "SetParent refused: the new parent is destroyed or a descendant of the object");
        return;
    }
    GameObject* object = gameObject();
    Transform* oldParent = parent_;
    // Read before the links change, because these values are computed through the old parent.
    bool wasActive = object->ActiveInHierarchy();
    glm::vec3 worldPosition = Position();
    glm::quat worldRotation = Rotation();
    glm::vec3 worldScale = LossyScale();

    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    ++changeStamp_;
    auto& engine = detail::Engine::Get();
    if (parent_ != nullptr) {
        parent_->children_.push_back(this);
        // The object joins its parent's scene. Without a new parent no scene is set here.
        engine.SetScene(object, parent_->gameObject()->GetScene().handle);
    }
    if (worldPositionStays) {
        SetPosition(worldPosition);
        SetRotation(worldRotation);
        // A world scale of 2 under a parent scale of 4 becomes 0.5. When worldPositionStays is
        // false the local values stay and the object may jump in the world.
        localScale_ = parent_ ? SafeDivide(worldScale, parent_->LossyScale()) : worldScale;
    }
    // The hook runs once the links, scene and pose are settled, but before the activation change
    // is reported.
    if (ParentChangedHook hook = ParentHook()) hook(*this, oldParent, worldPositionStays);
    bool nowActive = object->ActiveInHierarchy();
    // Reported only when the effective state flips, as when an active object moves under an
    // inactive parent.
    if (wasActive != nowActive) engine.ActivationChanged(object, nowActive);
}

void Transform::DetachChildren() {
    // A copy, because SetParent removes the child from children_ while the loop runs.
    std::vector<Transform*> children = children_;
    for (Transform* child : children) child->SetParent(nullptr, true);
}

}  // namespace Kinet
