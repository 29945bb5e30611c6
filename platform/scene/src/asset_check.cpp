/*
 * Tries out one scene asset by running the loader its extension selects and returning the text of
 * any standard exception; an empty result means the load passed or the extension matched no
 * branch.
 */
#include "kinet/asset_check.h"

#include "json_text.h"
#include "kinet/animation.h"
#include "kinet/prefab.h"
#include "kinet/texture.h"

namespace Kinet {

bool IsSceneAssetAddress(const std::string& address) {
    // CheckSceneAsset tests the same five extensions, so one added here alone would be accepted
    // there without any load being tried.
    for (const char* extension : {".prefab", ".mat", ".anim", ".controller", ".asset"}) {
        if (address.ends_with(extension)) return true;
    }
    return false;
}

std::string CheckSceneAsset(const std::string& address) {
    try {
        if (address.ends_with(".prefab")) {
            Prefab::Load(address);
        } else if (address.ends_with(".mat")) {
            detail::LoadMaterial(address);
        } else if (address.ends_with(".anim")) {
            AnimationClip::Load(address);
        } else if (address.ends_with(".controller")) {
            AnimatorController::Load(address);
        } else if (address.ends_with(".asset")) {
            // A data asset names its own class.
            const auto j = detail::ParseAssetJson(address);
            const std::string name = j.is_object() && j.contains("type") && j["type"].is_string() ? j["type"].get<std::string>() : "";
            const SerializedType* type = SerializedTypes::Find(name);
            // A registered component is refused like an unknown name, so just non-component types
            // reach LoadDataAsset.
            if (type == nullptr || type->isComponent) return address + ": unknown data asset type \"" + name + "\"";
            detail::LoadDataAsset(address, type->type);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace Kinet
