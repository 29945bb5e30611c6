/*
 * Frames a bounding box with the capture camera and renders a single image of it on demand. Render
 * switches the camera on, places it according to its projection, renders, and switches it off
 * again. OnAwake has to run first, because the perspective path divides by the tangent cached
 * there.
 */
#include "game/play/level_capture.h"

#include <algorithm>
#include <cmath>

void LevelCapture::OnAwake() {
    _captureCamera = Kinet::Ref<Kinet::Camera>(gameObject()->GetComponent<Kinet::Camera>());
    Kinet::Camera* camera = _captureCamera.Get();
    if (!camera) return;
    _tanFov = std::tan(camera->FieldOfView() * 0.017453292f * 0.5f);
    _renderTexture = camera->TargetTexture();
    camera->SetEnabled(false);
}

void LevelCapture::EnableCapture(bool isEnabled) {
    if (Kinet::Camera* camera = _captureCamera.Get()) camera->SetEnabled(isEnabled);
}

void LevelCapture::Render(const Kinet::Bounds& bounds) {
    Kinet::Camera* camera = _captureCamera.Get();
    if (!camera) return;
    camera->SetEnabled(true);
    if (camera->Orthographic()) {
        AdjustOrthoCameraPosition(bounds);
    } else {
        AdjustCameraPosition(bounds);
    }
    camera->Render();
    camera->SetEnabled(false);
}

void LevelCapture::AdjustOrthoCameraPosition(const Kinet::Bounds& bounds) {
    Kinet::Camera* camera = _captureCamera.Get();
    if (!camera) return;
    camera->SetOrthographicSize(std::max(bounds.extents.x, bounds.extents.y) / 0.98f);
    camera->transform()->SetLocalPosition({bounds.center.x, bounds.center.y, -10.0f});
}

void LevelCapture::AdjustCameraPosition(const Kinet::Bounds& bounds) {
    Kinet::Camera* camera = _captureCamera.Get();
    if (!camera) return;
    // Backs away from the near face until the larger half size fits the half angle. With centre z
    // 0, extents (3, 2, 1) and a 60 degree view, that is 0 - 1 - 3 / 0.577, about -6.2.
    const float z = bounds.center.z - bounds.extents.z - std::max(bounds.extents.x, bounds.extents.y) / _tanFov;
    camera->transform()->SetLocalPosition({bounds.center.x, bounds.center.y, z});
}
