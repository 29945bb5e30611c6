#pragma once
// The tile and coin tile templates, made in code until the host instantiates prefab assets:
// a cube renderer, a unit box collider on the layer "Tile" with the tag "Cube", and (normal
// tiles only) a hidden highlight child whose material, shared by every tile, carries
// "_MainColorScale". Registered with PrefabFactories under their addresses.
#include "kinet/material.h"

class TileTemplates {
public:
    static constexpr const char* kTileAddress = "Tiles/StoryTile";
    static constexpr const char* kCoinTileAddress = "Tiles/CoinTile";
    static constexpr const char* kTileLayer = "Tile";
    static constexpr int kTileLayerIndex = 8;

    // Names the layer and registers both factories (again after a test reset).
    static void Register();
    // The one highlight material of the tile template.
    static const Kinet::MaterialPtr& HighlightMaterial();
};
