#pragma once
// Prefab assets: JSON at addresses ending ".prefab". An object is
//   {"name": "Panel", "active": true, "layer": 5, "tag": "Untagged", "hideFlags": 0,
//    "transform": {"localPosition": [0, 1, 0]},
//    "components": [{"type": "MeshRenderer", "fields": {"mesh": "Cube"}}],
//    "children": [ ...objects..., {"prefab": "UI/Cell.prefab", "name": "Cell1", "active": false,
//                                   "transform": {"localPosition": [1, 0, 0]}} ]}
// References inside the asset are paths from its root ("Panel/Tip#Text"). A refused asset builds
// nothing; its AssetError names file, object path and field. Parsed prefabs are cached as typed
// assets (Assets::LoadCached<Prefab>, Resources::Load<Prefab>, Assets::InstantiateAsync).
#include <memory>
#include <string>
#include <vector>

#include "kinet/serialized.h"

namespace Kinet {

class Prefab {
public:
    static constexpr int kMaxDepth = 64;

    struct ComponentSpec {
        const SerializedType* type = nullptr;
        std::vector<serial::Setter> setters;
        int base = 0;  // node offset of the asset that decoded the setters
    };
    struct Node {
        std::string name;
        bool active = true;
        int layer = 0;
        std::string tag = "Untagged";
        int hideFlags = 0;
        int parent = -1;
        int depth = 1;
        std::vector<ComponentSpec> components;
    };

    // Reads and checks the asset; throws AssetError.
    static std::shared_ptr<Prefab> Load(const std::string& address);

    const std::string& Address() const { return address_; }
    const std::vector<Node>& Nodes() const { return nodes_; }
    // A new instance under `parent` (null: the active scene's root). With worldPositionStays the
    // asset's root pose is taken as a world pose. Awake and OnEnable run once it all exists.
    GameObject* Instantiate(Transform* parent = nullptr, bool worldPositionStays = false) const;

private:
    friend struct PrefabBuilder;
    std::string address_;
    std::vector<Node> nodes_;
};

namespace detail {
// True while the prefab at `address` is being read (templates pointing back at it load later).
bool IsPrefabLoading(const std::string& address);
}  // namespace detail

// One line per object of the loaded scenes (and the objects kept across loads), depth-first:
// "object: <scene>:/<path> active=<0|1> components=<types>", with " hideFlags=<n>" when set.
std::vector<std::string> HierarchyLines();

}  // namespace Kinet
