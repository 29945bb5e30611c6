#pragma once
// The simulated ads' banner view and full-screen page drawn on the widget UI: an instance of
// the page prefab follows its record every frame, and its buttons reach the bridge's presses.
// Off until enabled, so headless tools keep the records alone.
#include <memory>
#include <string>

#include "mediation/clients/editor_ads.h"

namespace Kinet {
class Canvas;
class GameObject;
}  // namespace Kinet

namespace Vendrix::Core::Styles::Editor {

class EditorAdViews {
public:
    // Registers the widget types the prefabs use.
    static void Enable(bool on = true);
    static bool Enabled();
    // The overlay canvas the instances live on, above the game's; made on first use and kept
    // across scene loads.
    static Kinet::Canvas* Stage();

    // An instance of "Prefabs/BannerView" following `view`; null (with an error line) when the
    // prefab cannot be loaded. It is destroyed with the record or the bridge.
    static Kinet::GameObject* BindBanner(std::shared_ptr<BannerView> view,
                                         std::weak_ptr<EditorBannerAdClientBridge> bridge, std::string unitId);
    // An instance of "Prefabs/FullScreenPage" following `page`; null as above.
    static Kinet::GameObject* BindPage(std::shared_ptr<FullScreenPage> page,
                                       std::weak_ptr<EditorFullScreenAdClientBridge> bridge);
};

}  // namespace Vendrix::Core::Styles::Editor
