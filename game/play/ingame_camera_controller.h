#pragma once
// The level camera: placed in front of the board when a level is built, moved back to fit a
// large board onto the screen, with the pan limits of one screen at its distance, and the
// screen and world conversions the tap ray and the zoom use. A plain object. Main thread only.
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "kinet/camera.h"
#include "kinet/geometry.h"

class IBoardHost;
class TileController;

class IngameCameraController {
public:
    static constexpr float MinCameraZPosition = -45.5f;
    static constexpr float MaxCameraZPosition = -12.0f;

    IngameCameraController(Kinet::Camera* camera, IBoardHost* levelManager);

    void Init(float initialZPos, TileController* tileController);
    void InitCamera();
    void CalculateWorldSizeOnOneScreen();
    void ResetCameraTransform();
    void Deinit() {}

    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const { return _main->WorldToScreenPoint(world); }
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const { return _main->ScreenToWorldPoint(screen); }
    Kinet::Ray ScreenPointToRay(const glm::vec3& screen) const { return _main->ScreenPointToRay(screen); }

    float MinZPos() const { return _initialZPos; }
    float MaxZPos() const { return MaxCameraZPosition; }
    const glm::vec2& MinPositionOnWorld() const { return _minPositionOnWorld; }
    const glm::vec2& MaxPositionOnWorld() const { return _maxPositionOnWorld; }
    glm::vec3 LocalPosition() const { return _transform->LocalPosition(); }
    void SetLocalPosition(const glm::vec3& p) { _transform->SetLocalPosition(p); }
    const Kinet::Bounds& InitTileBounds() const { return _initTileBounds; }
    Kinet::Camera* Camera() const { return _main; }

    // The fitted distance for a board box seen by a camera with that vertical field of view
    // (degrees) and screen, from (0, 0, −12); `initialZPos` above 0 asks for the fit.
    static float FitDistance(const Kinet::Camera& camera, const Kinet::Bounds& bounds, float initialZPos);

private:
    IBoardHost* _levelManager = nullptr;
    Kinet::Camera* _main = nullptr;
    Kinet::Transform* _transform = nullptr;
    TileController* _tileController = nullptr;
    float _initialZPos = 0.0f;
    glm::vec2 _minPositionOnWorld{0.0f};
    glm::vec2 _maxPositionOnWorld{0.0f};
    Kinet::Bounds _initTileBounds;
};
