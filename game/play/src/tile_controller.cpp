/*
 * Turns a screen tap into a tile, routes it by tile type, and keeps the tiles that have left the
 * board. A ray from the camera finds the tile, the click handlers decide what happens, and
 * MakeTileDieOut takes a freed tile off the board and parks it in a queue bounded by the rollback
 * limit. Tiles pushed out of that queue, or left in it at Deinit, return to their pool. The board
 * hangs under one root transform, whose start pose is set here.
 */
#include "game/play/tile_controller.h"

#include "game/app/bi_report.h"
#include "game/play/ingame_camera_controller.h"
#include <glm/gtc/matrix_transform.hpp>

#include "kinet/physics.h"
#include "kinet/renderer.h"

// Both tables are indexed by TileDirection and must keep its order. Each rotation turns the tile's
// up axis into the move direction at the same index: at index 3, 90 degrees about z turns (0, 1,
// 0) into (-1, 0, 0).
const std::array<glm::vec3, 7> TileController::TileDirectionRotation = {
    glm::vec3(0, 0, 0), glm::vec3(0, 0, 0),   glm::vec3(0, 0, 180), glm::vec3(0, 0, 90),
    glm::vec3(0, 0, 270), glm::vec3(90, 0, 0), glm::vec3(270, 0, 0)};
const std::array<glm::vec3, 7> TileController::TileMoveDirection = {
    glm::vec3(0, 0, 0),  glm::vec3(0, 1, 0), glm::vec3(0, -1, 0), glm::vec3(-1, 0, 0),
    glm::vec3(1, 0, 0),  glm::vec3(0, 0, 1), glm::vec3(0, 0, -1)};

TileController::TileController(Kinet::Transform* tileRoot, Kinet::Transform* deadTileRoot, IBoardHost* levelManager)
    : _tileRoot(tileRoot), _deadTileRoot(deadTileRoot), _levelManager(levelManager) {}

TileController::~TileController() = default;

glm::vec3 TileController::GetTileDirectionRotation(TileDirection direction) {
    const int i = static_cast<int>(direction);
    // A value outside the table gives a zero vector, meaning no turn or no movement.
    return i >= 0 && i < 7 ? TileDirectionRotation[static_cast<std::size_t>(i)] : glm::vec3(0.0f);
}

glm::vec3 TileController::GetTileMoveDirection(TileDirection direction) {
    const int i = static_cast<int>(direction);
    return i >= 0 && i < 7 ? TileMoveDirection[static_cast<std::size_t>(i)] : glm::vec3(0.0f);
}

// The start rotation comes from the _levelConfigData member and not from the parameter, so the
// member must be filled before this call.
void TileController::Init(const Nuvix::Config::LevelConfigData&, IngameCameraController* cameraController) {
    _cameraController = cameraController;
    _initYRotation = _levelConfigData.InitYRotation;
    _diedOutTiles.clear();
    PreInit();
    CreateTiles();
    ResetTileRootTransform();
}

// The life token goes first, so callbacks that watch it stop before tiles are released. The queue
// is moved to a local so that the loop does not depend on the member, and tiles already destroyed
// are skipped.
void TileController::Deinit() {
    _life.reset();
    auto parked = std::move(_diedOutTiles);
    _diedOutTiles.clear();
    for (Tile* tile : parked)
        if (Kinet::IsAlive(tile)) tile->Release();
}

// The turn about y is set first and the tilt is then added about the world x axis. That order tips
// the board towards or away from the viewer whatever its turn; a tilt about the board's own axis
// would lean sideways on a turned board.
void TileController::ResetTileRootTransform() {
    if (!_tileRoot) return;
    _tileRoot->SetLocalScale(glm::vec3(1.0f));
    _tileRoot->SetLocalPosition(glm::vec3(0.0f));
    _tileRoot->SetLocalEulerAngles(glm::vec3(0.0f, _initYRotation, 0.0f));
    const float tilt = _levelManager && _levelManager->LevelID() == 3 ? -50.0f : -25.0f;
    _tileRoot->Rotate(glm::vec3(tilt, 0.0f, 0.0f), Kinet::Space::World);
}

// Composes translation, rotation and scale in that order, relative to the root's parent.
glm::mat4 TileController::GetTileRootMatrix() const {
    if (!_tileRoot) return glm::mat4(1.0f);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), _tileRoot->LocalPosition());
    m *= glm::mat4_cast(_tileRoot->LocalRotation());
    return glm::scale(m, _tileRoot->LocalScale());
}

void TileController::HandleTileClicked(const glm::vec3& position) {
    Tile* tile = CheckIfTileIsClicked(position);
    if (!tile || tile->IsDead()) return;
    if (tile->TileType() == TileType::Coin) {
        HandleCoinTileClicked(tile);
    } else if (tile->TileType() == TileType::Normal) {
        HandleNormalTileClicked(tile);
    }
}

Tile* TileController::CheckIfTileIsClicked(const glm::vec3& position) const {
    if (!_cameraController || !_cameraController->Camera()) return nullptr;
    const Kinet::Ray ray = _cameraController->ScreenPointToRay(position);
    // Computed once, on the first click, so the "Tile" layer must have its name by then.
    static const int mask = Kinet::LayerMask::GetMask({"Tile"});
    Kinet::RaycastHit hit;
    if (!Kinet::Physics::Raycast(ray, hit, 100.0f, mask)) return nullptr;
    Kinet::GameObject* object = hit.gameObject();
    // The collider, the tag and the Tile component share one object, so the object hit can be
    // asked for its tile directly.
    if (!object || !object->CompareTag("Cube")) return nullptr;
    return object->GetComponent<Tile>();
}

// Takes a tile off the board, with or without the flight, and parks it for rollback. A tile that
// is already really dead is ignored, so it is neither counted nor parked twice.
void TileController::MakeTileDieOut(Tile* tile, bool anim, bool callback) {
    if (!tile || tile->IsRealDead()) return;
    if (anim) {
        // Must precede DieOut, which sets the dead flag that would make this call return without a
        // flight.
        tile->GotClickedForDieOut();
        tile->DieOut();
        ++_diedOutTileCount;
        RemoveTile(tile);
    } else {
        tile->DieOut();
        ++_diedOutTileCount;
        RemoveTile(tile);
        tile->SetActive(false);
    }
    // The world position is kept, so a tile already flying does not jump when its parent changes.
    if (_deadTileRoot) tile->SetParent(_deadTileRoot, true);
    // Makes room before adding, so the queue stays within the limit. With a limit of 3 and three
    // tiles parked, the fourth sends the oldest back to its pool.
    if (static_cast<int>(_diedOutTiles.size()) >= c_MaxRollbackStep) {
        Tile* oldest = _diedOutTiles.front();
        _diedOutTiles.pop_front();
        if (Kinet::IsAlive(oldest)) oldest->Release();
    }
    _diedOutTiles.push_back(tile);
    if (callback) OnTileDieOutEvent.Raise(this, tile);
}

// Reports, announces and decorates a click. A freed tile is reported outside endless mode, as a
// hint click while a hint stage is active. A nonzero specialAct suppresses the click and trail
// effects, but the screen effect, combo sound and vibration still play.
void TileController::HandleOnTileClicked(Tile* tile, bool isDiedOut, int clickType, int diedOutNum, int specialAct) {
    if (isDiedOut && _levelManager && _levelManager->LevelMode() != LevelMode::Endless) {
        const int type = _levelManager->HintStage() > 0 ? kClickHint : clickType;
        BiReport::Instance().ReportNuvix(type, diedOutNum, tile->XWidthIndex, tile->YHeightIndex, tile->ZLengthIndex);
    }
    OnTileClickedEvent.Raise(tile, isDiedOut, specialAct);
    if (isDiedOut) {
        PlayScreenEffect(tile, true);
        PlayComboSound();
        PlayVibrationEffect();
    }
    if (specialAct != 0) return;
    PlayClickEffect(tile, isDiedOut);
    if (isDiedOut) PlayTrailEffect(tile, true);
}

void TileController::HandleOnTileDiedOut(TileController* controller, Tile* tile) { OnTileDieOutEvent.Raise(controller, tile); }

Kinet::Bounds TileController::CalculateTileBounds() const {
    if (!_tileRoot) return Kinet::Bounds(glm::vec3(0.0f), glm::vec3(1.0f));
    const auto renderers = _tileRoot->GetComponentsInChildren<Kinet::MeshRenderer>();
    if (renderers.empty()) return Kinet::Bounds(_tileRoot->Position(), glm::vec3(1.0f));
    // Starts from a real renderer's box, because starting from an empty box at the origin would
    // pull the origin into the result.
    Kinet::Bounds bounds = renderers.front()->WorldBounds();
    for (const auto* renderer : renderers) bounds.Encapsulate(renderer->WorldBounds());
    return bounds;
}
