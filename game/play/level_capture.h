#pragma once
// A still picture of the level's board for the success window: the capture camera on this
// component's object, switched off except for one render into its target texture after the
// board has been set up. The camera, its target texture and projection come with the scene.
// Main thread only.
#include <memory>

#include "game/app/base/mono_singleton.h"
#include "kinet/camera.h"
#include "kinet/geometry.h"

class LevelCapture : public MonoSingleton<LevelCapture> {
public:
    // The camera whose target texture holds the picture; null without a camera on the object.
    Kinet::Camera* CaptureCamera() const { return _captureCamera.Get(); }
    const std::shared_ptr<Kinet::RenderTexture>& RenderTexture() const { return _renderTexture; }
    float TanFov() const { return _tanFov; }

    void EnableCapture(bool isEnabled);
    // Places the camera for the board box (centre and extents, world units) and renders once;
    // the camera is off afterwards.
    void Render(const Kinet::Bounds& bounds);
    void AdjustOrthoCameraPosition(const Kinet::Bounds& bounds);
    void AdjustCameraPosition(const Kinet::Bounds& bounds);

protected:
    void OnAwake() override;

private:
    Kinet::Ref<Kinet::Camera> _captureCamera;
    float _tanFov = 0.0f;
    std::shared_ptr<Kinet::RenderTexture> _renderTexture;
};
