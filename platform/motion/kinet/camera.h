#pragma once
// Cameras: perspective (vertical field of view) or orthographic (half height),
// looking along their +z axis, with screen points in pixels from the bottom-left
// corner and the depth along the view direction as z.
#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

#include "kinet/color.h"
#include "kinet/geometry.h"
#include "kinet/material.h"
#include "kinet/objects.h"

namespace Kinet {

enum class CameraClearFlags { SolidColor = 0, Depth = 1, Nothing = 2 };
// A base camera draws into its target; overlay cameras draw only through a base's stack,
// right after it, into the same target.
enum class CameraRenderType { Base = 0, Overlay = 1 };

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

    // Lower depths draw first.
    float Depth() const { return depth_; }
    void SetDepth(float depth) { depth_ = depth; }
    CameraClearFlags ClearFlags() const { return clearFlags_; }
    void SetClearFlags(CameraClearFlags flags) { clearFlags_ = flags; }
    const Color& BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(const Color& color) { backgroundColor_ = color; }
    // Bit n set: objects on layer n are drawn.
    std::uint32_t CullingMask() const { return cullingMask_; }
    void SetCullingMask(std::uint32_t mask) { cullingMask_ = mask; }
    CameraRenderType RenderType() const { return renderType_; }
    void SetRenderType(CameraRenderType type) { renderType_ = type; }
    // Overlay cameras drawn after this base camera, in order (dead ones are skipped).
    const std::vector<Ref<Camera>>& CameraStack() const { return stack_; }
    std::vector<Ref<Camera>>& CameraStack() { return stack_; }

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
    float depth_ = 0.0f;
    CameraClearFlags clearFlags_ = CameraClearFlags::SolidColor;
    Color backgroundColor_{0.19f, 0.3f, 0.47f, 0.0f};
    std::uint32_t cullingMask_ = 0xFFFFFFFFu;
    CameraRenderType renderType_ = CameraRenderType::Base;
    std::vector<Ref<Camera>> stack_;
};

}  // namespace Kinet
