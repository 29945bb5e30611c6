#pragma once
// Tile objects kept for reuse: a board takes its tiles here and every pooled tile gives itself
// back through Tile::Release, so building and releasing boards does not make and destroy scene
// objects each time. A tile is given back once until it is taken again. Main thread only.
#include <memory>
#include <string>
#include <unordered_map>

#include "kinet/object_pool.h"
#include "kinet/objects.h"

class Tile;

class TilePool {
public:
    static constexpr std::size_t kInitialCapacity = 10;
    static constexpr std::size_t kMaxIdle = 2000;

    // `objTemplate` is the tile template's address (PrefabFactories).
    TilePool(std::string objTemplate, Kinet::Transform* poolRoot);
    ~TilePool();

    void Init(std::string objTemplate, Kinet::Transform* poolRoot);
    // A new tile made from the template, or null (logged) when the template makes none.
    Tile* CreateTile();
    Tile* Get();
    void Release(Tile* tile);
    void Clear();
    void Deinit() { Clear(); }

    std::size_t IdleCount() const { return _pool ? _pool->CountInactive() : 0; }
    std::size_t CreatedCount() const { return _created; }
    bool IsIdle(Tile* tile) const { return _poolCache.count(tile) != 0; }

private:
    std::string _objTemplate;
    Kinet::Transform* _poolRoot = nullptr;
    // Held weakly: idle tiles go with their scene, and a destroyed one is never handed out.
    std::unique_ptr<Kinet::ObjectPool<Kinet::Ref<Tile>>> _pool;
    std::unordered_map<Tile*, int> _poolCache;
    std::size_t _created = 0;
};
