/*
 * Reuses tiles made from one template. Get hands out an idle tile or makes a new one, and Release
 * takes it back and parks it under the pool root. _poolCache holds the tiles now idle, so Release
 * must add a tile to it and Get must remove it. After Clear, Get returns null and Release does
 * nothing until Init is called again.
 */
#include "game/play/tile_pool.h"

#include "game/app/base/mono_singleton.h"
#include "game/play/tile.h"

TilePool::TilePool(std::string objTemplate, Kinet::Transform* poolRoot) { Init(std::move(objTemplate), poolRoot); }

TilePool::~TilePool() { Clear(); }

void TilePool::Init(std::string objTemplate, Kinet::Transform* poolRoot) {
    _objTemplate = std::move(objTemplate);
    _poolRoot = poolRoot;
    // Double returns are caught by _poolCache, so the pool's own check stays off.
    _pool = std::make_unique<Kinet::ObjectPool<Kinet::Ref<Tile>>>(
        [this] { return Kinet::Ref<Tile>(CreateTile()); }, nullptr, nullptr, nullptr, false, kInitialCapacity, kMaxIdle);
    _poolCache.clear();
}

Tile* TilePool::CreateTile() {
    Kinet::GameObject* object = PrefabFactories::Instantiate(_objTemplate);
    Tile* tile = object ? object->GetComponent<Tile>() : nullptr;
    if (!tile) return nullptr;
    // This link lets Tile::Release find its way back here.
    tile->TilePool = this;
    ++_created;
    return tile;
}

// An idle tile may have been destroyed while it waited, and its reference then yields null. Such
// entries are dropped one by one until a living tile turns up or a new one is made; a null with
// nothing idle means creation failed, and looping on would never end.
Tile* TilePool::Get() {
    if (!_pool) return nullptr;
    for (;;) {
        const bool idle = _pool->CountInactive() > 0;
        Kinet::Ref<Tile> ref = _pool->Get();
        Tile* tile = ref.Get();
        if (tile) {
            _poolCache.erase(tile);
            return tile;
        }
        if (!idle) return nullptr;  // the template made none
    }
}

void TilePool::Release(Tile* tile) {
    if (!tile || !_pool) return;
    if (_poolCache.count(tile) != 0) return;
    _poolCache[tile] = 1;
    _pool->Release(Kinet::Ref<Tile>(tile));
    if (_poolRoot) tile->transform()->SetParent(_poolRoot, true);
}

void TilePool::Clear() {
    if (_pool) _pool->Dispose();  // the idle tiles stay hidden under the pool node
    _pool.reset();
    _poolCache.clear();
}
