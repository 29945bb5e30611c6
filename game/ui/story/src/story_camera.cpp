/*
 * Turns touch drags and pinches into movement and zoom of a virtual camera, and plays timed moves
 * to a given view. The constructor finds the camera rig and the chapter's zoom limits, Init hooks
 * the handlers to an input manager owned here, OnUpdate feeds that manager, and Deinit undoes
 * Init. The rig is looked up through its Ref at each use, so camera calls do nothing when it is
 * absent or destroyed.
 */
#include "game/ui/story/story_camera.h"

#include <algorithm>

#include "game/app/level_queries.h"
#include "game/ui/core/ui_window.h"
#include "game/ui/story/story_manager.h"
#include "kinet/application.h"
#include "kinet/transform_tweens.h"

namespace {

// Used as a divisor below, so it is never less than 1, even when the screen reports a height of 0.
float ScreenHeight() { return static_cast<float>(std::max(1, Kinet::Application::screenHeight())); }

}  // namespace

StoryCameraController::StoryCameraController(Kinet::Camera* camera) : _camera(camera) {
    // Without a row for the current chapter, both limits keep their initial values.
    if (const auto row = LevelQueries::GetStoryChapterConfigByChapterID(StoryManager::StoryChapterID())) {
        _minSize = row->CameraSizeMin;
        _maxSize = row->CameraSizeMax;
    }
    // When there are several rigs, the first one found is used.
    if (auto rigs = Kinet::Object::FindObjectsOfType<Kinet::VirtualCamera>(true); !rigs.empty())
        _virtualCamera = Kinet::Ref<Kinet::VirtualCamera>(rigs.front());
    // The overlay is added once per camera; a second controller on the same camera leaves the
    // existing one as it is.
    if (camera != nullptr && camera->GetComponent<UIOverlayCamera>() == nullptr)
        if (auto* overlay = camera->gameObject()->AddComponent<UIOverlayCamera>())
            overlay->MainCamera = Kinet::Ref<Kinet::Camera>(camera);
    if (StoryManager* manager = StoryManager::Instance()) manager->EnableCamera(false);
}

StoryCameraController::~StoryCameraController() { Deinit(); }

// Handlers are registered under this object and a name, and Deinit must use the same pairs to
// remove them. They capture this, so they must not outlive the controller.
void StoryCameraController::Init() {
    _inputManager = std::make_unique<GameInputManager>();
    _inputManager->Init();
    GameInputManager& input = *_inputManager;
    input.OnSingleTouchDragStartEvent.Add(this, "TouchMoveStartEvent", [](glm::vec2) {});
    input.OnSingleTouchDragEvent.Add(this, "TouchMoveEvent",
                                     [this](glm::vec2 delta, glm::vec2, glm::vec2) { OnTouchMove(delta); });
    input.OnSingleTouchDragEndEvent.Add(this, "TouchMoveEndEvent",
                                        [this](glm::vec2, glm::vec2, glm::vec2) { OnTouchMoveEnd(); });
    input.OnDoubleTouchMoveStartEvent.Add(this, "TouchScaleStartEvent", [](glm::vec2, float) {});
    input.OnDoubleTouchMoveEvent.Add(this, "TouchScaleEvent",
                                     [this](glm::vec2, glm::vec2, float, float, float disDelta) { OnTouchScale(disDelta); });
}

// Without an input manager there is nothing to undo, so the destructor may call this after an
// explicit Deinit. The handlers go before the manager shuts down, so it can no longer call back
// here.
void StoryCameraController::Deinit() {
    if (!_inputManager) return;
    GameInputManager& input = *_inputManager;
    input.OnSingleTouchDragStartEvent.Remove(this, "TouchMoveStartEvent");
    input.OnSingleTouchDragEvent.Remove(this, "TouchMoveEvent");
    input.OnSingleTouchDragEndEvent.Remove(this, "TouchMoveEndEvent");
    input.OnDoubleTouchMoveStartEvent.Remove(this, "TouchScaleStartEvent");
    input.OnDoubleTouchMoveEvent.Remove(this, "TouchScaleEvent");
    input.Deinit();
    _inputManager.reset();
}

void StoryCameraController::OnUpdate() {
    if (_inputManager) _inputManager->UpdateTouchState();
}

void StoryCameraController::SetPosition(const glm::vec3& position) {
    if (Kinet::VirtualCamera* rig = _virtualCamera.Get()) rig->transform()->SetPosition(position);
}

void StoryCameraController::SetSize(float size) {
    if (Kinet::VirtualCamera* rig = _virtualCamera.Get()) rig->SetOrthographicSize(size);
}

void StoryCameraController::SetSizeAndPosition(const glm::vec3& position, float size) {
    SetSize(size);
    SetPosition(position);
}

void StoryCameraController::OnTouchMove(glm::vec2 delta) {
    Kinet::VirtualCamera* rig = _virtualCamera.Get();
    if (rig == nullptr) return;
    // World units per pixel: the orthographic size is half the visible height. Size 5 on a 1000
    // pixel screen gives 0.01, so a drag of 100 pixels moves the rig by 1 unit. The move is
    // subtracted so that the scene follows the finger.
    const float k = 2.0f * rig->OrthographicSize() / ScreenHeight();
    Kinet::Transform* t = rig->transform();
    t->SetPosition(t->Position() - delta.x * k * t->Right() - delta.y * k * t->Up());
}

void StoryCameraController::OnTouchMoveEnd() {
    // Where the rig really put the camera after its limits: no hidden offset for the next drag.
    Kinet::VirtualCamera* rig = _virtualCamera.Get();
    if (rig == nullptr) return;
    Kinet::Camera* camera = _camera.Get();
    Kinet::CameraBrain* brain = camera ? camera->GetComponent<Kinet::CameraBrain>() : nullptr;
    // The brain's result counts only while this rig is the active one; otherwise the rig's own
    // state is used.
    rig->transform()->SetPosition(brain && brain->ActiveVirtualCamera() == rig ? brain->State() : rig->State());
}

void StoryCameraController::OnTouchScale(float distanceDelta) {
    Kinet::VirtualCamera* rig = _virtualCamera.Get();
    if (rig == nullptr) return;
    // Fingers moving apart shrink the size, which zooms in. With limits 4 and 10 and a height of
    // 1200, each pixel changes the size by -0.015, so 100 pixels take off 1.5 before the clamp.
    // The clamp needs the minimum to be no greater than the maximum.
    const float s = rig->OrthographicSize() + (_maxSize - _minSize) * -3.0f / ScreenHeight() * distanceDelta;
    rig->SetOrthographicSize(std::clamp(s, _minSize, _maxSize));
}

// The rig is switched off so it does not fight the tweens over the camera. It is set to the final
// view at once, so the camera does not jump when it takes over again.
Kinet::Routine StoryCameraController::ChangeToSizeAndPosition(glm::vec3 position, float size) {
    Kinet::VirtualCamera* rig = _virtualCamera.Get();
    if (rig == nullptr) co_return;
    rig->SetEnabled(false);
    rig->SetOrthographicSize(size);
    rig->transform()->SetPosition(position);
    if (Kinet::Camera* camera = _camera.Get()) {
        Kinet::DOOrthoSize(*camera, size, kMoveSeconds);
        Kinet::DOMove(*camera->transform(), position, kMoveSeconds);
    }
    co_yield Kinet::WaitForSeconds(kMoveSeconds);
    // Looked up again because the rig may have been destroyed during the wait.
    if ((rig = _virtualCamera.Get()) != nullptr) rig->SetEnabled(true);
}
