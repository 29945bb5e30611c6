/*
 * Runs a board of directional tiles on a three-dimensional grid, from configuration to teardown.
 * Init filters the level's records and sizes _tiles, CreateTiles fills the cells from the pool,
 * and PostInit applies a saved game before it prepares the opening animation. A tap goes to
 * HandleNormalTileClicked, which reads the line of cells ahead of the tile to choose between
 * flying out, sliding toward a blocker and passing a shake along. The queries judge a cell by
 * whether _tiles holds a pointer there, so a tile that leaves must also have its cell cleared. The
 * remaining methods choose skins and combo effects.
 */
#include "game/play/classic_tile_controller.h"

#include <algorithm>
#include <cmath>

#include "game/app/audio_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/base/mono_singleton.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/app/vibration_manager.h"
#include "game/level/board_file.h"
#include "game/level/config/config_manager.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/tile_pool.h"
#include "kinet/random.h"
#include "kinet/transform_tweens.h"

// Work storage for GetBlockedChainCountForBi, kept between calls to reuse its memory. It is static
// and thus shared by every controller, so two counts must not run at the same time.
std::deque<Tile*> ClassicTileController::_cacheBlockedTilesQueue;
std::unordered_set<Tile*> ClassicTileController::_cacheBlockedTilesSet(50);

namespace {

using HapticMode = VibrationManager::HapticMode;

// A load that did not succeed gives an empty pointer, which callers have to expect.
Kinet::TexturePtr TextureOf(const Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>>& handle) {
    return handle.Status() == Kinet::AsyncOperationStatus::Succeeded ? handle.Result() : Kinet::TexturePtr{};
}

// Logs a failed load but still returns the handle, so the caller can store it and release it in
// the usual way.
Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>> LoadTexture(const std::string& address) {
    auto handle = Kinet::Assets::LoadAsset<Kinet::Texture>(address);
    if (handle.Status() != Kinet::AsyncOperationStatus::Succeeded)
        NuvixDebug::LogError("Tile texture " + address + " did not load: " + handle.Error());
    return handle;
}

Kinet::Color ToColor(const glm::vec4& c) { return {c.r, c.g, c.b, c.a}; }

// The highest combo threshold reached, or -1.
int ThresholdIndex(int value) {
    EffectManager* effects = EffectManager::Instance();
    if (!effects) return -1;
    const auto& shift = effects->Profile().ComboShift;
    // The loop keeps the last match, so thresholds are expected in ascending order: with 5, 10 and
    // 20, a value of 12 gives index 1 and a value of 3 leaves -1.
    int index = -1;
    for (std::size_t i = 0; i < shift.size(); ++i)
        if (value >= shift[i]) index = static_cast<int>(i);
    return index;
}

}  // namespace

ClassicTileController::~ClassicTileController() = default;

// The table text has no alpha part, so "ff" is appended to make the colour opaque. Text that does
// not parse gives the clear colour, not an error.
Kinet::Color ClassicTileController::ParseTableColor(const std::string& rgb) {
    const auto parsed = ZorrinDemo::Algorithm::BoardFile::ParseHtmlColor(rgb + "ff");
    if (!parsed) return Kinet::Color::clear();
    return {parsed->r, parsed->g, parsed->b, parsed->a};
}

// Computes HSL lightness by way of HSV value and saturation, which equals (max + min) / 2. For (1,
// 0.5, 0), v is 1 and s is 1, giving 0.5. The v > 0 test avoids dividing by zero for black.
double ClassicTileController::Lightness(const Kinet::Color& color) {
    const double r = color.r, g = color.g, b = color.b;
    const double v = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double s = v > 0.0 ? (v - min) / v : 0.0;
    return v * (1.0 - s * 0.5);
}

// Gives null both for an empty cell and for a position off the board, which lets callers probe
// neighbours without a range check of their own.
Tile* ClassicTileController::TileAt(int x, int y, int z) const {
    if (!Inside(x, y, z)) return nullptr;
    // x varies fastest, then z, then y. On a board with x=3, y=2 and z=4, cell (1,1,2) is at (1 *
    // 4 + 2) * 3 + 1 = 19.
    return _tiles[(static_cast<std::size_t>(y) * _dimension.z + z) * _dimension.x + x];
}

// The pointer refers into _tileConfigDataDict and is valid until Init clears that map.
const Nuvix::Config::TileConfigData* ClassicTileController::ConfigAt(int key) const {
    auto it = _tileConfigDataDict.find(key);
    return it == _tileConfigDataDict.end() ? nullptr : &it->second;
}

// Visits occupied cells in index order, dead tiles included while they still hold a cell. The
// visitor may empty a cell but must not resize _tiles.
void ClassicTileController::ForEachTile(const std::function<void(Tile*)>& visit) const {
    for (Tile* tile : _tiles)
        if (tile) visit(tile);
}

void ClassicTileController::Init(const Nuvix::Config::LevelConfigData& levelConfigData,
                                 IngameCameraController* cameraController) {
    _levelConfigData = levelConfigData;
    // Negative sizes become 0, which gives a board without cells, and Inside then has sane bounds
    // for the record check below.
    _dimension = {std::max(0, levelConfigData.xDimension), std::max(0, levelConfigData.yDimension),
                  std::max(0, levelConfigData.zDimension)};
    _tileConfigDatas.clear();
    _tileConfigDataDict.clear();
    // A record outside the grid, a second record for a cell or an unknown direction would break
    // the counts and the line queries: it is left out, with an error line.
    for (const auto& record : levelConfigData.Datas) {
        const glm::ivec3 p = record.Position;
        if (!Inside(p.x, p.y, p.z) || record.Direction < 0 || record.Direction > 6) {
            NuvixDebug::LogError("Level " + std::to_string(levelConfigData.LevelID) + ": tile record (" +
                                 std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
                                 ") is outside the board or has no direction; left out");
            continue;
        }
        // emplace refuses a key that is already present, so the first record for a cell wins.
        if (!_tileConfigDataDict.emplace(TranslatePositionToIndex(p), record).second) {
            NuvixDebug::LogError("Level " + std::to_string(levelConfigData.LevelID) + ": a second tile record for (" +
                                 std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
                                 "); left out");
            continue;
        }
        _tileConfigDatas.push_back(record);
    }
    // The cast on the first factor makes the whole product std::size_t, so large dimensions do not
    // overflow int.
    _tiles.assign(static_cast<std::size_t>(_dimension.x) * _dimension.y * _dimension.z, nullptr);
    _existingCoinTiles.clear();
    _existingCoinTiles.reserve(kMaxCoinTiles);
    // Centres the board on the origin: with an x size of 4 the first cell is at -1.5, and cells
    // one unit apart end at 1.5.
    _startOffset = glm::vec3(-_dimension.x * 0.5f + 0.5f, -_dimension.y * 0.5f + 0.5f, -_dimension.z * 0.5f + 0.5f);
    // The records, the grid and the offset must be ready before the base Init. The skin follows it
    // because ApplyTileSkin reaches tiles through their cells.
    TileController::Init(levelConfigData, cameraController);
    ApplyTileSkin();
    if (_levelManager) _levelManager->RenderLevel();
}

// Loads the two blank textures that GetBlankTextureByColor chooses between when tiles take their
// colours from the level.
void ClassicTileController::PreInit() {
    _whiteTexHandle = LoadTexture(kWhiteTextureAddress);
    _blackTexHandle = LoadTexture(kBlackTextureAddress);
}

// Makes the coin tiles ahead of time, inactive and dead, for InitTilesFromSave to swap in. The
// first failure ends the loop, so the list may hold fewer than kMaxCoinTiles and users must check
// that it is not empty.
void ClassicTileController::CreateCoinTiles() {
    if (!_levelManager) return;
    for (int i = 0; i < kMaxCoinTiles; ++i) {
        Kinet::GameObject* object = PrefabFactories::Instantiate(_levelManager->CoinTemplate());
        Tile* coin = object ? object->GetComponent<Tile>() : nullptr;
        if (!coin) {
            // An object without a Tile component would not be tracked by either coin list, so it
            // is destroyed here.
            if (object) Kinet::Object::Destroy(object);
            NuvixDebug::LogError("The coin tile template makes no tile");
            return;
        }
        coin->SetParent(_tileRoot, false);
        coin->SetActive(false);
        coin->DieOut();
        _coinTileObjects.push_back(coin);
    }
}

void ClassicTileController::CreateTiles() {
    CreateCoinTiles();
    ::TilePool* pool = _levelManager ? _levelManager->TilePool() : nullptr;
    Tile* last = nullptr;
    for (const auto& record : _tileConfigDatas) {
        Tile* tile = pool ? pool->Get() : nullptr;
        if (!tile) {
            NuvixDebug::LogError("No tile for the board: the tile pool gave none");
            // A missing tile leaves its cell null and the board goes on without it.
            continue;
        }
        const glm::ivec3 p = record.Position;
        // A pooled tile may have served an earlier board, so its life state, parent, controller,
        // scale, position, direction and colour are all set again.
        tile->Revive();
        tile->SetActive(true);
        tile->SetParent(_tileRoot, true);
        tile->SetController(this);
        tile->SetInitScale(Tile::c_DefaultScale);
        // SetIndex takes x, z, y, whereas Cell below takes x, y, z.
        tile->SetIndex(p.x, p.z, p.y);
        tile->SetInitLocalPosition(GetTilePosition(p));
        tile->SetDirection(static_cast<TileDirection>(record.Direction));
        tile->SetInitColor(Tile::c_DefaultColor);
        Cell(p.x, p.y, p.z) = tile;
        last = tile;
    }
    // One tile's highlight material is kept for the board. With no tile created the pointer is
    // cleared, so none remains from an earlier board.
    _tileHighlightMat = last ? last->GetHighlightShaderMaterial() : Kinet::MaterialPtr{};
}

// Gives up textures, tiles, coins and tweens, and leaves the base class for last. The containers
// are emptied or nulled on the way, so a second call finds nothing to release there.
void ClassicTileController::Deinit() {
    for (auto* handle : {&_textureHandle, &_whiteTexHandle, &_blackTexHandle})
        if (handle->IsValid()) handle->Release();
    for (Tile*& tile : _tiles) {
        // Coins standing in cells are passed over, because the loop over the coin lists below
        // releases them and also destroys their objects.
        if (tile && Kinet::IsAlive(tile) && tile->TileType() == TileType::Normal) tile->Release();
        tile = nullptr;
    }
    for (auto* list : {&_coinTileObjects, &_existingCoinTiles}) {
        for (Tile* coin : *list)
            if (Kinet::IsAlive(coin)) {
                coin->Release();
                Kinet::Object::Destroy(coin->gameObject());
            }
        list->clear();
    }
    for (auto& tween : _tweens)
        if (tween) tween->Kill();
    _tweens.clear();
    if (_tweenForHintTimer) _tweenForHintTimer->Kill();
    _tweenForHintTimer.reset();
    TileController::Deinit();
}

// Clears the cell just when it still holds this tile. If another tile has taken the cell over,
// that one stays. The tile itself is neither released nor killed here.
void ClassicTileController::RemoveTile(Tile* tile) {
    if (!tile) return;
    const int x = tile->XWidthIndex, y = tile->YHeightIndex, z = tile->ZLengthIndex;
    if (Inside(x, y, z) && Cell(x, y, z) == tile) Cell(x, y, z) = nullptr;
}

// ---- line queries ----

std::vector<Tile*> ClassicTileController::GetTopTiles(int y, int z, int x) const {
    // As in the other five line queries, entry 0 is the starting cell and empty cells stay in as
    // null, so entry i lies i cells ahead. The parameters come in the order y, z, x.
    std::vector<Tile*> line;
    for (int i = y; i < _dimension.y; ++i) line.push_back(TileAt(x, i, z));
    return line;
}
std::vector<Tile*> ClassicTileController::GetBottomTiles(int y, int z, int x) const {
    std::vector<Tile*> line;
    for (int i = y; i >= 0; --i) line.push_back(TileAt(x, i, z));
    return line;
}
std::vector<Tile*> ClassicTileController::GetLeftTiles(int y, int z, int x) const {
    std::vector<Tile*> line;
    for (int i = x; i >= 0; --i) line.push_back(TileAt(i, y, z));
    return line;
}
std::vector<Tile*> ClassicTileController::GetRightTiles(int y, int z, int x) const {
    std::vector<Tile*> line;
    for (int i = x; i < _dimension.x; ++i) line.push_back(TileAt(i, y, z));
    return line;
}
// Front runs toward higher z and Back toward lower z, as Right and Left do for x.
std::vector<Tile*> ClassicTileController::GetFrontTiles(int y, int z, int x) const {
    std::vector<Tile*> line;
    for (int i = z; i < _dimension.z; ++i) line.push_back(TileAt(x, y, i));
    return line;
}
std::vector<Tile*> ClassicTileController::GetBackTiles(int y, int z, int x) const {
    std::vector<Tile*> line;
    for (int i = z; i >= 0; --i) line.push_back(TileAt(x, y, i));
    return line;
}

// Gives the cells from the tile's own to the edge of the board in its direction. Without a known
// direction the line is empty, which the callers treat as nothing ahead.
std::vector<Tile*> ClassicTileController::GetForwardTiles(Tile* tile) {
    const int x = tile->XWidthIndex, y = tile->YHeightIndex, z = tile->ZLengthIndex;
    switch (tile->Direction) {
        case TileDirection::Up: return GetTopTiles(y, z, x);
        case TileDirection::Down: return GetBottomTiles(y, z, x);
        case TileDirection::Left: return GetLeftTiles(y, z, x);
        case TileDirection::Right: return GetRightTiles(y, z, x);
        case TileDirection::Front: return GetFrontTiles(y, z, x);
        case TileDirection::Back: return GetBackTiles(y, z, x);
        default: return {};
    }
}

// Steps by the TileMoveDirection table instead of building a line, so that table must agree with
// the switch in GetForwardTiles. The range test guards the table index, and a neighbour off the
// board counts as absent.
bool ClassicTileController::CheckIfForwardAdjacentTileExists(Tile* tile) {
    const int d = static_cast<int>(tile->Direction);
    if (d < 1 || d > 6) return false;
    const glm::ivec3 n = glm::ivec3(tile->XWidthIndex, tile->YHeightIndex, tile->ZLengthIndex) +
                         glm::ivec3(TileMoveDirection[static_cast<std::size_t>(d)]);
    return TileAt(n.x, n.y, n.z) != nullptr;
}

// Collects the unbroken run directly ahead and stops at the first gap: for the line tile, A, B,
// empty, C the result is A and B.
std::vector<Tile*> ClassicTileController::GetForwardAdjacentTiles(Tile* tile) {
    const auto line = GetForwardTiles(tile);
    std::vector<Tile*> chain;
    for (std::size_t i = 1; i < line.size() && line[i]; ++i) chain.push_back(line[i]);
    return chain;
}

// Returns the tiles ahead, gaps skipped, and sets distance to the empty cells before the first of
// them. The line tile, empty, empty, A, empty, B gives A and B with distance 2. With nothing
// ahead, distance is the number of cells to the edge, so callers must test the list before reading
// it as a gap.
std::vector<Tile*> ClassicTileController::GetNonEmptyForwardTiles(Tile* tile, int& distance) {
    const auto line = GetForwardTiles(tile);
    std::vector<Tile*> ahead;
    distance = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i]) {
            ahead.push_back(line[i]);
        } else if (ahead.empty()) {
            ++distance;
        }
    }
    return ahead;
}

// Tests occupancy alone, so a dead tile goes on blocking until its cell is cleared.
bool ClassicTileController::CheckIfTileIsBlocked(Tile* tile) {
    const auto line = GetForwardTiles(tile);
    for (std::size_t i = 1; i < line.size(); ++i)
        if (line[i]) return true;
    return false;
}

// Breadth-first count of the tiles that hold up the tapped one, directly or through others. If A
// faces B, B faces C and C faces an open edge, the result is 2. The tapped tile is not put in the
// set at the start, so it counts just when the chain leads back to it: A and B facing each other
// also give 2. A tile is queued once on entering the set, which ends the search even on loops.
int ClassicTileController::GetBlockedChainCountForBi(Tile* tapped) {
    _cacheBlockedTilesQueue.clear();
    _cacheBlockedTilesSet.clear();
    _cacheBlockedTilesQueue.push_back(tapped);
    while (!_cacheBlockedTilesQueue.empty()) {
        Tile* tile = _cacheBlockedTilesQueue.front();
        _cacheBlockedTilesQueue.pop_front();
        const auto line = GetForwardTiles(tile);
        for (std::size_t i = 1; i < line.size(); ++i) {
            Tile* next = line[i];
            if (next && _cacheBlockedTilesSet.insert(next).second) _cacheBlockedTilesQueue.push_back(next);
        }
    }
    return static_cast<int>(_cacheBlockedTilesSet.size());
}

// ---- the tap rule ----

void ClassicTileController::HandleNormalTileClicked(Tile* tile) {
    // A dead tile can still be in its cell, so a repeated tap on it is dropped here, as is a tap
    // on a coin.
    if (!tile || tile->IsDead() || tile->TileType() != TileType::Normal) return;
    const char* scene = nullptr;
    int distance = 0;
    if (CheckIfForwardAdjacentTileExists(tile)) {
        tile->GotClickedForBlockConduct(0.0f, true, tile->Direction);
        const auto chain = GetForwardAdjacentTiles(tile);
        for (std::size_t i = 0; i < chain.size(); ++i) {
            // The shake travels outward: the first neighbour starts after 0.01, the second after 2
            // and the third after 3 times ConductAnimDelay. Each is shaken in the tapped tile's
            // direction, not its own.
            const float delay = i == 0 ? 0.01f : Tile::ConductAnimDelay() * static_cast<float>(i + 1);
            chain[i]->GotClickedForBlockConduct(delay, false, tile->Direction);
        }
        scene = BiReport::tap_blocked_adjacent;
    } else {
        const auto ahead = GetNonEmptyForwardTiles(tile, distance);
        if (ahead.empty()) {
            // A free path ends the handling here, so the blocked-tap report below is not sent for
            // tiles that fly out.
            MakeTileDieOut(tile, true, true);
            HandleOnTileClicked(tile, true, kClickNormal, 1, 0);
            return;
        }
        // The cells between the two resting centres; the tiles may be mid-shake.
        const float d = glm::distance(ahead.front()->GetInitLocalPosition(), tile->GetInitLocalPosition()) - 1.0f;
        // Centres 3 units apart give a move of 2, matching the two empty cells in distance.
        tile->GotClickedForBlockMove(d);
        scene = BiReport::tap_blocked_non_adjacent;
    }
    // Counted for both blocked cases. For an adjacent blocker, distance is still 0 in the report.
    const int chainNum = GetBlockedChainCountForBi(tile);
    BiReport::Instance().ReportTapBlocked(scene, distance, chainNum, tile->XWidthIndex, tile->YHeightIndex,
                                          tile->ZLengthIndex);
    HandleOnTileClicked(tile, false, kClickNormal, 1, 0);
}

// ---- counts and snapshot queries ----

int ClassicTileController::GetNormalTileCount() {
    // Adds 1 for each tile that is not a coin. Dead tiles count while they hold a cell, unlike in
    // GetAliveTileCount.
    int n = 0;
    ForEachTile([&](Tile* t) { n += t->TileType() != TileType::Coin; });
    return n;
}

int ClassicTileController::GetAliveTileCount() {
    int n = 0;
    ForEachTile([&](Tile* t) { n += t->TileType() != TileType::Coin && !t->IsDead(); });
    return n;
}

// coinIndexes receives positions in the returned cell list, not cell keys: the size is read before
// the coin's own cell is appended. The outer vector holds exactly one list.
std::vector<std::vector<glm::ivec3>> ClassicTileController::GetTileIndexes(std::vector<int>& coinIndexes) {
    coinIndexes.clear();
    std::vector<glm::ivec3> cells;
    ForEachTile([&](Tile* t) {
        if (t->TileType() == TileType::Coin) coinIndexes.push_back(static_cast<int>(cells.size()));
        cells.emplace_back(t->XWidthIndex, t->YHeightIndex, t->ZLengthIndex);
    });
    return {cells};
}

// Uses the same visiting order as GetTileIndexes, so entries of both match by index while the
// cells are unchanged.
std::vector<std::vector<glm::vec3>> ClassicTileController::GetTilePosition() {
    std::vector<glm::vec3> positions;
    ForEachTile([&](Tile* t) { positions.push_back(t->Position()); });
    return {positions};
}

// ---- tap effects ----

Kinet::Color ClassicTileController::EffectTint(Tile* tile) const {
    // Tiles coloured from the level tint the effect with their own colour, and otherwise the
    // skin's trail colour is used.
    return ShouldChangeTileAppearance() ? tile->GetInitColor() : GetEffectColor();
}

// Outside a combo the effect is tinted to suit the tile, while in a combo it keeps its own
// colours.
void ClassicTileController::PlayClickEffect(Tile* tile, bool isDiedOut) {
    EffectManager* effects = EffectManager::Instance();
    if (!effects || !_levelManager) return;
    const int v = _levelManager->ComboValue();
    const bool c = _levelManager->IsInCombo();
    ParticleEffect* effect = effects->GetClickEffect(v, c);
    if (!effect) return;
    // Whether the effect is the default one is known only after it has been fetched. For a tile
    // that stays on the board the default effect is not shown, so it must be given back here.
    if (effects->IsDefaultClickEffect(Kinet::Ref<ParticleEffect>(effect)) && !isDiedOut) {
        effects->ReleaseClickEffect(Kinet::Ref<ParticleEffect>(effect));
        return;
    }
    if (v <= 0 || !c) effect->SetColor(EffectTint(tile));
    const glm::vec3 p = tile->Position();
    effect->SetPosition(p.x, p.y, p.z);
}

void ClassicTileController::PlayTrailEffect(Tile* tile, bool) {
    EffectManager* effects = EffectManager::Instance();
    if (!effects || !_levelManager || tile->TileType() == TileType::Coin) return;
    const int v = _levelManager->ComboValue();
    const bool c = _levelManager->IsInCombo();
    ParticleEffect* effect = effects->GetTrailEffect(v, c);
    if (!effect) return;
    if (v <= 0 || !c) effect->SetTrailColor(EffectTint(tile));
    // Parenting makes the trail follow the tile as it flies.
    effect->SetParent(tile->transform());
    tile->CorrelateTrailEffect(effect);
}

void ClassicTileController::PlayScreenEffect(Tile*, bool) {
    EffectManager* effects = EffectManager::Instance();
    if (!effects || !_levelManager) return;
    // Unless the profile asks for the effect on every tap, it plays just when a new combo stage is
    // entered.
    if (!effects->Profile().PlayScreenEffectEveryTime && !_levelManager->IsNewComboStageEntered()) return;
    ParticleEffect* effect = effects->GetComboScreenEffect(_levelManager->ComboValue(), _levelManager->IsInCombo());
    if (!effect) return;
    Kinet::Camera* camera = _levelManager->MainCamera();
    if (!camera) return;
    effect->SetParent(camera->transform());
    // Chooses the depth at which the view is 10.3 units wide on any screen shape: visible width is
    // 2 * d * tan(fov / 2) * width / height, and d cancels all but 2 * 5.15. The factor
    // 0.017453292 turns degrees into radians. With 60 degrees and 1080 by 1920 pixels, d is about
    // 15.86.
    const float d = static_cast<float>(camera->PixelHeight()) * 5.15f /
                    (std::tan(camera->FieldOfView() * 0.017453292f * 0.5f) * static_cast<float>(camera->PixelWidth()));
    effect->SetLocalPosition(0.0f, 0.0f, d);
}

void ClassicTileController::PlayComboSound() {
    if (!_levelManager || AbTestManager::Instance().GetComboImprovementAbGroup() != ExperimentGroup::B) return;
    if (!_levelManager->IsNewComboStageEntered()) return;
    const int s = ThresholdIndex(_levelManager->ComboValue());
    EffectManager* effects = EffectManager::Instance();
    AudioManager* audio = AudioManager::Instance();
    if (s < 0 || !effects || !audio) return;
    const auto& sounds = effects->Profile().ComboSound;
    if (sounds.empty()) return;
    // A stage beyond the end of the list repeats the last sound: index 4 with three sounds plays
    // the one at index 2.
    audio->PlaySound(sounds[std::min<std::size_t>(static_cast<std::size_t>(s), sounds.size() - 1)]);
}

void ClassicTileController::PlayVibrationEffect() {
    // The heavier pulse marks the same event as PlayComboSound, a new combo stage in group B.
    // Other taps get the normal one.
    const bool stage = _levelManager && AbTestManager::Instance().GetComboImprovementAbGroup() == ExperimentGroup::B &&
                       _levelManager->IsNewComboStageEntered();
    VibrationManager::Instance().Vibrate(stage ? HapticMode::Heavier : HapticMode::Heavy);
}

// ---- skins ----

bool ClassicTileController::ShouldChangeTileAppearance() const {
    // Depends on _currentSkinID, so ApplyTileSkin must store the new skin before it asks.
    return _currentSkinID == 1 && AbTestManager::Instance().GetDefaultColorChangeAbGroup() != ExperimentGroup::A &&
           _levelManager && _levelManager->LevelID() <= 200;
}

// Does nothing while the chosen skin equals the one applied last. Otherwise tiles get either a
// blank texture with their level colour or the skin's texture with the default colour.
void ClassicTileController::ApplyTileSkin() {
    const int skin = DataManager::Instance().UserData().GetCurrentTileSkinID();
    if (skin == _currentSkinID) return;
    _currentSkinID = skin;
    if (ShouldChangeTileAppearance()) {
        ForEachTile([&](Tile* tile) {
            // The record is found by the tile's cell, and a tile without one keeps its present
            // look.
            const auto* record = ConfigAt(TranslatePositionToIndex({tile->XWidthIndex, tile->YHeightIndex, tile->ZLengthIndex}));
            if (!record) return;
            const Kinet::Color color = ToColor(record->Color);
            tile->SetInitTexture(GetBlankTextureByColorConfig(color));
            tile->SetInitColor(color);
        });
        return;
    }
    LoadTileSkin();
    // A skin texture that failed to load keeps the look the tiles have.
    if (Kinet::TexturePtr texture = TextureOf(_textureHandle)) {
        ForEachTile([&](Tile* tile) {
            tile->SetInitTexture(texture);
            tile->SetInitColor(Tile::c_DefaultColor);
        });
    }
}

// If the table has no row for the skin, or the row gives no address, the previous texture and
// configuration stay in place.
void ClassicTileController::LoadTileSkin() {
    const auto& table = Nuvix::Config::ConfigManager::Instance().SkinImageTable;
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const auto& r) { return r.SkinType == 0 && r.SkinID == _currentSkinID; });
    if (row == table.end()) return;
    const auto address = Nuvix::Config::TableAssetAddress("SkinTexture/", row->TextureOrBg, ".png");
    if (!address) return;
    // The new texture is requested before the old handle is released, so the old one stays held
    // during the load.
    auto loaded = LoadTexture(*address);
    if (_textureHandle.IsValid()) _textureHandle.Release();
    _textureHandle = loaded;
    _skinImageConfig = *row;
}

Kinet::Color ClassicTileController::GetEffectColor() const {
    // Until a skin row has been loaded there is no trail colour, and white is used.
    if (!_skinImageConfig) return Kinet::Color::white();
    return ParseTableColor(_skinImageConfig->TrailColorDefault);
}

// The first table row within 0.1 on each of the three channels decides: 0.50 against 0.55 matches,
// 0.50 against 0.62 does not. Colours without such a row fall back to the lightness rule.
Kinet::TexturePtr ClassicTileController::GetBlankTextureByColorConfig(const Kinet::Color& color) const {
    for (const auto& row : Nuvix::Config::ConfigManager::Instance().ColorSetTable) {
        const Kinet::Color c = ParseTableColor(row.SkinColor);
        if (std::abs(c.r - color.r) < 0.1f && std::abs(c.g - color.g) < 0.1f && std::abs(c.b - color.b) < 0.1f)
            return row.ArrowColor != 0 ? TextureOf(_blackTexHandle) : TextureOf(_whiteTexHandle);
    }
    return GetBlankTextureByColor(color);
}

// Light colours get the black texture and dark ones the white. (1, 0.5, 0) has lightness 0.5 and
// gets black; (0.6, 0.2, 0.2) has 0.4 and gets white.
Kinet::TexturePtr ClassicTileController::GetBlankTextureByColor(const Kinet::Color& color) const {
    return Lightness(color) >= 0.45 ? TextureOf(_blackTexHandle) : TextureOf(_whiteTexHandle);
}

// ---- saved board ----

void ClassicTileController::PostInit() {
    // A replay skips the saved state and starts from the full board. The save is applied before
    // the animation is prepared, so the tweens are built from the restored cells.
    if (!_levelManager || !_levelManager->IsReplay()) {
        std::vector<int> coinKeys;
        const auto saved = GetSavedTileIndexes(coinKeys);
        InitTilesFromSave(saved, coinKeys);
    }
    InitOpeningAnimation();
}

// Returns the cell keys of the tiles that were left when the game was saved and puts the coin keys
// in coinKeys. Without saved data both are empty.
std::set<int> ClassicTileController::GetSavedTileIndexes(std::vector<int>& coinKeys) {
    coinKeys.clear();
    if (!_levelManager || !_levelManager->HasSavedData()) return {};
    const auto snapshot = DataManager::Instance().ClassicLevelData();
    coinKeys = snapshot.CoinTilePositionIndex;
    return {snapshot.TilePosition.begin(), snapshot.TilePosition.end()};
}

// An empty set means that there is no save, not that every tile is gone, so nothing is reported as
// died out. With records at keys 0, 1 and 2 and a saved set of 0 and 2, the result is 1.
std::vector<int> ClassicTileController::GetDiedOutTileIndexes(const std::set<int>& saved) const {
    std::vector<int> keys;
    if (saved.empty()) return keys;
    for (const auto& record : _tileConfigDatas) {
        const int key = TranslatePositionToIndex(record.Position);
        if (!saved.count(key)) keys.push_back(key);
    }
    return keys;
}

void ClassicTileController::InitTilesFromSave(const std::set<int>& saved, const std::vector<int>& coinKeys) {
    for (int key : GetDiedOutTileIndexes(saved)) {
        const glm::ivec3 p = TranslateIndexToPosition(key);
        if (Tile* tile = TileAt(p.x, p.y, p.z)) MakeTileDieOut(tile, false, false);
    }
    // Coins are restored only once the newest classic level is beyond 5. The died-out tiles above
    // are handled in either case.
    if (coinKeys.empty() || LevelQueries::GetNewestClassicLevelID() <= 5) return;
    // The number of coins is limited by the saved keys, by kMaxCoinTiles and, through the loop
    // condition, by the coins that were really created.
    const std::size_t n = std::min<std::size_t>(coinKeys.size(), kMaxCoinTiles);
    for (std::size_t i = 0; i < n && !_coinTileObjects.empty(); ++i) {
        // A snapshot is outside input: a key off the board, on a cell without a live normal
        // tile, or named twice is skipped.
        const int key = coinKeys[i];
        const glm::ivec3 p = TranslateIndexToPosition(key);
        Tile* tile = key >= 0 && TranslatePositionToIndex(p) == key ? TileAt(p.x, p.y, p.z) : nullptr;
        if (!tile || tile->IsDead() || tile->TileType() != TileType::Normal) {
            NuvixDebug::LogWarning("Saved coin tile " + std::to_string(key) + " names no live tile; skipped");
            continue;
        }
        ReplaceTileWithCoin(_coinTileObjects.back(), tile);
    }
}

// ---- opening animation ----

void ClassicTileController::InitOpeningAnimation() {
    // Tweens from an earlier call would compete with the new ones for the same transforms.
    for (auto& tween : _tweens)
        if (tween) tween->Kill();
    _tweens.clear();
    _tweenFloors.clear();
    _tweenDuration = 0.0f;
    const int X = _dimension.x, Y = _dimension.y, Z = _dimension.z;
    const int m = std::min(Z, X);
    if (m < 1) return;
    // Counts the square rings around the centre by the shorter side: 5 gives 3 and 4 gives 2. The
    // outermost ring gets the highest floor number and the innermost gets 1.
    const int rings = (m + 1) / 2;
    auto visit = [&](int x, int z, int f) {
        for (int y = 0; y < Y; ++y)
            if (Tile* tile = TileAt(x, y, z)) {
                _tweens.push_back(TweenTile(tile, f, rings));
                _tweenFloors.emplace_back(tile, f);
            }
    };
    for (int a = 0; a < rings; ++a) {
        const int f = rings - a;
        // The two x edges take the corners and the z edges below leave them out, so a column is
        // visited once. On a 5 by 3 board the outer ring has 6 + 6 columns and the inner one 2 +
        // 1, together 15.
        for (int x : {a, X - 1 - a}) {
            for (int z = a; z <= Z - 1 - a; ++z) visit(x, z, f);
            // In the middle of an odd width both edges are the same column, and a second pass
            // would give its tiles two tweens.
            if (X - 1 - a == a) break;
        }
        for (int z : {a, Z - 1 - a}) {
            for (int x = a + 1; x <= X - 2 - a; ++x) visit(x, z, f);
            if (Z - 1 - a == a) break;
        }
    }
}

// Moves the tile outward from the board's centre, turns it at random and returns a paused sequence
// that brings it back to its resting pose.
Kinet::SequencePtr ClassicTileController::TweenTile(Tile* tile, int floor, int maxfloor) {
    EffectProfile fallback;
    const EffectProfile& profile = EffectManager::Instance() ? EffectManager::Instance()->Profile() : fallback;
    const glm::vec3 e = tile->GetInitLocalPosition();
    const glm::vec3 r = tile->GetInitLocalRotation();
    const float length = glm::length(e);
    // A tile resting at the centre has no outward direction, so u stays zero and the tile just
    // turns in place.
    const glm::vec3 u = length > 0.00001f ? e / length : glm::vec3(0.0f);
    const float L = glm::length(glm::vec3(_startOffset.x + static_cast<float>(maxfloor - floor),
                                          _startOffset.y + static_cast<float>(_dimension.y),
                                          _startOffset.z + static_cast<float>(maxfloor - floor)));
    // The start distance grows with the tile's distance from the centre and with its ring. A
    // length of 3, a range of 10, floor 2 and L of 6 give 3 * 20 / 6 = 10.
    const float b = L > 0.0f ? length * (profile.EntryEffectRadiationRange * static_cast<float>(floor)) / L : 0.0f;
    const float spread = profile.EntryEffectRadiationFloatingRange;
    const float d = Kinet::Random::Range(b - spread, b + spread);
    // The curve is read at maxfloor, so tiles of one board share a speed and differ in time by
    // their distance. A distance of 10 at speed 5 would take 2 and is cut to 1.2.
    const float speed = profile.EntryEffectTileSpeedCurve.Evaluate(static_cast<float>(maxfloor));
    // A distance drawn below zero or a curve at zero would give a time the tween cannot play.
    float t = speed > 0.0f ? std::min(d / speed, 1.2f) : 1.2f;
    t = std::max(t, 0.0f);
    // Keeps the longest time so far, which PlayOpeningAnimation returns as the length of the whole
    // animation.
    _tweenDuration = std::max(_tweenDuration, t);
    tile->SetLocalPosition(e + u * d);
    glm::vec3 turned = r;
    for (int i = 0; i < 3; ++i) turned[i] += static_cast<float>(Kinet::Random::Range(60, 270));
    tile->SetLocalRotation(turned);
    auto sequence = Kinet::Tweens::NewSequence();
    auto move = Kinet::DOLocalMove(*tile->transform(), e, t);
    move->SetEase(profile.EntryEffectTileVelocity);
    auto turn = Kinet::DOLocalRotate(*tile->transform(), r, t);
    turn->SetEase(profile.EntryEffectTileRotationVelocity);
    sequence->Append(move);
    // Join runs the turn alongside the move; a second Append would play it afterwards.
    sequence->Join(turn);
    Kinet::Ref<Tile> ref(tile);
    // The tile may be destroyed before the sequence ends, so the callback holds a Ref and checks
    // it. Setting the pose again leaves the tile exactly at rest, without rounding left over from
    // the tween.
    sequence->OnComplete([ref, e, r] {
        if (Tile* done = ref.Get()) {
            done->SetLocalPosition(e);
            done->SetLocalRotation(r);
        }
    });
    // Waits for PlayOpeningAnimation. The tile already stands at its scattered start pose, so it
    // stays there until the sequence plays.
    sequence->Pause();
    return sequence;
}

// Starts the prepared sequences and returns the time the slowest one needs, or 0 when there are
// none.
float ClassicTileController::PlayOpeningAnimation() {
    for (auto& tween : _tweens)
        if (tween) tween->Play();
    return _tweens.empty() ? 0.0f : _tweenDuration;
}
