/*
 * Keeps a board of nested floors, each a grid of tiles under its own root, the start floor
 * outermost and later ones smaller inside it. Grids are stored by absolute floor number, while
 * roots and scales are found by the distance from _startFloor, so moving that number shifts the
 * whole window. Init and PreInit must come before CreateTiles, which builds from the save or from
 * generated layers. A tap casts ahead of the tile, then bumps a chain, slides the tile or lets it
 * die out. RefreshControllerState drops emptied floors and refills the board from the inside.
 */
#include "game/play/endless_tile_controller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

#include <glm/geometric.hpp>

#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/level/level_generate.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/tile_pool.h"
#include "kinet/physics.h"
#include "kinet/random.h"
#include "kinet/transform_tweens.h"

namespace {

const std::vector<Nuvix::Config::EndlessImage>& ImageTable() {
    return Nuvix::Config::ConfigManager::Instance().EndlessImageTable;
}

}  // namespace

EndlessTileController::~EndlessTileController() = default;

void EndlessTileController::Init(const Nuvix::Config::LevelConfigData& levelConfigData,
                                 IngameCameraController* cameraController) {
    _levelConfigData = levelConfigData;
    _dimension = {std::max(0, levelConfigData.xDimension), std::max(0, levelConfigData.yDimension),
                  std::max(0, levelConfigData.zDimension)};
    _tiles.clear();
    TileController::Init(levelConfigData, cameraController);
}

// The order matters. Tweens are killed before the tiles and roots they move are given back or
// destroyed, tiles leave their floor root before it is destroyed, and the base Deinit comes last
// because _tileRoot and _deadTileRoot are in use until then.
void EndlessTileController::Deinit() {
    for (auto& handle : _texHandles)
        if (handle.IsValid()) handle.Release();
    _texHandles.clear();
    for (auto& tween : _tweens)
        if (tween) tween->Kill();
    _tweens.clear();
    for (auto& tween : _rescales)
        if (tween) tween->Kill();
    _rescales.clear();
    for (auto& [floor, grid] : _tiles)
        for (Tile*& tile : grid) {
            if (tile && Kinet::IsAlive(tile)) {
                if (_tileRoot) tile->SetParent(_tileRoot, true);
                tile->Release();
            }
            tile = nullptr;
        }
    _tiles.clear();
    for (Kinet::Transform* root : _floorRoot)
        if (root && Kinet::IsAlive(root->gameObject())) {
            // Dead tiles still parked under a root go to the dead root, which outlives the board.
            while (root->ChildCount() > 0) root->GetChild(0)->SetParent(_deadTileRoot ? _deadTileRoot : _tileRoot, true);
            Kinet::Object::Destroy(root->gameObject());
        }
    _floorRoot.clear();
    _floorScale.clear();
    TileController::Deinit();
}

void EndlessTileController::PreInit() {
    LoadTileSkin();
    LoadDataFromSave();
}

void EndlessTileController::LoadTileSkin() {
    _texHandles.clear();
    for (const auto& row : ImageTable()) {
        const std::string address = "SkinTexture/" + row.TextureOrBg + ".png";
        auto handle = Kinet::Assets::LoadAsset<Kinet::Texture>(address);
        if (handle.Status() != Kinet::AsyncOperationStatus::Succeeded)
            NuvixDebug::LogError("Endless texture " + address + " did not load: " + handle.Error());
        // A failed handle is stored too: the list must keep one entry per table row, so that
        // FloorTexture and ImageRow pick the same row for a floor.
        _texHandles.push_back(std::move(handle));
    }
    if (_texHandles.empty()) NuvixDebug::LogError("EndlessLevel: the endless image table has no rows; floors have no texture");
}

// Floors count from 1 and repeat the table: with 5 rows, floors 1 and 6 both give index 0. The
// second modulo keeps the index from going negative below floor 1: floor 0 gives (-1 + 5) % 5 = 4.
const Nuvix::Config::EndlessImage* EndlessTileController::ImageRow(int floor) const {
    const auto& table = ImageTable();
    if (table.empty()) return nullptr;
    const int n = static_cast<int>(table.size());
    return &table[static_cast<std::size_t>(((floor - 1) % n + n) % n)];
}

Kinet::TexturePtr EndlessTileController::FloorTexture(int floor) const {
    if (_texHandles.empty()) return {};
    const int n = static_cast<int>(_texHandles.size());
    const auto& handle = _texHandles[static_cast<std::size_t>(((floor - 1) % n + n) % n)];
    return handle.Status() == Kinet::AsyncOperationStatus::Succeeded ? handle.Result() : Kinet::TexturePtr{};
}

// Leaves one of three states for CreateTiles: no save (both flags false), lists of different
// length (both true, no records) or restored floors (_restored only). Without a save, _startFloor
// and _completedFloor keep their values.
void EndlessTileController::LoadDataFromSave() {
    _tileConfigDatas.clear();
    _restored = _outerMismatch = false;
    const EndlessLevelData saved = DataManager::Instance().EndlessLevelData();
    if (saved.TilePositionsList.empty()) return;
    _startFloor = std::max(1, saved.StartFloor);
    _completedFloor = std::max(0, saved.CompletedFloor);
    if (saved.TilePositionsList.size() != saved.TileDirectionList.size()) {
        NuvixDebug::LogError("EndlessLevel LoadDataFromSave direction and position not match");
        _restored = _outerMismatch = true;
        return;
    }
    for (std::size_t i = 0; i < saved.TilePositionsList.size(); ++i) {
        const auto& positions = saved.TilePositionsList[i];
        const auto& directions = saved.TileDirectionList[i];
        const int floor = static_cast<int>(i) + _startFloor;
        bool fits = positions.size() == directions.size();
        std::vector<Nuvix::Config::TileConfigData> records;
        std::set<int> seen;
        // A cell outside the grid, a cell twice or an unknown direction would corrupt the floor's
        // grid: such a floor is left out like one whose lists differ in length.
        for (std::size_t k = 0; fits && k < positions.size(); ++k) {
            const int p = positions[k];
            // x sits from bit 16 up, y and z take one byte each: 131844 = 2 * 65536 + 3 * 256 + 4
            // is the cell (2, 3, 4).
            const glm::ivec3 cell{p >> 16, (p >> 8) & 255, p & 255};
            const int d = directions[k];
            if (p < 0 || !Inside(cell.x, cell.y, cell.z) || d < 1 || d > 6 || !seen.insert(p).second) {
                fits = false;
                break;
            }
            records.emplace_back(cell, d, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (!fits) {
            NuvixDebug::LogErrorFormat("EndlessLevel LoadDataFromSave floor:{0} direction and position not match", floor);
            // The floor gets no entry, so later IsFloorComplete takes it for complete and play
            // goes on without it.
            continue;
        }
        _tileConfigDatas[floor] = std::move(records);
    }
    _restored = true;
}

// Each floor is smaller by one cell on every side, which is the factor (d - 2) / d: a size of 5
// gives 1, 0.6, 0.36. A floor of 5 cells at 0.6 spans 3 units and so fits inside the outer shell.
// The list is twice as long as the number of floors, because ZoomInFloorRoot starts reused roots
// at the sizes of the second half.
void EndlessTileController::CreateFloorRoot() {
    glm::vec3 s(1.0f);
    const glm::vec3 d(std::max(_dimension.x, 1), std::max(_dimension.y, 1), std::max(_dimension.z, 1));
    std::vector<glm::vec3> scales;
    for (int i = 0; i < 2 * kFloors; ++i) {
        scales.push_back(s);
        s = s * (d - 2.0f) / d;
    }
    _floorRoot.clear();
    for (int i = 1; i <= kFloors; ++i) {
        Kinet::GameObject* object = Kinet::GameObject::Create("floor" + std::to_string(i), _tileRoot);
        Kinet::Transform* root = object->transform();
        root->SetLocalPosition(glm::vec3(0.0f));
        root->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        root->SetLocalScale(scales[static_cast<std::size_t>(i - 1)]);
        _floorRoot.push_back(root);
    }
    _floorScale = scales;
}

void EndlessTileController::CreateTiles() {
    CreateFloorRoot();
    if (!_restored) {
        _startFloor = 1;
        for (int f = 1; f <= kFloors; ++f) CreateTilesFromData(GenerateTileData(), f);
        return;
    }
    if (_outerMismatch) {
        // The counters were taken from the snapshot: the fresh floors start at its start floor.
        for (int f = _startFloor; f < _startFloor + kFloors; ++f) CreateTilesFromData(GenerateTileData(), f);
        return;
    }
    for (const auto& [floor, records] : _tileConfigDatas) CreateTilesFromData(records, floor);
    // A start floor that is complete already (left out or saved empty) would never see a fly-out
    // and the board would stop growing: drop it now, without counting it again.
    while (IsFloorComplete(_startFloor)) {
        const int old = _startFloor;
        const int b = DropCompleteStartFloors();
        for (int f = old; f < old + b; ++f) _tiles.erase(f);
        // The roots must be shifted before the new floors are built, since GetFloorRoot looks them
        // up from the _startFloor that has just moved. With three floors, old = 1 and b = 1,
        // floors 2 to 4 are visible and the one to build is 1 + 3 = 4.
        ZoomInFloorRoot(b, false);
        for (int f = old + kFloors; f < old + kFloors + b; ++f) CreateTilesFromData(GenerateTileData(), f);
    }
}

// Expects the start floor to be complete already and adds those complete right behind it: with
// start 4, floors 4 and 5 done and 6 not, it returns 2 and the start becomes 6. It stops at
// kFloors, and erasing the grids is left to the caller.
int EndlessTileController::DropCompleteStartFloors() {
    int b = 1;
    while (b < kFloors && IsFloorComplete(_startFloor + b)) ++b;
    _startFloor += b;
    return b;
}

std::vector<Nuvix::Config::TileConfigData> EndlessTileController::GenerateTileData() const {
    const auto layer =
        ZorrinDemo::Algorithm::LevelGenerate::NewEndlessLevelLayer(_dimension.x, _dimension.y, _dimension.z, 1);
    std::vector<Nuvix::Config::TileConfigData> records;
    for (int x = 0; x < _dimension.x; ++x)
        for (int y = 0; y < _dimension.y; ++y)
            for (int z = 0; z < _dimension.z; ++z) {
                const int d = static_cast<int>(layer.Get(x, y, z));
                if (d > 0) records.emplace_back(glm::ivec3(x, y, z), d, 0.0f, 0.0f, 0.0f, 0.0f);
            }
    return records;
}

// Fills a new grid and then replaces the floor's entry with it. Of two records for one cell the
// first wins, and a record for which the pool has no tile leaves a hole. Empty records still store
// a grid, which counts as complete.
void EndlessTileController::CreateTilesFromData(const std::vector<Nuvix::Config::TileConfigData>& records, int floor) {
    Kinet::Transform* root = GetFloorRoot(floor);
    if (!root) {
        NuvixDebug::LogErrorFormat("EndlessLevel floor {0} is not visible; not built", floor);
        return;
    }
    const Kinet::TexturePtr texture = FloorTexture(floor);
    Grid grid(static_cast<std::size_t>(_dimension.x) * _dimension.y * _dimension.z, nullptr);
    ::TilePool* pool = _levelManager ? _levelManager->TilePool() : nullptr;
    const glm::vec3 half = glm::vec3(_dimension) * 0.5f;
    for (const auto& record : records) {
        const glm::ivec3 p = record.Position;
        if (!Inside(p.x, p.y, p.z) || grid[CellIndex(p.x, p.y, p.z)]) continue;
        Tile* tile = pool ? pool->Get() : nullptr;
        if (!tile) {
            NuvixDebug::LogError("No tile for the endless board: the tile pool gave none");
            continue;
        }
        tile->Revive();
        tile->Floor = floor;
        tile->SetActive(true);
        tile->SetParent(root, true);
        tile->SetController(this);
        tile->SetInitScale(Tile::c_DefaultScale);
        // The argument order is x, z, y, unlike the grid's x, y, z.
        tile->SetIndex(p.x, p.z, p.y);
        // Centres the grid on the root: with 5 cells, indexes 0 to 4 become -2 to 2; with 4 cells,
        // -1.5 to 1.5.
        tile->SetInitLocalPosition(glm::vec3(p) - half + 0.5f);
        tile->SetDirection(static_cast<TileDirection>(record.Direction));
        if (texture) tile->SetInitTexture(texture);
        grid[CellIndex(p.x, p.y, p.z)] = tile;
    }
    _tiles[floor] = std::move(grid);
}

glm::vec3 EndlessTileController::GetFloorScale(int floor) const {
    const int i = floor - _startFloor;
    if (i < 0 || i >= kFloors || static_cast<std::size_t>(i) >= _floorScale.size()) return glm::vec3(0.0f);
    return _floorScale[static_cast<std::size_t>(i)];
}

Kinet::Transform* EndlessTileController::GetFloorRoot(int floor) const {
    const int i = floor - _startFloor;
    if (i < 0 || static_cast<std::size_t>(i) >= _floorRoot.size()) return nullptr;
    return _floorRoot[static_cast<std::size_t>(i)];
}

Tile* EndlessTileController::TileAt(int floor, int x, int y, int z) const {
    const auto it = _tiles.find(floor);
    if (it == _tiles.end() || !Inside(x, y, z)) return nullptr;
    return it->second[CellIndex(x, y, z)];
}

// A visible floor without a grid counts as complete: it was left out on loading or erased once
// cleared. DropCompleteStartFloors relies on that to take along floors finished ahead of the start
// floor. A floor outside the window is not complete.
bool EndlessTileController::IsFloorComplete(int floor) const {
    if (floor < _startFloor || floor >= _startFloor + kFloors) return false;
    const auto it = _tiles.find(floor);
    if (it == _tiles.end()) return true;
    return std::all_of(it->second.begin(), it->second.end(), [](Tile* t) { return t == nullptr; });
}

void EndlessTileController::RemoveTile(Tile* tile) {
    if (!tile) return;
    const auto it = _tiles.find(tile->Floor);
    const int x = tile->XWidthIndex, y = tile->YHeightIndex, z = tile->ZLengthIndex;
    if (it == _tiles.end() || !Inside(x, y, z)) return;
    Tile*& cell = it->second[CellIndex(x, y, z)];
    if (cell == tile) cell = nullptr;
}

// ---- forward list and chain ----

std::vector<Tile*> EndlessTileController::GetForwardTiles(Tile* tile) {
    std::vector<Tile*> list;
    if (!tile) return list;
    static const int mask = Kinet::LayerMask::GetMask({"Tile"});
    std::array<Kinet::RaycastHit, kMaxHits> hits{};
    const Kinet::Transform* t = tile->transform();
    // The box is 95 percent of a cell at the floor's scale, so it stays clear of the rows beside
    // it: at scale 0.6 the half size is 0.285.
    const glm::vec3 half = 0.95f * GetFloorScale(tile->Floor) * 0.5f;
    const int n = Kinet::Physics::BoxCastNonAlloc(t->Position(), half, t->Up(), hits, t->Rotation(), kCastDistance, mask);
    for (int i = 0; i < n; ++i) {
        Kinet::GameObject* object = hits[static_cast<std::size_t>(i)].gameObject();
        Tile* hit = object ? object->GetComponent<Tile>() : nullptr;
        if (!hit || hit == tile || hit->IsDead()) continue;
        list.push_back(hit);
    }
    // Highest floor number first, so the floors outside the tile's own come in falling order, from
    // the nearest outwards; ChainFrom counts on this. The stable sort keeps the cast's order
    // within a floor.
    std::stable_sort(list.begin(), list.end(), [](Tile* a, Tile* b) { return a->Floor > b->Floor; });
    return list;
}

// The line begins with the tile's own cell and keeps empty cells as null. A tile at x = 3 of 5
// facing right gives cells 3 and 4, and a line of length 1 means that it stands at the edge.
std::vector<Tile*> EndlessTileController::GetForwardTilesInSameFloor(Tile* tile) const {
    std::vector<Tile*> line;
    if (!tile) return line;
    const auto it = _tiles.find(tile->Floor);
    if (it == _tiles.end()) return line;
    int x = tile->XWidthIndex, y = tile->YHeightIndex, z = tile->ZLengthIndex;
    glm::ivec3 step(0);
    switch (tile->Direction) {
        case TileDirection::Up: step = {0, 1, 0}; break;
        case TileDirection::Down: step = {0, -1, 0}; break;
        case TileDirection::Left: step = {-1, 0, 0}; break;
        case TileDirection::Right: step = {1, 0, 0}; break;
        case TileDirection::Front: step = {0, 0, 1}; break;
        case TileDirection::Back: step = {0, 0, -1}; break;
        // Without a direction the step would stay zero and the loop below would never leave the
        // grid.
        default: return line;
    }
    for (; Inside(x, y, z); x += step.x, y += step.y, z += step.z) line.push_back(it->second[CellIndex(x, y, z)]);
    return line;
}

std::vector<Tile*> EndlessTileController::GetForwardAdjacentTiles(Tile* tile) {
    return ChainFrom(tile, GetForwardTiles(tile));
}

// Collects the tiles touching each other ahead of tile. The first empty cell ends the run, so a
// gap straight ahead gives an empty chain although forward has tiles; HandleNormalTileClicked then
// slides the tile instead.
std::vector<Tile*> EndlessTileController::ChainFrom(Tile* tile, const std::vector<Tile*>& forward) const {
    std::vector<Tile*> chain;
    if (forward.empty()) return chain;
    const auto line = GetForwardTilesInSameFloor(tile);
    if (line.size() > 1) {
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (!line[i] || line[i]->IsDead()) return chain;
            chain.push_back(line[i]);
        }
    }
    // The run reaches the floor's edge: the chain goes on through the floors outside.
    const int F = tile->Floor;
    int k = 0;
    for (Tile* t : forward) {
        const int h = t->Floor;
        if (h == F) continue;
        // k is the number of floors passed outwards, and a floor with no tile in forward breaks
        // the chain. From F = 5, tiles on 4 and 3 are both taken (k = 1, then 2); with 4 and 2,
        // the second gives 3 > 2 and stops.
        if (h != F - k) ++k;
        if (F - h > k) break;
        chain.push_back(t);
    }
    return chain;
}

std::vector<Tile*> EndlessTileController::GetNonEmptyForwardTiles(Tile* tile, int& distance) {
    distance = 0;
    return GetForwardTiles(tile);
}

// Tiles on different floors have different scales and need not line up, so only the part of the
// distance along t1's up axis counts.
float EndlessTileController::GetTileDistance(Tile* t1, Tile* t2) const {
    const glm::vec3 a = t1->transform()->Position(), b = t2->transform()->Position();
    if (t1->Floor == t2->Floor) return glm::distance(a, b);
    return std::abs(glm::dot(b - a, glm::normalize(t1->transform()->Up())));
}

// ---- the tap ----

void EndlessTileController::HandleNormalTileClicked(Tile* tile) {
    if (!tile || tile->IsDead() || tile->TileType() != TileType::Normal) return;
    // The innermost visible floor takes no taps: with start 4 and three floors, floor 6 is
    // ignored.
    if (tile->Floor >= _startFloor + kFloors - 1) return;
    const auto forward = GetForwardTiles(tile);
    const auto chain = ChainFrom(tile, forward);
    const int F = tile->Floor;
    if (!chain.empty()) {
        tile->GotClickedForBlockConduct(0.0f, true, tile->Direction);
        int n = 0;
        for (Tile* t : chain) {
            if (t->Floor != F) continue;
            // The bump runs on like a wave: the first neighbour moves almost at once, the next
            // ones after 2, 3 and more delay steps.
            const float delay = n == 0 ? 0.01f : static_cast<float>(n + 1) * Tile::ConductAnimDelay();
            t->GotClickedForBlockConduct(delay, false, tile->Direction);
            ++n;
        }
        for (Tile* t : chain) {
            if (t->Floor == F) continue;
            const int h = t->Floor;
            // Carries the wave on to the outer floors. After n = 2 tiles in the same floor, the
            // next floor out waits 1 + 2 = 3 steps and the one after it 4; tiles of one floor
            // share a delay.
            const float delay = n == 0 && h == F - 1 ? 0.01f : static_cast<float>(F - h + n) * Tile::ConductAnimDelay();
            t->GotClickedForBlockConduct(delay, false, tile->Direction);
        }
        HandleOnTileClicked(tile, false, kClickNormal, 1, 0);
        return;
    }
    if (!forward.empty()) {
        const glm::vec3 at = tile->transform()->Position();
        Tile* nearest = *std::min_element(forward.begin(), forward.end(), [&](Tile* a, Tile* b) {
            return glm::distance(a->transform()->Position(), at) < glm::distance(b->transform()->Position(), at);
        });
        // From centre distance to free gap: half a cell of each tile comes off, at its own floor's
        // scale. A distance of 3 between scales 1 and 0.6 leaves 3 - 0.5 - 0.3 = 2.2.
        const float length = GetTileDistance(tile, nearest) - GetFloorScale(F).x * 0.5f -
                             GetFloorScale(nearest->Floor).x * 0.5f;
        // A neighbour closer than a cell would move the tile backwards, against its arrow.
        const float slide = std::max(length, 0.0f);
        const glm::vec3 target = at + glm::normalize(tile->transform()->Up()) * slide;
        Kinet::Transform* root = GetFloorRoot(F);
        // The tile hangs under a scaled floor root, so the world target is turned into that root's
        // space.
        tile->GotClickedForBlockMove(root ? root->InverseTransformPoint(target) : target);
        HandleOnTileClicked(tile, false, kClickNormal, 1, 0);
        return;
    }
    MakeTileDieOut(tile, true, true);
    HandleOnTileClicked(tile, true, kClickNormal, 1, 0);
}

// ---- floors ----

void EndlessTileController::RefreshControllerState(Tile* tile, bool isDiedOut, int) {
    if (!isDiedOut || !tile) return;
    const int F = tile->Floor;
    if (!IsFloorComplete(F)) return;
    ++_completedFloor;
    BiReport::Instance().ReportEndlessLayerClear(_completedFloor,
                                                 _completedFloor % GameConfig::GetEndlessLevelCycleNumber());
    // Another floor finished first is only counted and erased. If floor 2 goes before start floor
    // 1 and floor 3 is still occupied, the later end of floor 1 finds b = 2: the start becomes 3
    // and two new floors are built.
    if (F == _startFloor) {
        const int old = _startFloor;
        const int b = DropCompleteStartFloors();
        for (int f = old + 1; f < old + b; ++f) _tiles.erase(f);
        GenerateFloor(old + kFloors, b);
    }
    _tiles.erase(F);
}

void EndlessTileController::GenerateFloor(int firstFloor, int count) {
    ZoomInFloorRoot(count);
    for (int f = firstFloor; f < firstFloor + count; ++f) CreateTilesFromData(GenerateTileData(), f);
}

void EndlessTileController::ZoomInFloorRoot(int floorCount) { ZoomInFloorRoot(floorCount, true); }

// Reuses the roots rather than making new ones: roots A, B, C with n = 1 become B, C, A. When n
// covers all roots the call changes nothing, and no shift is needed, since the whole window is
// replaced and each root keeps its place.
void EndlessTileController::ZoomInFloorRoot(int n, bool animate) {
    const int roots = static_cast<int>(_floorRoot.size());
    if (n <= 0 || n >= roots || _floorScale.size() < static_cast<std::size_t>(2 * roots)) return;
    std::rotate(_floorRoot.begin(), _floorRoot.begin() + n, _floorRoot.end());
    // A reused root jumps to a size n places further in than its target, so it grows by as many
    // places as the others: with three roots and n = 1 it goes from scale index 3 to index 2.
    for (int i = 0; i < n; ++i)
        _floorRoot[static_cast<std::size_t>(roots - n + i)]->SetLocalScale(_floorScale[static_cast<std::size_t>(roots + i)]);
    // An earlier rescale may still be running and would pull the same root to an outdated size.
    for (auto& tween : _rescales)
        if (tween) tween->Kill();
    _rescales.clear();
    for (int i = 0; i < roots; ++i) {
        Kinet::Transform* root = _floorRoot[static_cast<std::size_t>(i)];
        const glm::vec3 target = _floorScale[static_cast<std::size_t>(i)];
        if (animate)
            _rescales.push_back(Kinet::DOScale(*root, target, kRescaleDuration));
        else
            root->SetLocalScale(target);
    }
}

// ---- snapshot ----

std::pair<std::vector<std::vector<glm::ivec3>>, std::vector<std::vector<int>>>
EndlessTileController::GetTileIndexesAndDirections() {
    // Each visible floor adds an entry, even an empty one, because LoadDataFromSave gets the floor
    // number from the position in the list. Cells and directions are filled in pairs and stay
    // equally long.
    std::pair<std::vector<std::vector<glm::ivec3>>, std::vector<std::vector<int>>> out;
    for (int f = _startFloor; f < _startFloor + kFloors; ++f) {
        auto& cells = out.first.emplace_back();
        auto& directions = out.second.emplace_back();
        const auto it = _tiles.find(f);
        if (it == _tiles.end()) continue;
        for (int y = 0; y < _dimension.y; ++y)
            for (int z = 0; z < _dimension.z; ++z)
                for (int x = 0; x < _dimension.x; ++x)
                    if (Tile* t = it->second[CellIndex(x, y, z)]) {
                        cells.emplace_back(x, y, z);
                        directions.push_back(static_cast<int>(t->Direction));
                    }
    }
    return out;
}

std::vector<std::vector<glm::ivec3>> EndlessTileController::GetTileIndexes(std::vector<int>& coinIndexes) {
    coinIndexes.clear();
    return GetTileIndexesAndDirections().first;
}

std::vector<std::vector<glm::vec3>> EndlessTileController::GetTilePosition() {
    std::vector<std::vector<glm::vec3>> out;
    for (int f = _startFloor; f < _startFloor + kFloors; ++f) {
        auto& positions = out.emplace_back();
        const auto it = _tiles.find(f);
        if (it == _tiles.end()) continue;
        for (int y = 0; y < _dimension.y; ++y)
            for (int z = 0; z < _dimension.z; ++z)
                for (int x = 0; x < _dimension.x; ++x)
                    if (Tile* t = it->second[CellIndex(x, y, z)]) positions.push_back(t->transform()->Position());
    }
    return out;
}

int EndlessTileController::GetNormalTileCount() {
    int n = 0;
    for (const auto& [floor, grid] : _tiles)
        for (Tile* t : grid) n += t != nullptr;
    return n;
}

// ---- opening ----

void EndlessTileController::InitOpeningAnimation() {
    for (auto& tween : _tweens)
        if (tween) tween->Kill();
    _tweens.clear();
    // Reset here because TweenTile only raises it.
    _tweenDuration = 0.0f;
    for (int f = _startFloor; f < _startFloor + kFloors; ++f) {
        const auto it = _tiles.find(f);
        if (it == _tiles.end()) continue;
        for (Tile* t : it->second)
            if (t) _tweens.push_back(TweenTile(t, f));
    }
}

// If GetEndlessFloor gives the integer 5, 5 / 2 is cut to 2, so c = 5 - 2 + 0.5 = 3.5; times the
// square root of 3 this is about 6.06, which is then scaled to the floor.
float EndlessTileController::GetMaxTileDistanceAtFloor(int floor) const {
    const float c = static_cast<float>(GameConfig::GetEndlessFloor()) - GameConfig::GetEndlessFloor() / 2 + 0.5f;
    return std::sqrt(3.0f) * c * GetFloorScale(floor).x;
}

// Moves the tile outwards from the centre and turns it right away, then returns a paused sequence
// that brings it back to its start pose. Until PlayOpeningAnimation plays it, the tile stays
// displaced.
Kinet::SequencePtr EndlessTileController::TweenTile(Tile* tile, int floor) {
    EffectProfile fallback;
    const EffectProfile& profile = EffectManager::Instance() ? EffectManager::Instance()->Profile() : fallback;
    const glm::vec3 P = tile->GetInitLocalPosition();
    const glm::vec3 R = tile->GetInitLocalRotation();
    const float g = GetFloorScale(floor).x;
    const float length = glm::length(P);
    // A tile in the exact centre has no outward direction; it gets zero, stays in place and only
    // turns.
    const glm::vec3 u = length > 0.00001f ? P / length : glm::vec3(0.0f);
    const float D = GetMaxTileDistanceAtFloor(floor);
    // Extra distance for tiles far from the centre, with a floor factor that rises 1, 2, 3 from
    // the start floor inwards.
    const float b = D > 0.0f ? g * (g * length * profile.EntryEffectRadiationRange *
                                    static_cast<float>(floor - _startFloor + 1) / D)
                             : 0.0f;
    const float q = g * profile.EntryEffectRadiationFloatingRange;
    const float distance = Kinet::Random::Range(D + b - q, D + b + q);
    // The curve is read at one fixed point, so tiles share a speed and a longer way takes longer:
    // 12 units at speed 6 take 2.
    const float speed = profile.EntryEffectTileSpeedCurve.Evaluate(2.0f);
    // A curve at or below zero gives an endless or negative time: such a tile lands at once.
    float duration = speed > 0.0f ? distance / speed : 0.0f;
    if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
    _tweenDuration = std::max(_tweenDuration, duration);
    tile->SetLocalPosition(P + u * distance);
    glm::vec3 turned = R;
    for (int i = 0; i < 3; ++i) turned[i] += static_cast<float>(Kinet::Random::Range(60, 270));
    tile->SetLocalRotation(turned);
    auto sequence = Kinet::Tweens::NewSequence();
    auto move = Kinet::DOLocalMove(*tile->transform(), P, duration);
    move->SetEase(profile.EntryEffectTileVelocity);
    auto turn = Kinet::DOLocalRotate(*tile->transform(), R, duration);
    turn->SetEase(profile.EntryEffectTileRotationVelocity);
    sequence->Append(move);
    sequence->Join(turn);
    Kinet::Ref<Tile> ref(tile);
    sequence->OnComplete([ref, P, R] {
        if (Tile* done = ref.Get()) {
            done->SetLocalPosition(P);
            done->SetLocalRotation(R);
        }
    });
    sequence->Pause();
    return sequence;
}

float EndlessTileController::PlayOpeningAnimation() {
    for (auto& tween : _tweens)
        if (tween) tween->Play();
    // The longest single duration, since the sequences run side by side.
    return _tweens.empty() ? 0.0f : _tweenDuration;
}

// ---- effects ----

void EndlessTileController::PlayClickEffect(Tile* tile, bool isDiedOut) {
    EffectManager* effects = EffectManager::Instance();
    if (!effects) return;
    ParticleEffect* effect = effects->GetClickEffect(0, false);
    if (!effect) return;
    // The effect was already taken from the manager, so an unused one has to be given back.
    if (!isDiedOut) {
        effects->ReleaseClickEffect(Kinet::Ref<ParticleEffect>(effect));
        return;
    }
    if (const auto* row = ImageRow(tile->Floor))
        effect->SetColor(ClassicTileController::ParseTableColor(row->TrailColorDefault));
    const glm::vec3 p = tile->transform()->Position();
    effect->SetPosition(p.x, p.y, p.z);
}

void EndlessTileController::PlayTrailEffect(Tile* tile, bool) {
    EffectManager* effects = EffectManager::Instance();
    if (!effects || tile->TileType() == TileType::Coin) return;
    ParticleEffect* effect = effects->GetTrailEffect(0, false);
    if (!effect) return;
    // An empty image table gives no row; the effect then keeps the colour it came with.
    if (const auto* row = ImageRow(tile->Floor))
        effect->SetTrailColor(ClassicTileController::ParseTableColor(row->TrailColorDefault));
    const glm::vec3 p = tile->transform()->Position();
    effect->SetPosition(p.x, p.y, p.z);
    effect->SetParent(tile->transform());
    tile->CorrelateTrailEffect(effect);
}

void EndlessTileController::PlayVibrationEffect() { VibrationManager::Instance().Vibrate(VibrationManager::HapticMode::Heavy); }
