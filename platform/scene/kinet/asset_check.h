#pragma once
// Checks of scene assets for tools: each asset is read afresh (not from the cache).
#include <string>

namespace Kinet {

// True for the kinds a check reads: ".prefab", ".mat", ".anim", ".controller", ".asset".
bool IsSceneAssetAddress(const std::string& address);
// Why the asset at `address` is refused ("UI/UIToast.prefab: Panel/Tip: Text has no field
// \"Colour\""), or "" when it loads.
std::string CheckSceneAsset(const std::string& address);

}  // namespace Kinet
