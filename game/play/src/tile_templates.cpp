/*
 * Builds the normal and coin tiles in code and registers them as factories, so that a pool can
 * create them by address. Both share a root carrying collider, layer, tag and Tile component, with
 * the visible cube as a child. Register must run before the first tile is requested.
 */
#include "game/play/tile_templates.h"

#include "game/app/base/mono_singleton.h"
#include "game/play/tile.h"
#include "kinet/physics.h"
#include "kinet/renderer.h"

namespace {

Kinet::GameObject* MakeTile(TileType type) {
    auto* root = Kinet::GameObject::Create(type == TileType::Coin ? "CoinTile" : "Tile");
    // Inactive until its parts are set, so the tile wakes with them.
    root->SetActive(false);
    root->SetLayer(Kinet::LayerMask::NameToLayer(TileTemplates::kTileLayer));
    root->SetTag("Cube");
    // The collider sits on the root beside the Tile component, which is where a click's ray looks
    // for it.
    root->AddComponent<Kinet::BoxCollider>();
    auto* cube = Kinet::GameObject::Create("Cube", root->transform());
    auto* renderer = cube->AddComponent<Kinet::MeshRenderer>();
    renderer->SetMeshName("Cube");
    Kinet::GameObject* highlight = nullptr;
    // Coins have no highlight child, and Tile::Highlight ignores them.
    if (type == TileType::Normal) {
        highlight = Kinet::GameObject::Create("Highlight", root->transform());
        auto* glow = highlight->AddComponent<Kinet::MeshRenderer>();
        glow->SetMeshName("Cube");
        glow->SetSharedMaterial(TileTemplates::HighlightMaterial());
    }
    auto* tile = root->AddComponent<Tile>();
    // Must come before activation, because Awake uses the type to decide on a property block and
    // hides the highlight it is given here.
    tile->SetTemplateParts(type, renderer, highlight);
    root->SetActive(true);
    return root;
}

}  // namespace

// Made on first use and shared by the highlights of all normal tiles, so changing a property on it
// changes every one of them.
const Kinet::MaterialPtr& TileTemplates::HighlightMaterial() {
    static const Kinet::MaterialPtr material = [] {
        auto m = std::make_shared<Kinet::Material>("TileHighlight", "Unlit/Highlight");
        m->SetFloat("_MainColorScale", 1.5f);
        return m;
    }();
    return material;
}

void TileTemplates::Register() {
    // A layer name that is already known keeps its index; otherwise the name is assigned here,
    // ahead of MakeTile looking it up.
    if (Kinet::LayerMask::NameToLayer(kTileLayer) < 0) Kinet::LayerMask::SetLayerName(kTileLayerIndex, kTileLayer);
    PrefabFactories::Register(kTileAddress, [] { return MakeTile(TileType::Normal); });
    PrefabFactories::Register(kCoinTileAddress, [] { return MakeTile(TileType::Coin); });
}
