/*
 * Translates touch gestures into board actions: a tap becomes a click, a one-finger drag turns the
 * tile root, and two fingers zoom and pan the camera. Init copies the tuning values and subscribes
 * the gestures the level permits; Deinit removes whatever is subscribed. Drag events merely set a
 * target offset, and UpdateTileRotation, which must run once a frame, eases towards it and writes
 * the rotation. Zoom and pan act at once, using the world point that was under the fingers when
 * the gesture began.
 */
#include "game/play/tile_operation_controller.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/play/play_tuning.h"
#include "game/level/config/game_config.h"
#include "game/play/game_input_manager.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/tile_controller.h"
#include "kinet/screen.h"
#include "kinet/time.h"

namespace {
// If the limits cross, the lower one wins.
float Clamp(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// The rotation of a position-rotation-scale matrix.
glm::quat RotationOf(const glm::mat4& m) {
    glm::mat3 r(m);
    for (int i = 0; i < 3; ++i) {
        // Dividing each column by its length removes the scale, which would otherwise distort the
        // quaternion. A column of zero length is left as it is to avoid a division by zero.
        const float len = glm::length(r[i]);
        if (len > 0.0f) r[i] /= len;
    }
    return glm::normalize(glm::quat_cast(r));
}
}  // namespace

TileOperationController::TileOperationController(TileController* tileController,
                                                 IngameCameraController* cameraController)
    : _tileController(tileController), _cameraController(cameraController) {}

TileOperationController::~TileOperationController() { Deinit(); }

// Can be called again to pick up changed tuning, since the values are copied here and not read
// during gestures. Without an input manager the tuning is still set, but nothing is subscribed.
// Taps need no permission from the level; rotation and zoom do.
void TileOperationController::Init() {
    _config = CurrentEffectProfile(_config);
    _rotationDuration = _config->RotationDampTime;
    _endRotationDuration = _config->RotationStopDampTime;
    _scaleSpeed = _config->ScaleSpeed;
    _scaleCenterShift = _config->ScaleCenterShift;
    if (!GameInputManager::Instance()) return;
    EnableTapEvent(true);
    const IBoardHost* level = _tileController ? _tileController->LevelManager() : nullptr;
    if (!level) return;
    if (GameConfig::IsRotateEnabled(level->LevelMode(), level->LevelID())) EnableRotateEvent(true);
    if (GameConfig::IsScaleMoveEnabled(level->LevelMode(), level->LevelID())) EnableMoveEvent(true);
}

// Removes what is subscribed rather than what the level's gates would subscribe now, so that
// no handler outlives the controller.
void TileOperationController::Deinit() {
    EnableTapEvent(false);
    EnableRotateEvent(false);
    EnableMoveEvent(false);
}

// Shared by the three gesture groups. Enabling a group that is already on for the current input
// manager changes nothing, so handlers are not doubled. If the manager has been replaced, the old
// one is unsubscribed and the new one subscribed.
void TileOperationController::Switch(Subscription& group, bool enabled,
                                     void (TileOperationController::*subscribe)(GameInputManager&),
                                     void (TileOperationController::*unsubscribe)(GameInputManager&)) {
    GameInputManager* current = GameInputManager::Instance();
    if (enabled && group.IsOn() && group.input == current) return;
    if (group.IsOn()) (this->*unsubscribe)(*group.input);
    group = {};
    if (!enabled || !current) return;
    (this->*subscribe)(*current);
    // The manager's life token is stored beside its pointer, so that a later call can tell whether
    // the pointer may still be used.
    group = {current, current->LifeToken()};
}

void TileOperationController::EnableTapEvent(bool enabled) {
    Switch(_tap, enabled, &TileOperationController::SubscribeTap, &TileOperationController::UnsubscribeTap);
}

void TileOperationController::EnableRotateEvent(bool enabled) {
    Switch(_rotate, enabled, &TileOperationController::SubscribeRotate, &TileOperationController::UnsubscribeRotate);
}

void TileOperationController::EnableMoveEvent(bool enabled) {
    Switch(_move, enabled, &TileOperationController::SubscribeMove, &TileOperationController::UnsubscribeMove);
}

// The handler carries a weak reference to _life and does nothing once that has expired, so an
// event arriving after the controller is gone does not touch it. The name must match the one used
// to remove the handler.
void TileOperationController::SubscribeTap(GameInputManager& input) {
    input.OnSingleTouchClickEvent.Add(this, "TouchTapEvent", [this, life = std::weak_ptr<int>(_life)](glm::vec2 p) {
        if (life.lock()) TouchTapEvent(p);
    });
}

void TileOperationController::UnsubscribeTap(GameInputManager& input) {
    input.OnSingleTouchClickEvent.Remove(this, "TouchTapEvent");
}

// The three drag handlers are switched together, because an update or end without its start would
// turn the board from an outdated start matrix.
void TileOperationController::SubscribeRotate(GameInputManager& input) {
    const std::weak_ptr<int> life = _life;
    input.OnSingleTouchDragStartEvent.Add(this, "TouchRotateStartEvent", [this, life](glm::vec2 start) {
        if (life.lock()) TouchRotateStartEvent(start);
    });
    input.OnSingleTouchDragEvent.Add(this, "TouchRotateEvent", [this, life](glm::vec2 d, glm::vec2 t, glm::vec2 s) {
        if (life.lock()) TouchRotateEvent(d, t, s);
    });
    input.OnSingleTouchDragEndEvent.Add(this, "TouchRotateEndEvent", [this, life](glm::vec2 d, glm::vec2 t, glm::vec2 s) {
        if (life.lock()) TouchRotateEndEvent(d, t, s);
    });
}

void TileOperationController::UnsubscribeRotate(GameInputManager& input) {
    input.OnSingleTouchDragStartEvent.Remove(this, "TouchRotateStartEvent");
    input.OnSingleTouchDragEvent.Remove(this, "TouchRotateEvent");
    input.OnSingleTouchDragEndEvent.Remove(this, "TouchRotateEndEvent");
}

void TileOperationController::SubscribeMove(GameInputManager& input) {
    const std::weak_ptr<int> life = _life;
    input.OnDoubleTouchMoveStartEvent.Add(this, "TouchMoveStartEvent", [this, life](glm::vec2 center, float dis) {
        if (life.lock()) TouchMoveStartEvent(center, dis);
    });
    input.OnDoubleTouchMoveEvent.Add(
        this, "TouchMoveEvent", [this, life](glm::vec2 shift, glm::vec2 center, float delta, float dis, float disDelta) {
            if (life.lock()) TouchMoveEvent(shift, center, delta, dis, disDelta);
        });
}

void TileOperationController::UnsubscribeMove(GameInputManager& input) {
    input.OnDoubleTouchMoveStartEvent.Remove(this, "TouchMoveStartEvent");
    input.OnDoubleTouchMoveEvent.Remove(this, "TouchMoveEvent");
}

// Dragging across the full screen width turns the board by 180 degrees. At 1080 pixels that is 1/6
// degree per pixel, so 90 pixels give 15 degrees. The vertical axis uses the same unit so that
// both feel alike, and the lower bound of 1 avoids a division by zero.
glm::vec2 TileOperationController::CalculateRotateUnit() {
    const float u = 180.0f / static_cast<float>(std::max(1, Kinet::Screen::width()));
    return {u, u};
}

void TileOperationController::TouchTapEvent(const glm::vec2& position) {
    if (_tileController) _tileController->HandleTileClicked({position.x, position.y, 0.0f});
}

void TileOperationController::TouchRotateStartEvent(const glm::vec2&) {
    if (_tileController && _tileController->TileRoot()) {
        const Kinet::Transform* root = _tileController->TileRoot();
        // The pose at the press is kept and each later rotation is computed from it, so rounding
        // errors do not add up over a long drag. An easing still running from the last drag is cut
        // off where it stands.
        _startMatrix = glm::translate(glm::mat4(1.0f), root->LocalPosition()) * glm::mat4_cast(root->LocalRotation()) *
                       glm::scale(glm::mat4(1.0f), root->LocalScale());
    }
    _curRotateTime = 0.0f;
    _targetRotateTransformation = _lastRotateTransformation = _curRotateTransformation = glm::vec2(0.0f);
    _isRotateStart = 1;
    _rotateSpeedUnit = CalculateRotateUnit();
}

// The offset is the total since the press, not the step since the last event. Each event restarts
// the timer from the offset shown at present, so the board moves on without a jump.
void TileOperationController::TouchRotateEvent(const glm::vec2&, const glm::vec2& transformation, const glm::vec2&) {
    _targetRotateTransformation = transformation;
    _lastRotateTransformation = _curRotateTransformation;
    _curRotateTime = 0.0f;
    _isRotateStart = 1;
}

void TileOperationController::TouchRotateEndEvent(const glm::vec2&, const glm::vec2& transformation, const glm::vec2&) {
    _targetRotateTransformation = transformation;
    _lastRotateTransformation = _curRotateTransformation;
    _curRotateTime = 0.0f;
    // State 2 switches UpdateTileRotation to the longer, slowing stop easing.
    _isRotateStart = 2;
    // Listeners get the angles of the finger's final offset at once, in degrees, although the
    // board is still easing towards them.
    OnRotateEndEvent.Raise(transformation.x * _rotateSpeedUnit.x, transformation.y * _rotateSpeedUnit.y);
}

// States are 0 for idle, 1 for following the finger and 2 for easing to a stop. Following is
// linear; stopping uses 1 - (s - 1)^2, which covers 75% of the way in half the time.
void TileOperationController::UpdateTileRotation() {
    if (_isRotateStart < 1) return;
    _curRotateTime += Kinet::Time::deltaTime();
    const bool stopping = _isRotateStart == 2;
    const float d = stopping ? _endRotationDuration : _rotationDuration;
    float k = 1.0f;
    // Reaching the duration leaves k at exactly 1, so the board ends on the target. A duration of
    // zero also lands here and never reaches the division below.
    if (_curRotateTime >= d) {
        _curRotateTime = d;
        _isRotateStart = 0;
    } else {
        const float s = _curRotateTime / d;
        k = Clamp(stopping ? 1.0f - (s - 1.0f) * (s - 1.0f) : s, 0.0f, 1.0f);
    }
    _curRotateTransformation = _lastRotateTransformation + (_targetRotateTransformation - _lastRotateTransformation) * k;
    RotateTileRoot(_curRotateTransformation);
}

void TileOperationController::RotateTileRoot(const glm::vec2& offset) {
    if (!_tileController || !_tileController->TileRoot()) return;
    // Both turns are multiplied in front of the start matrix, so they act about the parent's axes
    // and not the board's own. The minus sign makes the near side follow a finger moving right.
    const glm::quat y = glm::angleAxis(glm::radians(-offset.x * _rotateSpeedUnit.x), glm::vec3(0, 1, 0));
    const glm::quat x = glm::angleAxis(glm::radians(offset.y * _rotateSpeedUnit.y), glm::vec3(1, 0, 0));
    _tileController->TileRoot()->SetLocalRotation(RotationOf(glm::mat4_cast(y * x) * _startMatrix));
}

void TileOperationController::TouchMoveStartEvent(const glm::vec2& clickCenter, float) {
    if (!_cameraController) return;
    _lastCameraPosition = _cameraController->LocalPosition();
    // Remembers the world point under the fingers' midpoint at the depth of the board's plane; the
    // rest of the gesture tries to keep that point under the fingers.
    _focusWorldPos = _cameraController->ScreenToWorldPoint({clickCenter.x, clickCenter.y, std::abs(_lastCameraPosition.z)});
}

// Zooms by the change in finger distance and then pans. The whole zoom range is scaled by the
// screen width: with speed 5, a range from -30 to -12 and 1000 pixels, spreading by 100 moves the
// camera 5 * 18 / 1000 * 100 = 9 units.
void TileOperationController::TouchMoveEvent(const glm::vec2& centerTransformation, const glm::vec2& clickCenter,
                                             float centerDisDelta, float, float) {
    if (!_cameraController) return;
    const glm::vec3 camera = _cameraController->LocalPosition();
    const float zi = _cameraController->MinZPos();
    const float nearest = IngameCameraController::MaxCameraZPosition;
    const float width = static_cast<float>(std::max(1, Kinet::Screen::width()));
    float z = camera.z + _scaleSpeed * std::abs(zi - nearest) / width * centerDisDelta;
    // The camera's z is negative, so zi is the farthest position and nearest the closest one.
    if (z < zi) {
        z = zi;
    } else if (z > nearest) {
        z = nearest;
    }
    glm::vec2 p{_focusWorldPos.x, _focusWorldPos.y};
    // A spread beyond the shift also draws the camera towards the focus; a zero start distance
    // would divide by zero, so it keeps the focus alone.
    if (centerDisDelta > _scaleCenterShift && _lastCameraPosition.z != 0.0f) {
        const glm::vec2 focus{_focusWorldPos.x, _focusWorldPos.y};
        // Scales the camera's distance from the focus in step with its depth. With focus x at 4,
        // camera x at 0 and z going from -20 to -10, the new x is 4 - 4 / 2 = 2.
        p = focus - (focus - glm::vec2(camera.x, camera.y)) / _lastCameraPosition.z * z;
    }
    _cameraController->SetLocalPosition({p.x, p.y, z});
    _lastCameraPosition = {p.x, p.y, z};
    // Called once the new depth is set, and before TranslateTileRoot reads the position limits.
    _cameraController->CalculateWorldSizeOnOneScreen();
    // The midpoint at the start plus its shift since then gives the midpoint now.
    TranslateTileRoot(centerTransformation + clickCenter);
}

// It is the camera that moves, not the tile root. Shifting it by the focus minus the world point
// now under the fingers brings the focus back beneath them: a focus at x = 2 with 1.5 under the
// fingers moves the camera by +0.5. The limits on x and y take precedence, so at the edge the
// focus may slip.
void TileOperationController::TranslateTileRoot(const glm::vec2& screenPoint) {
    if (!_cameraController) return;
    const glm::vec3 c = _cameraController->LocalPosition();
    const glm::vec3 w = _cameraController->ScreenToWorldPoint({screenPoint.x, screenPoint.y, std::abs(c.z)});
    const glm::vec2& lo = _cameraController->MinPositionOnWorld();
    const glm::vec2& hi = _cameraController->MaxPositionOnWorld();
    _cameraController->SetLocalPosition({Clamp(c.x + (_focusWorldPos.x - w.x), lo.x, hi.x),
                                         Clamp(c.y + (_focusWorldPos.y - w.y), lo.y, hi.y),
                                         c.z + (_focusWorldPos.z - w.z)});
}
