#pragma once
// The board of a classic level, and the base of the story board: the level file's tiles in a
// fixed grid centred on the board root, the line questions of the tap rule, the tap rule, the
// counts, the tap effects; the skins, the restore of a saved board and the opening animation;
// coin tiles, the rocket item and the hint highlight. Main thread only.
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "game/level/config/config_tables.h"
#include "game/play/tile_controller.h"
#include "kinet/assets.h"
#include "kinet/physics.h"

class ClassicTileController : public TileController {
public:
    // The visibility tests of the rocket and coin tiles: (candidate, found so far, out hit).
    using RaycastDelegate = std::function<Tile*(Tile*, const std::vector<Tile*>&, Kinet::RaycastHit&)>;

    static constexpr const char* kWhiteTextureAddress = "SkinTexture/Cube_White.png";
    static constexpr const char* kBlackTextureAddress = "SkinTexture/Cube_Black.png";
    static constexpr int kMaxCoinTiles = 3;

    using TileController::TileController;
    ~ClassicTileController() override;

    void Init(const Nuvix::Config::LevelConfigData& levelConfigData, IngameCameraController* cameraController) override;
    void Deinit() override;
    void PreInit() override;
    void PostInit() override;
    void CreateTiles() override;
    void LoadTileSkin() override;
    void ApplyTileSkin() override;
    float PlayOpeningAnimation() override;
    void HandleNormalTileClicked(Tile* tile) override;
    void HandleCoinTileClicked(Tile* tile) override;
    bool IsComplete() override { return _diedOutTileCount >= GetTotalTileCount(); }
    bool BombTile() override;
    bool GenerateCoinTile() override;
    bool ReplaceTileWithCoin(Tile* coin, Tile* normal) override;
    void HighlightWillBeDiedOutTile() override;
    void RecoverHighlightTile() override;
    void RemoveTile(Tile* tile) override;
    bool CheckIfTileIsBlocked(Tile* tile) override;
    bool CheckIfForwardAdjacentTileExists(Tile* tile) override;
    std::vector<Tile*> GetNonEmptyForwardTiles(Tile* tile, int& distance) override;
    std::vector<Tile*> GetForwardAdjacentTiles(Tile* tile) override;
    std::vector<Tile*> GetForwardTiles(Tile* tile) override;
    std::vector<std::vector<glm::ivec3>> GetTileIndexes(std::vector<int>& coinIndexes) override;
    std::vector<std::vector<glm::vec3>> GetTilePosition() override;
    int GetNormalTileCount() override;
    int GetTotalTileCount() override { return static_cast<int>(_tileConfigDatas.size()); }
    int GetCoinTileCount() override { return static_cast<int>(_existingCoinTiles.size()); }
    int GetAliveTileCount() override;
    void PlayClickEffect(Tile* tile, bool isDiedOut) override;
    void PlayTrailEffect(Tile* tile, bool isDiedOut) override;
    void PlayScreenEffect(Tile* tile, bool isDiedOut) override;
    void PlayComboSound() override;
    void PlayVibrationEffect() override;

    // The saved cells of this level (none without saved data) and its coin cell keys.
    virtual std::set<int> GetSavedTileIndexes(std::vector<int>& coinKeys);
    std::vector<int> GetDiedOutTileIndexes(const std::set<int>& saved) const;
    void InitTilesFromSave(const std::set<int>& saved, const std::vector<int>& coinKeys);

    glm::vec3 GetTilePosition(const glm::ivec3& cell) const { return glm::vec3(cell) + _startOffset; }
    std::vector<Tile*> GetTopTiles(int y, int z, int x) const;
    std::vector<Tile*> GetBottomTiles(int y, int z, int x) const;
    std::vector<Tile*> GetLeftTiles(int y, int z, int x) const;
    std::vector<Tile*> GetRightTiles(int y, int z, int x) const;
    std::vector<Tile*> GetFrontTiles(int y, int z, int x) const;
    std::vector<Tile*> GetBackTiles(int y, int z, int x) const;
    int GetBlockedChainCountForBi(Tile* tapped);

    bool ShouldChangeTileAppearance() const;
    Kinet::Color GetEffectColor() const;
    Kinet::TexturePtr GetBlankTextureByColorConfig(const Kinet::Color& color) const;
    Kinet::TexturePtr GetBlankTextureByColor(const Kinet::Color& color) const;

    void InitOpeningAnimation();
    Kinet::SequencePtr TweenTile(Tile* tile, int floor, int maxfloor);

    std::vector<Tile*> GetVisibleTiles(int count, const RaycastDelegate& test);
    std::vector<Tile*> GetRandomVisibleTiles(int count);
    Tile* RaycastTile(Tile* candidate, const std::vector<Tile*>& found, Kinet::RaycastHit& hit) const;
    Tile* RaycastAllTile(Tile* candidate, const std::vector<Tile*>& found, Kinet::RaycastHit& hit) const;

    // The tile in a cell, or null (also outside the grid).
    Tile* TileAt(int x, int y, int z) const;
    const std::vector<Tile*>& CoinTileReserve() const { return _coinTileObjects; }
    const std::vector<Tile*>& ExistingCoinTiles() const { return _existingCoinTiles; }
    const glm::vec3& StartOffset() const { return _startOffset; }
    const std::vector<Kinet::SequencePtr>& OpeningTweens() const { return _tweens; }
    float OpeningDuration() const { return _tweenDuration; }
    // Each prepared tile with its ring's floor, in walk order.
    const std::vector<std::pair<Tile*, int>>& OpeningFloors() const { return _tweenFloors; }
    const Kinet::SequencePtr& HintTimer() const { return _tweenForHintTimer; }
    const Kinet::MaterialPtr& HighlightMaterial() const { return _tileHighlightMat; }
    int CurrentSkinID() const { return _currentSkinID; }
    const Nuvix::Config::TileConfigData* ConfigAt(int key) const;

    // Parses "rrggbb" + "ff" the way the tables' colours are read; transparent black when unreadable.
    static Kinet::Color ParseTableColor(const std::string& rgb);
    // Lightness v × (1 − s × 0.5) of the colour's hue, saturation and value.
    static double Lightness(const Kinet::Color& color);

protected:
    void CreateCoinTiles();
    Tile*& Cell(int x, int y, int z) { return _tiles[(static_cast<std::size_t>(y) * _dimension.z + z) * _dimension.x + x]; }
    bool Inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < _dimension.x && y < _dimension.y && z < _dimension.z;
    }
    void ForEachTile(const std::function<void(Tile*)>& visit) const;
    virtual Kinet::Color EffectTint(Tile* tile) const;
    Kinet::Ray VisibilityRay(Tile* candidate) const;

    // [y, z, x], flattened.
    std::vector<Tile*> _tiles;
    std::vector<Nuvix::Config::TileConfigData> _tileConfigDatas;
    std::unordered_map<int, Nuvix::Config::TileConfigData> _tileConfigDataDict;
    Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>> _textureHandle;
    int _currentSkinID = -1;
    std::optional<Nuvix::Config::SkinImage> _skinImageConfig;
    std::vector<Tile*> _coinTileObjects;
    std::vector<Tile*> _existingCoinTiles;
    glm::vec3 _startOffset{0.0f};
    std::vector<Kinet::SequencePtr> _tweens;
    float _tweenDuration = 0.0f;
    std::vector<std::pair<Tile*, int>> _tweenFloors;
    Kinet::SequencePtr _tweenForHintTimer;
    Kinet::MaterialPtr _tileHighlightMat;
    Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>> _whiteTexHandle;
    Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>> _blackTexHandle;

    static std::deque<Tile*> _cacheBlockedTilesQueue;
    static std::unordered_set<Tile*> _cacheBlockedTilesSet;
};

class StoryTileController : public ClassicTileController {
public:
    using ClassicTileController::ClassicTileController;

    void CreateTiles() override;
    void ApplyTileSkin() override {}
    std::set<int> GetSavedTileIndexes(std::vector<int>& coinKeys) override;

protected:
    // Outside a combo the click and trail effects take the tapped tile's own colour.
    Kinet::Color EffectTint(Tile* tile) const override { return tile->GetInitColor(); }
};
