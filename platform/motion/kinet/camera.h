#pragma once
// Cameras: perspective (vertical field of view) or orthographic (half height),
// looking along their +z axis, with screen points in pixels from the bottom-left
// corner and the depth along the view direction as z.
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

#include "kinet/geometry.h"
#include "kinet/material.h"
#include "kinet/objects.h"

namespace Kinet {

class Camera final : public Component {
public:
    // The first enabled camera on an active object tagged "MainCamera"; null when none.
    static Camera* main();
    // Enabled cameras on active objects, in the order they were enabled.
    static std::vector<Camera*> allCameras();

    float FieldOfView() const { return fieldOfView_; }  // vertical, degrees
    void SetFieldOfView(float degrees) { fieldOfView_ = degrees; }
    bool Orthographic() const { return orthographic_; }
    void SetOrthographic(bool orthographic) { orthographic_ = orthographic; }
    float OrthographicSize() const { return orthographicSize_; }  // half the view height
    void SetOrthographicSize(float size) { orthographicSize_ = size; }
    float NearClipPlane() const { return near_; }
    void SetNearClipPlane(float distance) { near_ = distance; }
    float FarClipPlane() const { return far_; }
    void SetFarClipPlane(float distance) { far_ = distance; }

    // The target texture's size when there is one, else the screen's.
    int PixelWidth() const;
    int PixelHeight() const;
    float Aspect() const;

    const std::shared_ptr<RenderTexture>& TargetTexture() const { return targetTexture_; }
    void SetTargetTexture(std::shared_ptr<RenderTexture> texture) {
        targetTexture_ = std::move(texture);
    }

    // Draws one frame now, also while the camera is disabled. Until rendering is
    // wired in it only counts; the renderer installs itself with SetRenderHandler.
    void Render();
    int RenderCount() const { return renderCount_; }
    static void SetRenderHandler(std::function<void(Camera&)> handler);

    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    // x and y from 0 to 1 across the view, z the depth.
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    // z of the screen point is the depth in front of the camera.
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    // From the near plane through the screen point (z is ignored).
    Ray ScreenPointToRay(const glm::vec3& screen) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    glm::vec3 ToLocal(const glm::vec3& world) const;
    glm::vec3 ToWorld(const glm::vec3& local) const;

    float fieldOfView_ = 60.0f;
    bool orthographic_ = false;
    float orthographicSize_ = 5.0f;
    float near_ = 0.3f;
    float far_ = 1000.0f;
    std::shared_ptr<RenderTexture> targetTexture_;
    int renderCount_ = 0;
};

}  // namespace Kinet
