#pragma once
// The chapter scene's orthographic camera as the player pans it with one finger and zooms it with
// two. Works through the chapter's virtual camera rig: places the camera for a level at once,
// moves it smoothly, and runs its own gesture recogniser, which the chapter controller steps
// every frame. A plain object owned by the chapter controller. Main thread only.
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/play/game_input_manager.h"
#include "kinet/camera.h"
#include "kinet/objects.h"
#include "kinet/routine.h"
#include "kinet/virtual_camera.h"

class StoryCameraController {
public:
    static constexpr float kMoveSeconds = 1.5f;

    // Takes the limits from the current chapter's row, finds the rig, stacks the UI camera on
    // the chapter camera and switches the Story scene's own camera off.
    explicit StoryCameraController(Kinet::Camera* camera);
    ~StoryCameraController();
    StoryCameraController(const StoryCameraController&) = delete;
    StoryCameraController& operator=(const StoryCameraController&) = delete;

    void Init();
    void Deinit();
    void OnUpdate();

    void SetPosition(const glm::vec3& position);
    void SetSize(float size);
    void SetSizeAndPosition(const glm::vec3& position, float size);
    // The smooth move; the caller waits for it.
    Kinet::Routine ChangeToSizeAndPosition(glm::vec3 position, float size);

    GameInputManager* InputManager() const { return _inputManager.get(); }
    Kinet::VirtualCamera* Rig() const { return _virtualCamera.Get(); }
    float MinSize() const { return _minSize; }
    float MaxSize() const { return _maxSize; }

    // The gesture handlers (public for the tests' gestures).
    void OnTouchMove(glm::vec2 delta);
    void OnTouchMoveEnd();
    void OnTouchScale(float distanceDelta);

private:
    Kinet::Ref<Kinet::Camera> _camera;
    Kinet::Ref<Kinet::VirtualCamera> _virtualCamera;
    std::unique_ptr<GameInputManager> _inputManager;
    float _minSize = 5.0f;
    float _maxSize = 10.0f;
};
