#include "game/play/tile_operation_controller.h"

#include "game/play/game_input_manager.h"

TileOperationController::TileOperationController(TileController* tileController,
                                                 IngameCameraController* cameraController)
    : _tileController(tileController), _cameraController(cameraController) {}

TileOperationController::~TileOperationController() { Deinit(); }

void TileOperationController::Init() {}
void TileOperationController::Deinit() {}
void TileOperationController::EnableTapEvent(bool) {}
void TileOperationController::EnableRotateEvent(bool) {}
void TileOperationController::EnableMoveEvent(bool) {}
void TileOperationController::UpdateTileRotation() {}
glm::vec2 TileOperationController::CalculateRotateUnit() { return glm::vec2(0.0f); }
void TileOperationController::RotateTileRoot(const glm::vec2&) {}
void TileOperationController::TranslateTileRoot(const glm::vec2&) {}
void TileOperationController::TouchTapEvent(const glm::vec2&) {}
void TileOperationController::TouchRotateStartEvent(const glm::vec2&) {}
void TileOperationController::TouchRotateEvent(const glm::vec2&, const glm::vec2&, const glm::vec2&) {}
void TileOperationController::TouchRotateEndEvent(const glm::vec2&, const glm::vec2&, const glm::vec2&) {}
void TileOperationController::TouchMoveStartEvent(const glm::vec2&, float) {}
void TileOperationController::TouchMoveEvent(const glm::vec2&, const glm::vec2&, float, float, float) {}
void TileOperationController::Switch(Subscription&, bool, void (TileOperationController::*)(GameInputManager&),
                                     void (TileOperationController::*)(GameInputManager&)) {}
void TileOperationController::SubscribeTap(GameInputManager&) {}
void TileOperationController::UnsubscribeTap(GameInputManager&) {}
void TileOperationController::SubscribeRotate(GameInputManager&) {}
void TileOperationController::UnsubscribeRotate(GameInputManager&) {}
void TileOperationController::SubscribeMove(GameInputManager&) {}
void TileOperationController::UnsubscribeMove(GameInputManager&) {}
