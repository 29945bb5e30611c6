/*
 * Turns raw touches into clicks, one-finger drags and two-finger moves. UpdateTouchState is the
 * step function: it filters out disabled input, UI touches, cancelled touches and three or more
 * fingers, then passes the rest to StepSingle or StepDouble by finger count. Both share
 * _touchState and the saved click and move positions, so a gesture can pass from one finger to two
 * and back. Results leave through events, and Init must run first to load the drag threshold and
 * publish the instance.
 */
#include "game/play/game_input_manager.h"

#include <cmath>
#include <vector>

#include "game/play/play_tuning.h"
#include "kinet/event_system.h"
#include "kinet/input.h"

namespace {
using Kinet::Touch;
using Kinet::TouchPhase;

bool Ended(const Touch& touch) { return touch.phase == TouchPhase::Ended; }
}  // namespace

GameInputManager::GameInputManager() = default;

GameInputManager::~GameInputManager() {
    // The check keeps the destruction of an older manager from clearing a newer one that has
    // already taken over the instance.
    if (_instance == this) _instance = nullptr;
}

void GameInputManager::Init() {
    Kinet::Input::SetMultiTouchEnabled(true);
    _isEnabled = true;
    _config = CurrentEffectProfile(_config);
    // StepSingle compares against this copy, so a later change to the profile's threshold has no
    // effect until it is copied again.
    TouchDragThreshold = _config->TouchDragThreshold;
    _instance = this;
}

void GameInputManager::Deinit() {
    if (_instance == this) _instance = nullptr;
}

// Drops any gesture in progress without raising its end event, whether input is being turned on or
// off.
void GameInputManager::EnableInput(bool enabled) {
    _isEnabled = enabled;
    _isInUI = false;
    _touchState = TouchState::Idle;
}

float GameInputManager::CalculateDistance(const glm::vec2& pos1, const glm::vec2& pos2) {
    const float dx = pos1.x - pos2.x;
    const float dy = pos1.y - pos2.y;
    return std::sqrt(dx * dx + dy * dy);
}

glm::vec2 GameInputManager::CalculateCenterPosition(const glm::vec2& pos1, const glm::vec2& pos2) {
    return {(pos1.x + pos2.x) * 0.5f, (pos1.y + pos2.y) * 0.5f};
}

// Latches the UI test for a whole press: the hit test runs when the first touch begins, and the
// answer holds until that touch ends or is cancelled. A finger that starts on a button and slides
// onto the board therefore stays a UI touch. Requires at least one touch, because it reads
// front().
bool GameInputManager::IsPointerOverUI() {
    const Touch& touch = Kinet::Input::touches().front();
    if (_isInUI) {
        if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled) _isInUI = false;
    } else if (touch.phase == TouchPhase::Began) {
        Kinet::EventSystem* events = Kinet::EventSystem::current();
        _isInUI = events != nullptr && events->IsPointerOverGameObject(touch.fingerId);
    }
    return _isInUI;
}

void GameInputManager::UpdateTouchState() {
    const std::vector<Touch>& touches = Kinet::Input::touches();
    // Returning on an empty list also protects the front() call in IsPointerOverUI. Clearing the
    // UI flag makes the next press get a fresh hit test.
    if (!_isEnabled || touches.empty()) {
        _touchState = TouchState::Idle;
        _isInUI = false;
        return;
    }
    if (IsPointerOverUI()) {
        _touchState = TouchState::Idle;
        return;
    }
    for (const Touch& touch : touches) {
        if (touch.phase == TouchPhase::Canceled) {
            _touchState = TouchState::Idle;
            return;
        }
    }
    if (touches.size() >= 3) {
        _touchState = TouchState::Unhandled;
        return;
    }
    // Lifting from three fingers to two or one must not start a gesture halfway, so Unhandled
    // persists until one of the resets above or EnableInput returns the state to Idle.
    if (_touchState == TouchState::Unhandled) return;
    if (touches.size() == 1) {
        StepSingle();
    } else {
        StepDouble();
    }
}

void GameInputManager::EnterDoublePress() {
    const std::vector<Touch>& touches = Kinet::Input::touches();
    _touchState = TouchState::DoublePressDown;
    _lastClickPositions[0] = touches[0].position;
    _lastClickPositions[1] = touches[1].position;
    _lastMovePositions = _lastClickPositions;
    // Marks that the start event is still owed; StepDouble raises it on the first real movement,
    // not on the press itself.
    _isDoubleMoveStateEntered = true;
}

// One finger down.
void GameInputManager::StepSingle() {
    // A copy: handlers may feed the input.
    const Touch touch = Kinet::Input::touches().front();
    const glm::vec2 press = _lastClickPositions[0];
    switch (_touchState) {
        case TouchState::Idle:
            // An ended touch is ignored here. That matters after a UI press, whose latch is
            // released on the Ended frame, so the touch reaches this point and must not become a
            // board press.
            if (!Ended(touch)) {
                _touchState = TouchState::SinglePressDown;
                _lastClickPositions[0] = touch.position;
            }
            break;
        case TouchState::SinglePressDown:
            if (Ended(touch)) {
                // The state is settled before the event goes out, so a change made by a handler is
                // not overwritten afterwards.
                _touchState = TouchState::Idle;
                OnSingleTouchClickEvent.Raise(touch.position);
            } else if (touch.phase == TouchPhase::Moved && CalculateDistance(touch.position, press) >= TouchDragThreshold) {
                _touchState = TouchState::SinglePressMove;
                _lastMovePositions[0] = touch.position;
                // The drag is measured from the press point, not from where the threshold was
                // crossed. With a threshold of 10, a press at (100, 100) and a touch now at (112,
                // 100), the start event carries (100, 100) and the first drag event an offset of
                // (12, 0).
                OnSingleTouchDragStartEvent.Raise(press);
                OnSingleTouchDragEvent.Raise(touch.deltaPosition, touch.position - press, press);
            }
            break;
        case TouchState::SinglePressMove:
            if (Ended(touch)) {
                _touchState = TouchState::Idle;
                OnSingleTouchDragEndEvent.Raise(touch.deltaPosition, touch.position - press, press);
            } else if (touch.phase == TouchPhase::Moved) {
                const glm::vec2 offset = touch.position - press;
                _lastMovePositions[0] = touch.position;
                // The total offset is cut toward zero, so -3.7 becomes -3, while the per-frame
                // delta is passed on unrounded.
                OnSingleTouchDragEvent.Raise(touch.deltaPosition, glm::vec2(std::trunc(offset.x), std::trunc(offset.y)),
                                             press);
            }
            break;
        case TouchState::DoublePressDown:
            // One of two fingers has gone, so the remaining one starts a new press from where it
            // is now; otherwise the old press point would give a sudden large offset.
            _isDoubleMoveStateEntered = false;
            _touchState = TouchState::SinglePressDown;
            _lastClickPositions[0] = touch.position;
            break;
        case TouchState::Unhandled:
            break;
    }
}

// Two fingers down.
void GameInputManager::StepDouble() {
    const std::vector<Touch>& touches = Kinet::Input::touches();
    const Touch t0 = touches[0];
    const Touch t1 = touches[1];
    const bool anyEnded = Ended(t0) || Ended(t1);
    switch (_touchState) {
        case TouchState::Idle:
        case TouchState::SinglePressDown:
        case TouchState::SinglePressMove:
            if (anyEnded) {
                _touchState = TouchState::Idle;
            } else {
                EnterDoublePress();
            }
            return;
        case TouchState::Unhandled:
            return;
        case TouchState::DoublePressDown:
            break;
    }

    // The previous positions are copied out before the members are overwritten, because the
    // distance change below needs both sets.
    const glm::vec2 p0 = _lastMovePositions[0];
    const glm::vec2 p1 = _lastMovePositions[1];
    const glm::vec2 c0 = t0.position;
    const glm::vec2 c1 = t1.position;
    _lastMovePositions[0] = c0;
    _lastMovePositions[1] = c1;
    const glm::vec2 center = CalculateCenterPosition(c0, c1);
    if (CalculateDistance(center, CalculateCenterPosition(p0, p1)) > 1e-5f) {
        const float dis = CalculateDistance(c0, c1);
        const glm::vec2 clickCenter = CalculateCenterPosition(_lastClickPositions[0], _lastClickPositions[1]);
        if (_isDoubleMoveStateEntered) {
            _isDoubleMoveStateEntered = false;
            OnDoubleTouchMoveStartEvent.Raise(clickCenter, dis);
        }
        // The offset runs from the original press, but the distance change covers one frame. If
        // fingers pressed at (0, 0) and (10, 0) move to (0, 0) and (14, 0) in the next frame, the
        // centre goes from 5 to 7: the offset is (2, 0), the distance 14 and the change 4.
        const float disDelta = dis - CalculateDistance(p0, p1);
        OnDoubleTouchMoveEvent.Raise(center - clickCenter, clickCenter, disDelta, dis, disDelta);
    }
    if (anyEnded) {
        _touchState = TouchState::Idle;
        // Raised even if the fingers never moved, so a handler cannot assume that a start event
        // came before it.
        OnDoubleTouchMoveEndEvent.Raise();
    }
}
