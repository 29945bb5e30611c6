#pragma once
// The legacy console's tab "公共库配置": a selection grid of the settings store's objects (taken
// once, when the panel is initialised) over the selected one's text form. Read-only.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "debugconsole/legacy_box.h"
#include "framework/settings.h"

namespace Terravel::GameServices {

class LegacySettingsDrawer final {
public:
    explicit LegacySettingsDrawer(std::shared_ptr<SettingsObject> settings) : Settings(std::move(settings)) {}
    std::shared_ptr<SettingsObject> Settings;
    std::string Title() const;
    // Draws in the immediate-mode view (the parent of the retained view has no meaning here).
    void DrawGUI();
};

class LegacySettingsPanel final : public JXB::Box::IDebugPanel {
public:
    std::string Title() const override { return "公共库配置"; }
    int Priority() const override { return 9; }
    int Height() const override { return 600; }
    bool InterceptTouchEvent() const override { return true; }
    void OnInitialized() override;
    void OnEnable() override {}
    void OnDraw() override;
    void OnDisable() override {}
    void OnDestroy() override {}

    std::vector<std::shared_ptr<SettingsObject>> AllSettings;
    std::vector<LegacySettingsDrawer> Menus;
    std::vector<std::string> Titles;
    int SelectedIndex = 0;

    static void Register();

private:
    glm::vec2 scroll_{0, 0};
};

}  // namespace Terravel::GameServices
