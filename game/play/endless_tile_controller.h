#pragma once
// The board of the endless mode: five nested hollow 5 × 5 × 5 floors, each 3/5 the size of the
// one around it, numbered inwards from the start floor. The innermost cannot be tapped; a tap
// box-casts along the tile's arrow against every floor, so tiles of outer floors block. A floor
// whose last tile flew out is complete ("endless_layer_clear"); when the start floor completes,
// it and the complete floors directly inside it drop, their roots are recycled to the inside and
// every root grows into its place over half a second, and as many fresh floors are generated.
// It starts from the endless snapshot when one exists; a snapshot floor that does not fit is left
// out and counts as complete, and a restore whose start floor is complete drops it the same way
// (without counting it), so the board always advances. Main thread only.
#include <map>
#include <utility>
#include <vector>

#include "game/level/config/config_tables.h"
#include "game/play/tile_controller.h"
#include "kinet/assets.h"
#include "kinet/tween.h"

class EndlessTileController : public TileController {
public:
    static constexpr int kFloors = 5;
    static constexpr int kMaxHits = 40;
    static constexpr float kCastDistance = 20.0f;
    static constexpr float kRescaleDuration = 0.5f;

    using TileController::TileController;
    ~EndlessTileController() override;

    void Init(const Nuvix::Config::LevelConfigData& levelConfigData, IngameCameraController* cameraController) override;
    void Deinit() override;
    float PlayOpeningAnimation() override;
    void HandleNormalTileClicked(Tile* tile) override;
    void PreInit() override;
    void PostInit() override { InitOpeningAnimation(); }
    bool IsComplete() override { return IsFloorComplete(_startFloor); }
    void CreateTiles() override;
    void LoadTileSkin() override;
    void HighlightWillBeDiedOutTile() override {}
    void RemoveTile(Tile* tile) override;
    bool CheckIfTileIsBlocked(Tile* tile) override { return !GetForwardTiles(tile).empty(); }
    bool CheckIfForwardAdjacentTileExists(Tile* tile) override { return !GetForwardAdjacentTiles(tile).empty(); }
    std::vector<Tile*> GetNonEmptyForwardTiles(Tile* tile, int& distance) override;
    std::vector<Tile*> GetForwardAdjacentTiles(Tile* tile) override;
    std::vector<Tile*> GetForwardTiles(Tile* tile) override;
    std::vector<std::vector<glm::ivec3>> GetTileIndexes(std::vector<int>& coinIndexes) override;
    std::pair<std::vector<std::vector<glm::ivec3>>, std::vector<std::vector<int>>> GetTileIndexesAndDirections() override;
    std::vector<std::vector<glm::vec3>> GetTilePosition() override;
    int GetNormalTileCount() override;
    int GetTotalTileCount() override { return 10000; }
    int GetAliveTileCount() override { return GetNormalTileCount(); }
    void PlayClickEffect(Tile* tile, bool isDiedOut) override;
    void PlayTrailEffect(Tile* tile, bool isDiedOut) override;
    void PlayVibrationEffect() override;

    // The floor bookkeeping after a tap whose tile flew out.
    void RefreshControllerState(Tile* tile, bool isDiedOut, int specialAct);
    bool IsFloorComplete(int floor) const;
    void GenerateFloor(int firstFloor, int count);
    void ZoomInFloorRoot(int floorCount);
    // The same, setting the scales at once rather than over half a second.
    void ZoomInFloorRoot(int floorCount, bool animate);
    std::vector<Nuvix::Config::TileConfigData> GenerateTileData() const;
    void CreateTilesFromData(const std::vector<Nuvix::Config::TileConfigData>& records, int floor);
    void LoadDataFromSave();
    void InitOpeningAnimation();
    glm::vec3 GetFloorScale(int floor) const;
    Kinet::Transform* GetFloorRoot(int floor) const;
    float GetMaxTileDistanceAtFloor(int floor) const;
    float GetTileDistance(Tile* t1, Tile* t2) const;
    // The cells of the tile's floor from its own cell to the edge along its arrow, empty ones included.
    std::vector<Tile*> GetForwardTilesInSameFloor(Tile* tile) const;

    int StartFloor() const { return _startFloor; }
    int CompletedFloor() const { return _completedFloor; }
    // The live floor's tile in a cell, or null.
    Tile* TileAt(int floor, int x, int y, int z) const;
    bool HasFloor(int floor) const { return _tiles.count(floor) != 0; }
    const std::vector<glm::vec3>& FloorScales() const { return _floorScale; }
    const std::vector<Kinet::Transform*>& FloorRoots() const { return _floorRoot; }
    const std::vector<Kinet::SequencePtr>& OpeningTweens() const { return _tweens; }
    float OpeningDuration() const { return _tweenDuration; }
    // Whether the endless image table gave a texture (false: the floors have none).
    bool HasTextures() const { return !_texHandles.empty(); }
    // Whether the board started from a stored snapshot.
    bool Restored() const { return _restored; }

private:
    using Grid = std::vector<Tile*>;  // [y, z, x], flattened
    std::size_t CellIndex(int x, int y, int z) const {
        return (static_cast<std::size_t>(y) * _dimension.z + z) * _dimension.x + x;
    }
    bool Inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < _dimension.x && y < _dimension.y && z < _dimension.z;
    }
    void CreateFloorRoot();
    Kinet::SequencePtr TweenTile(Tile* tile, int floor);
    const Nuvix::Config::EndlessImage* ImageRow(int floor) const;
    Kinet::TexturePtr FloorTexture(int floor) const;
    std::vector<Tile*> ChainFrom(Tile* tile, const std::vector<Tile*>& forward) const;
    // Moves the start floor past itself and the complete floors directly inside it; the count.
    int DropCompleteStartFloors();

    std::map<int, std::vector<Nuvix::Config::TileConfigData>> _tileConfigDatas;
    std::map<int, Grid> _tiles;
    std::vector<Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>>> _texHandles;
    std::vector<Kinet::Transform*> _floorRoot;
    std::vector<glm::vec3> _floorScale;
    std::vector<Kinet::TweenPtr> _rescales;
    bool _restored = false;
    bool _outerMismatch = false;
    int _startFloor = 1;
    int _completedFloor = 0;
    std::vector<Kinet::SequencePtr> _tweens;
    float _tweenDuration = 0.0f;
};
