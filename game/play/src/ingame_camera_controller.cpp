/*
 * Places the level camera so that the board fits the screen, and remembers that pose. Init stores
 * its inputs and runs InitCamera, which asks FitDistance for a distance when the given z is
 * positive, moves the camera over the centre of the tile bounds and then measures the visible
 * world rectangle. ResetCameraTransform reuses the bounds and z saved there, so it needs Init
 * first.
 */
#include "game/play/ingame_camera_controller.h"

#include <cmath>

#include "game/play/tile_controller.h"

// A null camera leaves _transform null, and the methods that use _main test _transform first.
IngameCameraController::IngameCameraController(Kinet::Camera* camera, IBoardHost* levelManager)
    : _levelManager(levelManager), _main(camera), _transform(camera ? camera->transform() : nullptr) {}

void IngameCameraController::Init(float initialZPos, TileController* tileController) {
    _initialZPos = initialZPos;
    _tileController = tileController;
    InitCamera();
}

float IngameCameraController::FitDistance(const Kinet::Camera& camera, const Kinet::Bounds& bounds, float initialZPos) {
    if (initialZPos <= 0.0f) return initialZPos;
    const glm::vec3 c = bounds.center, e = bounds.extents;
    const glm::vec3 a = camera.WorldToScreenPoint({c.x - e.x, c.y - e.y, c.z - e.z});
    const glm::vec3 b = camera.WorldToScreenPoint({c.x + e.x, c.y + e.y, c.z - e.z});
    const float width = static_cast<float>(std::max(1, camera.PixelWidth()));
    const float height = static_cast<float>(std::max(1, camera.PixelHeight()));
    const float fx = std::abs(b.x - a.x) / width;
    const float fy = std::abs(b.y - a.y) / height;
    if (!(fx > 0.7f || fy > 0.55f)) return MaxCameraZPosition;
    // f is the share of the screen height the board may take. With fx 1.4 and fy 0.6 the width is
    // twice its 0.7 limit, so f becomes 0.6 / 2 = 0.3; when the height is the tighter one, f is
    // 0.55.
    const float f = fx / 0.7f > fy / 0.55f ? fy / (fx / 0.7f) : 0.55f;
    const float half = camera.FieldOfView() * 0.5f * 3.14159265358979f / 180.0f;
    float z = -e.y / (f * std::tan(half)) - e.z;
    if (z < MinCameraZPosition) z = MinCameraZPosition;
    return z;
}

void IngameCameraController::InitCamera() {
    if (!_transform) return;
    // FitDistance projects through the camera's current pose, so a known one is set before
    // measuring.
    _transform->SetLocalPosition({0.0f, 0.0f, MaxCameraZPosition});
    _transform->SetLocalRotation(glm::quat(1, 0, 0, 0));
    _transform->SetLocalScale(glm::vec3(1.0f));
    const Kinet::Bounds bounds = _tileController ? _tileController->CalculateTileBounds()
                                                 : Kinet::Bounds(glm::vec3(0.0f), glm::vec3(1.0f));
    if (_initialZPos > 0.0f) _initialZPos = FitDistance(*_main, bounds, _initialZPos);
    _initTileBounds = bounds;
    _transform->SetLocalPosition({bounds.center.x, bounds.center.y, _initialZPos});
    _transform->SetLocalRotation(glm::quat(1, 0, 0, 0));
    _transform->SetLocalScale(glm::vec3(1.0f));
    CalculateWorldSizeOnOneScreen();
}

void IngameCameraController::CalculateWorldSizeOnOneScreen() {
    if (!_transform) return;
    const glm::vec3 p = _transform->LocalPosition();
    // With x and y at zero the rectangle is relative to the camera; p is put back at the end.
    _transform->SetLocalPosition({0.0f, 0.0f, p.z});
    const glm::vec3 lo = _main->ScreenToWorldPoint({0.0f, 0.0f, std::abs(p.z)});
    const glm::vec3 hi = _main->ScreenToWorldPoint(
        {static_cast<float>(_main->PixelWidth()), static_cast<float>(_main->PixelHeight()), std::abs(p.z)});
    _minPositionOnWorld = {lo.x, lo.y};
    _maxPositionOnWorld = {hi.x, hi.y};
    _transform->SetLocalPosition(p);
}

void IngameCameraController::ResetCameraTransform() {
    if (!_transform) return;
    _transform->SetLocalPosition({_initTileBounds.center.x, _initTileBounds.center.y, _initialZPos});
    _transform->SetLocalRotation(glm::quat(1, 0, 0, 0));
    _transform->SetLocalScale(glm::vec3(1.0f));
}
