/*
 * Checks that the panel, before the experiment package has started, shows its message as the only
 * child and keeps it while frames run.
 */
#include <gtest/gtest.h>

#include "analytics/debugging/experiment_ui_panel.h"
#include "kinet/host_testing.h"
#include "kinet/visual_element.h"

namespace Terravel::Experiment {
namespace {

using namespace Kinet::UIElements;

class ExperimentUIPanelTest : public Kinet::HostFixture {};

TEST_F(ExperimentUIPanelTest, SaysSoUntilThePackageHasStarted) {
    ASSERT_FALSE(ExperimentClient::IsInitialized());
    ExperimentUIPanel panel;
    EXPECT_EQ(panel.Title(), "分组实验");
    EXPECT_EQ(panel.Priority(), 70);
    EXPECT_EQ(panel.Height(), 800);
    panel.OnInitialized();
    VisualElement area;
    panel.OnCreateView(area);
    panel.OnEnable();
    // Asserted rather than expected, because the next line reads element 0.
    ASSERT_EQ(area.childCount(), 1);
    EXPECT_EQ(static_cast<Label*>(area.ElementAt(0))->text, "分组实验还未初始化成功...");
    // Still starting: the frames keep the message.
    Kinet::Host::RunFrames(3);
    EXPECT_EQ(static_cast<Label*>(area.ElementAt(0))->text, "分组实验还未初始化成功...");
    // The area is declared after the panel and is destroyed first, so the panel drops its pointer
    // here.
    panel.OnDestroy();
}

}  // namespace
}  // namespace Terravel::Experiment
