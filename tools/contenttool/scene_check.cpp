// The scene assets of a content folder: prefabs, materials, clips, controllers and data assets.
#include <algorithm>

#include "analytics/analysis/privacy_web.h"
#include "game/app/audio_manager.h"
#include "game/app/effect_manager.h"
#include "game/ui/story/story_windows.h"
#include "game/ui/windows/guide_window.h"
#include "game/ui/windows/home_window.h"
#include "game/ui/windows/level_effects.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/result_windows.h"
#include "game/ui/windows/skin_store.h"
#include "game/ui/windows/start_windows.h"
#include "kinet/asset_check.h"
#include "kinet/assets.h"
#include "kinet/serialized.h"
#include "kinet/ui.h"
#include "tools/contenttool/content_check.h"

namespace ContentTool {
namespace {

constexpr const char* kEffectProfile = "Effects/EffectProfile.json";

// The effect profile's values: what the effects and the gameplay tuning read from it. Its
// templates come with the "EffectManager" prefab, which the prefab check reads.
void CheckEffectProfile(std::vector<Problem>& problems) {
    if (!Kinet::Assets::Exists(kEffectProfile)) {
        if (Kinet::Assets::Exists("Resources/EffectManager.prefab"))
            problems.push_back({kEffectProfile, 0, "is missing"});
        return;
    }
    std::shared_ptr<EffectProfile> profile;
    try {
        // Read afresh, as the other scene assets are, not from the cache.
        profile = std::static_pointer_cast<EffectProfile>(
            Kinet::detail::LoadDataAsset(kEffectProfile, std::type_index(typeid(EffectProfile))));
    } catch (const std::exception& e) {
        std::string message = e.what();
        if (message.starts_with(std::string(kEffectProfile) + ": ")) message.erase(0, std::string(kEffectProfile).size() + 2);
        problems.push_back({kEffectProfile, 0, message});
        return;
    }
    for (auto& problem : profile->Problems(false)) problems.push_back({kEffectProfile, 0, std::move(problem)});
    const auto& known = AudioManager::PreloadNames();
    for (const auto& name : profile->ComboSound) {
        if (std::find(known.begin(), known.end(), name) == known.end())
            problems.push_back({kEffectProfile, 0, "ComboSound names \"" + name + "\", which is not a loaded sound"});
    }
    if (profile->ComboShift.empty()) problems.push_back({kEffectProfile, 0, "ComboShift is empty: there are no combo stages"});
}

}  // namespace

void CheckSceneAssets(std::vector<Problem>& problems) {
    // Only registered classes can be made; the game's libraries add theirs here as they land.
    Kinet::RegisterSceneTypes();
    Kinet::RegisterUiTypes();
    AudioManager::RegisterTypes();
    EffectManager::RegisterTypes();
    RegisterStartWindowTypes();
    RegisterLevelHudTypes();
    RegisterLevelEffectTypes();
    RegisterSkinStoreTypes();
    RegisterResultWindowTypes();
    RegisterGuideWindowTypes();
    RegisterHomeWindowTypes();
    RegisterStoryTypes();
    Kordane::Analysis::PrivacyWebPanel::RegisterType();
    for (const auto& address : Kinet::Assets::AllAddresses()) {
        if (!Kinet::IsSceneAssetAddress(address)) continue;
        std::string message = Kinet::CheckSceneAsset(address);
        if (message.empty()) continue;
        if (message.starts_with(address + ": ")) message.erase(0, address.size() + 2);
        problems.push_back({address, 0, std::move(message)});
    }
    CheckEffectProfile(problems);
}

}  // namespace ContentTool
