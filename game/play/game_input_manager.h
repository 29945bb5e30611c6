#pragma once
// Turns the frame's raw touches into seven gestures: a one-finger click, a one-finger drag
// (start, every move, end) and a two-finger move (start, every move, end). It knows nothing of
// tiles or cameras. A plain object: its owner creates it, calls Init, steps it once per frame
// with UpdateTouchState and drops it with the scene. Handlers run synchronously inside the
// frame step. Main thread only.
#include <array>
#include <memory>

#include <glm/vec2.hpp>

#include "game/app/effect_profile.h"
#include "game/play/gesture_event.h"

class GameInputManager {
public:
    enum class TouchState { Idle = 0, SinglePressDown = 1, SinglePressMove = 2, DoublePressDown = 3, Unhandled = 4 };

    // (position): where the finger was lifted.
    using SingleTouchClickEvent = GestureEvent<glm::vec2>;
    // (click): where the press began.
    using SingleTouchDragStartEvent = GestureEvent<glm::vec2>;
    // (delta, transformation, click): the touch's movement since the last frame, the position
    // minus the press point, the press point.
    using SingleTouchDragEvent = GestureEvent<glm::vec2, glm::vec2, glm::vec2>;
    using SingleTouchDragEndEvent = GestureEvent<glm::vec2, glm::vec2, glm::vec2>;
    // (clickCenter, dis): the midpoint of the two press points, the fingers' distance now.
    using DoubleTouchMoveStartEvent = GestureEvent<glm::vec2, float>;
    // (centerTransformation, clickCenter, centerDisDelta, dis, disDelta).
    using DoubleTouchMoveEvent = GestureEvent<glm::vec2, glm::vec2, float, float, float>;
    using DoubleTouchMoveEndEvent = GestureEvent<>;

    GameInputManager();
    ~GameInputManager();
    GameInputManager(const GameInputManager&) = delete;
    GameInputManager& operator=(const GameInputManager&) = delete;

    // The instance of the last Init, until its Deinit (or destruction); else null.
    static GameInputManager* Instance() { return _instance; }

    // Multi-touch on, input accepted, the effect profile's drag threshold taken, this the instance.
    void Init();
    // Clears the instance; subscriptions stay.
    void Deinit();

    bool IsEnabled() const { return _isEnabled; }
    // Back to Idle without any end event for a gesture in progress.
    void EnableInput(bool enabled);

    // The frame step.
    void UpdateTouchState();

    static float CalculateDistance(const glm::vec2& pos1, const glm::vec2& pos2);
    static glm::vec2 CalculateCenterPosition(const glm::vec2& pos1, const glm::vec2& pos2);

    TouchState State() const { return _touchState; }
    bool IsInUI() const { return _isInUI; }
    const std::shared_ptr<EffectProfile>& Config() const { return _config; }
    // Expires with this object: subscribers that outlive it skip their removal.
    std::weak_ptr<int> LifeToken() const { return _life; }

    // Pixels from the press point at which a one-finger press becomes a drag.
    float TouchDragThreshold = 6.0f;

    SingleTouchClickEvent OnSingleTouchClickEvent;
    SingleTouchDragStartEvent OnSingleTouchDragStartEvent;
    SingleTouchDragEvent OnSingleTouchDragEvent;
    SingleTouchDragEndEvent OnSingleTouchDragEndEvent;
    DoubleTouchMoveStartEvent OnDoubleTouchMoveStartEvent;
    DoubleTouchMoveEvent OnDoubleTouchMoveEvent;
    DoubleTouchMoveEndEvent OnDoubleTouchMoveEndEvent;

private:
    bool IsPointerOverUI();
    void EnterDoublePress();
    void StepSingle();
    void StepDouble();

    static inline GameInputManager* _instance = nullptr;

    TouchState _touchState = TouchState::Idle;
    std::array<glm::vec2, 2> _lastClickPositions{};
    std::array<glm::vec2, 2> _lastMovePositions{};
    bool _isDoubleMoveStateEntered = false;
    bool _isInUI = false;
    bool _isEnabled = false;
    std::shared_ptr<EffectProfile> _config;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};
