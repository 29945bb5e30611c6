/*
 * Checks the title rule on sample class names, then takes a panel through initialising, mounting,
 * selecting and destroying against the live store.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/debugging/settings_panel.h"
#include "kinet/host_testing.h"
#include "kinet/visual_element.h"

namespace Terravel::GameServices {
namespace {

using namespace Kinet::UIElements;

class SettingsPanelTest : public Kinet::HostFixture {};

TEST_F(SettingsPanelTest, TitlesLoseTheWordSettings) {
    // "SettingsSettingX" needs both passes: the first leaves "SettingX", the second "X".
    struct Case {
        const char* className;
        const char* title;
    } cases[] = {{"AnalysisSetting", "Analysis"},
                 {"LoggerSettings", "Logger"},
                 {"GameServiceSettings", "GameService"},
                 {"SettingsSettingX", "X"},
                 {"Plain", "Plain"}};
    for (const auto& c : cases) EXPECT_EQ(SettingsDrawer::TitleOf(c.className), c.title) << c.className;
}

TEST_F(SettingsPanelTest, OneSubTabPerStoredObjectAndSelection) {
    SettingStore::ResolveSettings<GameServiceSettings>();
    SettingsPanel panel;
    EXPECT_EQ(panel.Title(), "公共库配置");
    EXPECT_EQ(panel.Priority(), 9);
    EXPECT_EQ(panel.Height(), 600);
    panel.OnInitialized();
    const auto all = SettingStore::GetAllSettings();
    ASSERT_EQ(panel.Drawers().size(), all.size());
    // all[0] is read below, so an empty store has to stop the test here.
    ASSERT_FALSE(all.empty());
    VisualElement area;
    panel.OnCreateView(area);
    EXPECT_EQ(panel.selectedIndex(), 0);
    EXPECT_EQ(area.Q<Label>("SettingsText")->text, all[0]->ToString());
    // With a single stored object there is no second tab, and the switching checks are skipped.
    if (all.size() > 1) {
        panel.Select(1);
        // The repeated call takes Select's early return, so text and tab states must be the same
        // as after one.
        panel.Select(1);
        EXPECT_EQ(area.Q<Label>("SettingsText")->text, all[1]->ToString());
        auto tabs = area.Q("SettingsTabs")->QueryAll("", "TabBar");
        ASSERT_GE(tabs.size(), 2u);
        EXPECT_TRUE(static_cast<Button*>(tabs[0])->enabled);
        EXPECT_FALSE(static_cast<Button*>(tabs[1])->enabled);
    }
    // `area` is destroyed before `panel`, so the view is detached here while its host still
    // exists.
    panel.OnDestroy();
}

}  // namespace
}  // namespace Terravel::GameServices
