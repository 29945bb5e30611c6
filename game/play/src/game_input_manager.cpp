#include "game/play/game_input_manager.h"

#include <cmath>

GameInputManager::GameInputManager() = default;

GameInputManager::~GameInputManager() {
    if (_instance == this) _instance = nullptr;
}

void GameInputManager::Init() {
    _isEnabled = true;
    _instance = this;
}

void GameInputManager::Deinit() {
    if (_instance == this) _instance = nullptr;
}

void GameInputManager::EnableInput(bool enabled) {
    _isEnabled = enabled;
    _isInUI = false;
    _touchState = TouchState::Idle;
}

void GameInputManager::UpdateTouchState() {}

float GameInputManager::CalculateDistance(const glm::vec2& pos1, const glm::vec2& pos2) {
    return std::hypot(pos1.x - pos2.x, pos1.y - pos2.y);
}

glm::vec2 GameInputManager::CalculateCenterPosition(const glm::vec2& pos1, const glm::vec2& pos2) {
    return {(pos1.x + pos2.x) * 0.5f, (pos1.y + pos2.y) * 0.5f};
}

bool GameInputManager::IsPointerOverUI() { return _isInUI; }
void GameInputManager::EnterDoublePress() {}
void GameInputManager::StepSingle() {}
void GameInputManager::StepDouble() {}
