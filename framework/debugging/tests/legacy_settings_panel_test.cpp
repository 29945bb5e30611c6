/*
 * Checks the immediate-mode panel's fixed properties and that its titles match, entry by entry,
 * the store's objects put through the retained panel's title rule.
 */
#include <gtest/gtest.h>

#include "framework/debugging/legacy_settings_panel.h"
#include "framework/debugging/settings_panel.h"
#include "kinet/type_registry.h"

namespace Terravel::GameServices {
namespace {

TEST(LegacySettingsPanel, TakesTheStoreOnceWithTheRetainedPanelsTitles) {
    LegacySettingsPanel panel;
    EXPECT_EQ(panel.Title(), "公共库配置");
    EXPECT_EQ(panel.Priority(), 9);
    EXPECT_EQ(panel.Height(), 600);
    EXPECT_TRUE(panel.InterceptTouchEvent());
    SettingStore::ResolveSettings<GameServiceSettings>();
    panel.OnInitialized();
    const auto all = SettingStore::GetAllSettings();
    // Equal sizes mean the panel skipped no null, so the loop may dereference each stored object
    // and index Titles alongside.
    ASSERT_EQ(panel.AllSettings.size(), all.size());
    ASSERT_EQ(panel.Titles.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(panel.Titles[i], SettingsDrawer::TitleOf(Kinet::TypeRegistry::SimpleName(typeid(*all[i]))));
    EXPECT_EQ(panel.SelectedIndex, 0);
}

}  // namespace
}  // namespace Terravel::GameServices
