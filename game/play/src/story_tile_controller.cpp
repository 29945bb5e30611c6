/*
 * Fills the story board with pooled tiles, one per config record after the coin tiles, and reads
 * back which cells a saved story game still held.
 */
#include "game/app/base/nuvix_debug.h"
#include "game/app/data_manager.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/tile_pool.h"

void StoryTileController::CreateTiles() {
    CreateCoinTiles();
    ::TilePool* pool = _levelManager ? _levelManager->TilePool() : nullptr;
    Tile* last = nullptr;
    for (const auto& record : _tileConfigDatas) {
        Tile* tile = pool ? pool->Get() : nullptr;
        if (!tile) {
            // The cell is skipped and the rest of the board is still built.
            NuvixDebug::LogError("No tile for the board: the tile pool gave none");
            continue;
        }
        const glm::ivec3 p = record.Position;
        const Kinet::Color color{record.Color.r, record.Color.g, record.Color.b, record.Color.a};
        tile->Revive();
        tile->SetActive(true);
        tile->SetParent(_tileRoot, true);
        tile->SetController(this);
        tile->SetInitScale(Tile::c_DefaultScale);
        // SetIndex takes z before y, whereas Cell below takes x, y, z; swapping either misplaces
        // tiles.
        tile->SetIndex(p.x, p.z, p.y);
        tile->SetInitLocalPosition(GetTilePosition(p));
        tile->SetDirection(static_cast<TileDirection>(record.Direction));
        tile->SetInitColor(color);
        tile->SetInitTexture(GetBlankTextureByColor(color));
        Cell(p.x, p.y, p.z) = tile;
        last = tile;
    }
    // One tile's highlight material serves the board; without tiles it is empty.
    _tileHighlightMat = last ? last->GetHighlightShaderMaterial() : Kinet::MaterialPtr{};
}

std::set<int> StoryTileController::GetSavedTileIndexes(std::vector<int>& coinKeys) {
    // Cleared first so that callers never see old keys when there is no save.
    coinKeys.clear();
    if (!_levelManager || !_levelManager->HasSavedData()) return {};
    const auto snapshot = DataManager::Instance().StoryLevelData();
    coinKeys = snapshot.CoinTilePositionIndex;
    return {snapshot.TilePosition.begin(), snapshot.TilePosition.end()};
}
