/*
 * These tests drive EnvironmentPanel on a simulated 1080x1920 screen at 440 DPI. A test builds the
 * panel, gives it a host element through OnCreateView, switches sub-pages by index or by a
 * simulated tap, then reads the label texts under "ThirdPanel" to see which page is showing. The
 * fixture installs input and the debug GUI after the host is up and resets them afterwards, since
 * the profile, the quality level and the input state are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debugconsole/environment_panel.h"
#include "kinet/application.h"
#include "kinet/debug_gui.h"
#include "kinet/environment.h"
#include "kinet/host_testing.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/ui_document.h"

namespace JXB::Box {
namespace {

using namespace Kinet;
using namespace Kinet::UIElements;

class EnvironmentPanelTest : public HostFixture {
protected:
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 440.0f);
        Input::Reset();
    }
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
        DebugGui::Install();
        doc_ = std::make_unique<UIDocument>();
    }
    // The document goes first, while the GUI and the host are still running. The resets at the end
    // keep one test's loaded profile and lowered quality level from reaching the next.
    void TearDown() override {
        doc_.reset();
        DebugGui::Uninstall();
        HostFixture::TearDown();
        Input::Reset();
        Application::ResetProfile();
        QualitySettings::ResetForTests();
    }
    // Registers the callback for one frame's Input phase and removes it afterwards, so a touch is
    // not sent again on later frames. An id of 0 means there was nothing to register or remove.
    void Frame(const std::function<void()>& sources = {}) {
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
    // The layout counts y from the top and touches count it from the bottom, so the centre is
    // flipped: an element at y 100 and 40 high on a 1920 screen is touched at 1920 - 120 = 1800.
    // The point is copied into the lambda, because the tap may rebuild the page that holds the
    // element. Down and up need separate frames.
    void Tap(const VisualElement* e) {
        GuiRect r = e->layout();
        glm::vec2 p{r.x + r.width / 2, static_cast<float>(Screen::height()) - (r.y + r.height / 2)};
        Frame([p] { Input::TouchDown(0, p); });
        Frame([] { Input::TouchUp(0); });
        Frame();
    }
    // The texts of the labels of the open page, in order.
    static std::vector<std::string> Lines(VisualElement& panel) {
        std::vector<std::string> out;
        // The page content must exist, as the lookup is dereferenced directly. Buttons are skipped
        // even where they pass as labels, so the indexes used by the tests count text lines only.
        for (VisualElement* e : panel.Q("ThirdPanel")->QueryAll(""))
            if (auto* l = dynamic_cast<Label*>(e); l != nullptr && dynamic_cast<Button*>(e) == nullptr) out.push_back(l->text);
        return out;
    }
    std::unique_ptr<UIDocument> doc_;
};

TEST_F(EnvironmentPanelTest, OpensOnTheDevicePageAndSwitchesSubPagesOnce) {
    EnvironmentPanel panel;
    EXPECT_EQ(panel.Title(), "开发环境");
    EXPECT_EQ(panel.Priority(), 10);
    EXPECT_EQ(panel.Height(), 500);
    panel.OnInitialized();
    VisualElement* area = doc_->rootVisualElement()->Add<VisualElement>("SubPanel");
    area->style.height = Length::Px(1200);
    panel.OnCreateView(*area);
    panel.OnEnable();
    Frame();
    auto lines = Lines(*area);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "System Information");
    EXPECT_TRUE(lines[1].starts_with("操作系统："));
    EXPECT_TRUE(lines[14].starts_with("设备标识："));
    auto* deviceTab = area->Q<Button>("SubTab:设备信息");
    auto* screenTab = area->Q<Button>("SubTab:屏幕信息");
    ASSERT_NE(screenTab, nullptr);
    EXPECT_FALSE(deviceTab->enabled);
    // The open sub-tab again: not rebuilt.
    panel.Select(0);
    EXPECT_EQ(panel.builds(), 1);
    Tap(screenTab);
    EXPECT_EQ(panel.selectedIndex(), 1);
    EXPECT_EQ(panel.builds(), 2);
    EXPECT_TRUE(deviceTab->enabled);
    EXPECT_FALSE(screenTab->enabled);
    lines = Lines(*area);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "DPI：440");
    // 440 / 160 = 2.75, from the DPI set in BeforeBoot.
    EXPECT_EQ(lines[2], "Density:2.75");
    EXPECT_EQ(lines[4], "分辨率：1080x1920");
}

TEST_F(EnvironmentPanelTest, ShownAgainItIsTheSameContentOnTheSamePage) {
    EnvironmentPanel panel;
    panel.OnInitialized();
    VisualElement* first = doc_->rootVisualElement()->Add<VisualElement>("A");
    panel.OnCreateView(*first);
    panel.Select(4);
    VisualElement* child = panel.Child();
    VisualElement* second = doc_->rootVisualElement()->Add<VisualElement>("B");
    // A new host element takes over the existing content: the child pointer stays the same, the
    // first host is left empty and the sub-page index survives.
    panel.OnCreateView(*second);
    EXPECT_EQ(panel.Child(), child);
    EXPECT_EQ(first->childCount(), 0);
    EXPECT_EQ(second->ElementAt(0), child);
    EXPECT_EQ(panel.selectedIndex(), 4);
    // A host that destroyed the content gets it built again, on the open page.
    second->Clear();
    VisualElement* third = doc_->rootVisualElement()->Add<VisualElement>("C");
    // The old child pointer is not compared from here on, since Clear destroyed its element.
    panel.OnCreateView(*third);
    EXPECT_EQ(panel.selectedIndex(), 4);
    EXPECT_NE(third->Q("ThirdPanel"), nullptr);
    panel.OnDestroy();
    EXPECT_EQ(third->childCount(), 0);
}

TEST_F(EnvironmentPanelTest, FiguresAndQualityTexts) {
    // The fraction is dropped, not rounded: 1999999 still reads as 1MB.
    EXPECT_EQ(MemoryDump::Megabytes(1999999), "1MB");
    EXPECT_EQ(MemoryDump::Megabytes(999999), "0MB");
    struct Case {
        // Levels run from 0 to count - 1. With a single level, 0 is both ends and the lowest mark
        // wins; level 2 of 6 gets no mark.
        int level, count;
        std::string want;
    } cases[] = {{0, 1, "L [最低]"}, {0, 6, "L [最低]"}, {5, 6, "L [最高]"}, {2, 6, "L"}};
    for (const auto& c : cases) EXPECT_EQ(QualityOperator::LevelText(c.level, c.count, "L"), c.want);
    Application::LoadProfileText(R"({"productName": "方块", "isDebugBuild": true, "identifier": "com.zorrin.game"})");
    EnvironmentPanel panel;
    panel.OnInitialized();
    VisualElement* area = doc_->rootVisualElement()->Add<VisualElement>("SubPanel");
    panel.OnCreateView(*area);
    panel.Select(3);
    auto lines = Lines(*area);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "项目名称：方块");
    EXPECT_EQ(lines[2], "项目ID：com.zorrin.game");
    EXPECT_EQ(lines[4], "开发构建：True");
    panel.Select(4);
    lines = Lines(*area);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "图形质量：Ultra [最高]");
    // The line is not rebuilt by the buttons; the page shows the new level when selected again.
    Button* lower = nullptr;
    for (VisualElement* e : area->Q("ThirdPanel")->QueryAll(""))
        if (!lower) lower = dynamic_cast<Button*>(e);
    ASSERT_NE(lower, nullptr);
    // Calls the handler directly, so no frame or touch is needed for the level to change.
    lower->clicked();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 4);
    EXPECT_EQ(Lines(*area)[1], "图形质量：Ultra [最高]");
}

}  // namespace
}  // namespace JXB::Box
