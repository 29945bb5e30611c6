#pragma once
// The abstract board of one level: the board root under which every live tile hangs and the
// dead root that collects tiles taken out of play; it turns a tap on the screen into a tile,
// keeps the tiles that died out (at most 100 parked, older ones back to the pool), reports each
// counted tap to analytics and to its listeners, and asks its subclass for the tap's effects.
// What a tap means is the subclasses' business. A plain object. Main thread only.
#include <array>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/level/config/level_config_data.h"
#include "game/play/board_host.h"
#include "game/play/tile.h"
#include "kinet/event.h"
#include "kinet/geometry.h"
#include "kinet/objects.h"

class IngameCameraController;

class TileController {
public:
    static constexpr int c_MaxRollbackStep = 100;
    static const std::array<glm::vec3, 7> TileDirectionRotation;
    static const std::array<glm::vec3, 7> TileMoveDirection;

    // Click types of a counted tap; they become the "scene" of "tap_out".
    static constexpr int kClickNormal = 0;
    static constexpr int kClickCoin = 1;
    static constexpr int kClickItem = 2;
    static constexpr int kClickHint = 3;

    Kinet::Event<TileController*, Tile*> OnTileDieOutEvent;
    Kinet::Event<Tile*, bool, int> OnTileClickedEvent;

    TileController(Kinet::Transform* tileRoot, Kinet::Transform* deadTileRoot, IBoardHost* levelManager);
    virtual ~TileController();
    TileController(const TileController&) = delete;
    TileController& operator=(const TileController&) = delete;

    virtual void Init(const Nuvix::Config::LevelConfigData& levelConfigData, IngameCameraController* cameraController);
    virtual void Deinit();
    virtual float PlayOpeningAnimation() { return 0.0f; }
    virtual void HandleCoinTileClicked(Tile*) {}
    virtual void HandleNormalTileClicked(Tile* tile) = 0;
    virtual void PreInit() {}
    virtual void PostInit() {}
    virtual bool IsComplete() = 0;
    virtual void CreateTiles() = 0;
    virtual void LoadTileSkin() = 0;
    virtual void ApplyTileSkin() {}
    virtual bool BombTile() { return false; }
    virtual bool GenerateCoinTile() { return false; }
    virtual bool ReplaceTileWithCoin(Tile*, Tile*) { return false; }
    virtual void HighlightWillBeDiedOutTile() = 0;
    virtual void RecoverHighlightTile() {}
    virtual void RemoveTile(Tile* tile) = 0;
    virtual bool CheckIfTileIsBlocked(Tile* tile) = 0;
    virtual bool CheckIfForwardAdjacentTileExists(Tile* tile) = 0;
    virtual std::vector<Tile*> GetNonEmptyForwardTiles(Tile* tile, int& distance) = 0;
    virtual std::vector<Tile*> GetForwardAdjacentTiles(Tile* tile) = 0;
    virtual std::vector<Tile*> GetForwardTiles(Tile* tile) = 0;
    virtual std::vector<std::vector<glm::ivec3>> GetTileIndexes(std::vector<int>& coinIndexes) = 0;
    virtual std::pair<std::vector<std::vector<glm::ivec3>>, std::vector<std::vector<int>>> GetTileIndexesAndDirections() {
        return {};
    }
    virtual std::vector<std::vector<glm::vec3>> GetTilePosition() = 0;
    virtual int GetNormalTileCount() = 0;
    virtual int GetTotalTileCount() = 0;
    virtual int GetCoinTileCount() { return 0; }
    virtual int GetAliveTileCount() { return 0; }
    virtual void PlayClickEffect(Tile*, bool) {}
    virtual void PlayTrailEffect(Tile*, bool) {}
    virtual void PlayScreenEffect(Tile*, bool) {}
    virtual void PlayComboSound() {}
    virtual void PlayVibrationEffect() {}

    // The tap entry: a screen position (z = 0).
    void HandleTileClicked(const glm::vec3& position);
    // The hit test: the camera's ray through the point, against the tiles' colliders.
    Tile* CheckIfTileIsClicked(const glm::vec3& position) const;
    void MakeTileDieOut(Tile* tile, bool anim, bool callback);
    void ResetTileRootTransform();
    glm::mat4 GetTileRootMatrix() const;
    Kinet::Bounds CalculateTileBounds() const;

    static int TranslatePositionToIndex(const glm::ivec3& cell) { return cell.x << 16 | cell.y << 8 | cell.z; }
    static glm::ivec3 TranslateIndexToPosition(int key) { return {key >> 16, (key >> 8) & 255, key & 255}; }
    static glm::vec3 GetTileDirectionRotation(TileDirection direction);
    static glm::vec3 GetTileMoveDirection(TileDirection direction);

    Kinet::Transform* TileRoot() const { return _tileRoot; }
    Kinet::Transform* DeadTileRoot() const { return _deadTileRoot; }
    IBoardHost* LevelManager() const { return _levelManager; }
    IngameCameraController* CameraController() const { return _cameraController; }
    const glm::ivec3& Dimension() const { return _dimension; }
    int DiedOutTileCount() const { return _diedOutTileCount; }
    const std::list<Tile*>& DiedOutTiles() const { return _diedOutTiles; }
    // Cleared by Deinit: callbacks that outlive the board hold it weakly and stop.
    std::weak_ptr<int> LifeToken() const { return _life; }

protected:
    void HandleOnTileClicked(Tile* tile, bool isDiedOut, int clickType, int diedOutNum, int specialAct);
    void HandleOnTileDiedOut(TileController* controller, Tile* tile);

    Kinet::Transform* _tileRoot = nullptr;
    Kinet::Transform* _deadTileRoot = nullptr;
    IBoardHost* _levelManager = nullptr;
    IngameCameraController* _cameraController = nullptr;
    glm::ivec3 _dimension{0};
    Nuvix::Config::LevelConfigData _levelConfigData;
    float _initYRotation = 0.0f;
    std::list<Tile*> _diedOutTiles;
    int _diedOutTileCount = 0;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};
