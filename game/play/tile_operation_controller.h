#pragma once
// The level's bridge from gestures to the board and its camera: a click taps the board, a
// one-finger drag turns the board root about its parent's fixed axes (following the finger with
// a short damping, easing out after the lift), two fingers zoom and pan the board camera. Which
// gestures are live follows the level's mode and id. A drag's end reports its total turn in
// degrees. A plain object owned by the level manager, which calls Init after the board and
// camera are placed, UpdateTileRotation once per frame while the level is playable and Deinit
// on unload. Main thread only.
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/app/effect_profile.h"
#include "game/play/gesture_event.h"

class TileController;
class IngameCameraController;
class GameInputManager;

class TileOperationController {
public:
    // (x angle, y angle) in degrees.
    using RotateEndEvent = GestureEvent<float, float>;

    TileOperationController(TileController* tileController, IngameCameraController* cameraController);
    ~TileOperationController();
    TileOperationController(const TileOperationController&) = delete;
    TileOperationController& operator=(const TileOperationController&) = delete;

    // Takes the profile's tuning; subscribes the gestures the level allows to the current
    // GameInputManager (none without one).
    void Init();
    // Removes whatever this controller subscribed.
    void Deinit();

    // Idempotent: switching on twice subscribes once.
    void EnableTapEvent(bool enabled);
    void EnableRotateEvent(bool enabled);
    void EnableMoveEvent(bool enabled);
    bool IsTapEventEnabled() const { return _tap.IsOn(); }
    bool IsRotateEventEnabled() const { return _rotate.IsOn(); }
    bool IsMoveEventEnabled() const { return _move.IsOn(); }

    // The rotation step, once per frame.
    void UpdateTileRotation();

    // Degrees per pixel: (180 ÷ screen width, 180 ÷ screen width).
    static glm::vec2 CalculateRotateUnit();
    void RotateTileRoot(const glm::vec2& offset);
    void TranslateTileRoot(const glm::vec2& screenPoint);

    // Gesture handlers.
    void TouchTapEvent(const glm::vec2& position);
    void TouchRotateStartEvent(const glm::vec2& start);
    void TouchRotateEvent(const glm::vec2& delta, const glm::vec2& transformation, const glm::vec2& start);
    void TouchRotateEndEvent(const glm::vec2& delta, const glm::vec2& transformation, const glm::vec2& start);
    void TouchMoveStartEvent(const glm::vec2& clickCenter, float dis);
    void TouchMoveEvent(const glm::vec2& centerTransformation, const glm::vec2& clickCenter, float centerDisDelta,
                        float dis, float disDelta);

    RotateEndEvent OnRotateEndEvent;

    // 0 no rotation, 1 following the finger, 2 easing out after the lift.
    int IsRotateStart() const { return _isRotateStart; }
    const glm::vec2& CurRotateTransformation() const { return _curRotateTransformation; }
    const glm::vec2& TargetRotateTransformation() const { return _targetRotateTransformation; }
    float RotationDuration() const { return _rotationDuration; }
    float EndRotationDuration() const { return _endRotationDuration; }
    float ScaleSpeed() const { return _scaleSpeed; }
    float ScaleCenterShift() const { return _scaleCenterShift; }
    const std::shared_ptr<EffectProfile>& Config() const { return _config; }
    // The input tuning rows write these at once.
    void SetRotationDuration(float v) { _rotationDuration = v; }
    void SetEndRotationDuration(float v) { _endRotationDuration = v; }
    void SetScaleSpeed(float v) { _scaleSpeed = v; }
    void SetScaleCenterShift(float v) { _scaleCenterShift = v; }

private:
    // The input instance a group of handlers was subscribed on; its removal is skipped once
    // that instance is gone.
    struct Subscription {
        GameInputManager* input = nullptr;
        std::weak_ptr<int> alive;
        bool IsOn() const { return input != nullptr && !alive.expired(); }
    };
    void Switch(Subscription& group, bool enabled, void (TileOperationController::*subscribe)(GameInputManager&),
                void (TileOperationController::*unsubscribe)(GameInputManager&));
    void SubscribeTap(GameInputManager& input);
    void UnsubscribeTap(GameInputManager& input);
    void SubscribeRotate(GameInputManager& input);
    void UnsubscribeRotate(GameInputManager& input);
    void SubscribeMove(GameInputManager& input);
    void UnsubscribeMove(GameInputManager& input);

    Subscription _tap;
    Subscription _rotate;
    Subscription _move;

    TileController* _tileController = nullptr;
    IngameCameraController* _cameraController = nullptr;
    std::shared_ptr<EffectProfile> _config;
    float _rotationDuration = 0.07f;
    float _endRotationDuration = 1.0f;
    glm::vec2 _rotateSpeedUnit{0.0f};
    glm::mat4 _startMatrix{1.0f};
    glm::vec2 _targetRotateTransformation{0.0f};
    glm::vec2 _lastRotateTransformation{0.0f};
    glm::vec2 _curRotateTransformation{0.0f};
    float _curRotateTime = 0.0f;
    int _isRotateStart = 0;
    glm::vec3 _lastCameraPosition{0.0f};
    glm::vec3 _focusWorldPos{0.0f};
    float _scaleSpeed = 5.0f;
    float _scaleCenterShift = 5.0f;
    // Handlers hold this weakly: one that outlives the controller does nothing.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};
