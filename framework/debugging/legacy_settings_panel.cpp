/*
 * Feeds an immediate-mode console tab from the settings store. Initialisation copies the non-null
 * objects into three parallel lists, and drawing uses one index for both titles and drawers, so
 * the lists must keep the same length and order. ToString runs again at each draw, while the
 * titles stay as initialisation left them.
 */
#include "framework/debugging/legacy_settings_panel.h"

#include <algorithm>

#include "framework/debugging/settings_panel.h"
#include "kinet/imgui_facade.h"
#include "kinet/type_registry.h"

namespace Terravel::GameServices {

using namespace Kinet;

std::string LegacySettingsDrawer::Title() const {
    return SettingsDrawer::TitleOf(Settings ? TypeRegistry::SimpleName(typeid(*Settings)) : std::string());
}

void LegacySettingsDrawer::DrawGUI() { GUILayout::Label(Settings ? Settings->ToString() : std::string()); }

void LegacySettingsPanel::OnInitialized() {
    AllSettings.clear();
    Menus.clear();
    Titles.clear();
    for (auto& s : SettingStore::GetAllSettings()) {
        // A null entry takes no slot in any of the three lists.
        if (!s) continue;
        AllSettings.push_back(s);
        Menus.emplace_back(s);
        Titles.push_back(Menus.back().Title());
    }
}

void LegacySettingsPanel::OnDraw() {
    // Without this return the clamp below would get an upper bound of -1, under its lower bound of
    // 0, which std::clamp does not allow.
    if (AllSettings.empty()) {
        GUILayout::Label("未找到已注册的公共库设置");
        return;
    }
    SelectedIndex = GUILayout::SelectionGrid(SelectedIndex, Titles, 5, {GUILayout::ExpandWidth(true)});
    // A grid answer outside the list (none selected) keeps the first object shown.
    SelectedIndex = std::clamp(SelectedIndex, 0, static_cast<int>(Menus.size()) - 1);
    scroll_ = GUILayout::BeginScrollView(scroll_);
    Menus[static_cast<std::size_t>(SelectedIndex)].DrawGUI();
    GUILayout::EndScrollView();
}

void LegacySettingsPanel::Register() { JXB::Box::RegisterLegacyPanel<LegacySettingsPanel>(); }

}  // namespace Terravel::GameServices
