/*
 * Keeps a list of enabled cameras and converts points between world, viewport and screen space.
 * OnEnable and OnDisable maintain the list, which main and allCameras filter again on every call.
 * Projection goes from world to camera space, then to viewport and to pixels; ScreenToWorldPoint
 * runs the same steps backwards, and ScreenPointToRay builds on it. In each of these spaces z is
 * the depth along the camera's local z axis, in world units. Drawing itself is left to one handler
 * shared by all cameras.
 */
#include "kinet/camera.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "kinet/application.h"

namespace Kinet {
namespace {

constexpr float kDegToRad = 0.017453292f;

std::vector<Ref<Camera>>& EnabledCameras() {
    // Built on first use, so it is ready whichever static object asks for it first.
    static std::vector<Ref<Camera>> cameras;
    return cameras;
}

std::function<void(Camera&)>& RenderHandler() {
    static std::function<void(Camera&)> handler;
    return handler;
}

// Guards the projection against a point in the camera's plane.
float SafeDepth(float z) {
    constexpr float kMin = 1e-7f;
    // The sign is kept, so a point behind the camera stays behind; exactly 0 becomes a small
    // positive depth.
    if (std::abs(z) >= kMin) return z;
    return z < 0.0f ? -kMin : kMin;
}

}  // namespace

Camera* Camera::main() {
    // Cameras are tried in the order they were enabled, so the earliest one with the tag wins.
    for (const Ref<Camera>& ref : EnabledCameras()) {
        Camera* camera = ref.Get();
        if (camera && camera->IsActiveAndEnabled() && camera->CompareTag("MainCamera")) {
            return camera;
        }
    }
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> cameras;
    for (const Ref<Camera>& ref : EnabledCameras()) {
        Camera* camera = ref.Get();
        if (camera && camera->IsActiveAndEnabled()) cameras.push_back(camera);
    }
    return cameras;
}

void Camera::OnEnable() {
    auto& cameras = EnabledCameras();
    // Removing this camera's own entry first keeps it listed once; enabling it again moves it to
    // the end. Dead references are dropped on the way.
    std::erase_if(cameras,
                  [this](const Ref<Camera>& r) { return !r.IsAlive() || r.Get() == this; });
    cameras.emplace_back(this);
}

void Camera::OnDisable() {
    std::erase_if(EnabledCameras(),
                  [this](const Ref<Camera>& r) { return !r.IsAlive() || r.Get() == this; });
}

int Camera::PixelWidth() const {
    return targetTexture_ ? targetTexture_->width() : Application::screenWidth();
}

int Camera::PixelHeight() const {
    return targetTexture_ ? targetTexture_->height() : Application::screenHeight();
}

float Camera::Aspect() const {
    int h = PixelHeight();
    return h > 0 ? static_cast<float>(PixelWidth()) / static_cast<float>(h) : 1.0f;
}

void Camera::Render() {
    // The count rises even when no handler is set.
    ++renderCount_;
    if (RenderHandler()) RenderHandler()(*this);
}

void Camera::SetRenderHandler(std::function<void(Camera&)> handler) {
    RenderHandler() = std::move(handler);
}

glm::vec3 Camera::ToLocal(const glm::vec3& world) const {
    const Transform* t = transform();
    // Only rotation and position are undone; the transform's scale has no effect on the view.
    return glm::inverse(t->Rotation()) * (world - t->Position());
}

glm::vec3 Camera::ToWorld(const glm::vec3& local) const {
    const Transform* t = transform();
    return t->Position() + t->Rotation() * local;
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    glm::vec3 l = ToLocal(world);
    float halfHeight;
    if (orthographic_) {
        halfHeight = orthographicSize_;
    } else {
        // Half the height visible at the point's depth. With a field of view of 60 degrees and
        // depth 10 it is about 5.77, so a point 5.77 above the axis lands at viewport y = 1.
        // Behind the camera it is negative, which mirrors x and y.
        halfHeight = SafeDepth(l.z) * std::tan(fieldOfView_ * kDegToRad * 0.5f);
    }
    float halfWidth = halfHeight * Aspect();
    return {(l.x / halfWidth + 1.0f) * 0.5f, (l.y / halfHeight + 1.0f) * 0.5f, l.z};
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    glm::vec3 v = WorldToViewportPoint(world);
    return {v.x * static_cast<float>(PixelWidth()), v.y * static_cast<float>(PixelHeight()), v.z};
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
    // At least 1, so that an empty target does not divide by zero.
    float w = static_cast<float>(std::max(1, PixelWidth()));
    float h = static_cast<float>(std::max(1, PixelHeight()));
    // Pixels become -1 to 1 across the view: x = 600 of 800 gives 0.5.
    float nx = screen.x / w * 2.0f - 1.0f;
    float ny = screen.y / h * 2.0f - 1.0f;
    // In perspective, depth 0 puts every pixel at the camera's own position.
    float halfHeight =
        orthographic_ ? orthographicSize_ : screen.z * std::tan(fieldOfView_ * kDegToRad * 0.5f);
    float halfWidth = halfHeight * Aspect();
    return ToWorld({nx * halfWidth, ny * halfHeight, screen.z});
}

Ray Camera::ScreenPointToRay(const glm::vec3& screen) const {
    glm::vec3 origin = ScreenToWorldPoint({screen.x, screen.y, near_});
    // Orthographic rays are parallel, so only the origin depends on the pixel.
    if (orthographic_) return Ray(origin, transform()->Forward());
    // Through the point at depth 1, so that a near plane at 0 still gives a direction.
    return Ray(origin, ScreenToWorldPoint({screen.x, screen.y, 1.0f}) - transform()->Position());
}

}  // namespace Kinet
