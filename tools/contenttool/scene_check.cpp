// The scene assets of a content folder: prefabs, materials, clips, controllers and data assets.
#include "game/app/audio_manager.h"
#include "kinet/asset_check.h"
#include "kinet/assets.h"
#include "kinet/serialized.h"
#include "tools/contenttool/content_check.h"

namespace ContentTool {

void CheckSceneAssets(std::vector<Problem>& problems) {
    // Only registered classes can be made; the game's libraries add theirs here as they land.
    Kinet::RegisterSceneTypes();
    AudioManager::RegisterTypes();
    for (const auto& address : Kinet::Assets::AllAddresses()) {
        if (!Kinet::IsSceneAssetAddress(address)) continue;
        std::string message = Kinet::CheckSceneAsset(address);
        if (message.empty()) continue;
        if (message.starts_with(address + ": ")) message.erase(0, address.size() + 2);
        problems.push_back({address, 0, std::move(message)});
    }
}

}  // namespace ContentTool
