/*
 * These tests run the older debug box through whole frames: start-up and panel scan, expanding and
 * collapsing the main window, touch blocking, single-panel windows, alerts and the log page. Spy
 * panels write their lifecycle calls to a shared list, and taps are aimed at button rectangles
 * recorded in the last GUI pass, so a frame must have drawn a button before it can be tapped. The
 * box and its settings are process-wide, so the fixture resets them before and after each test.
 * The scale matrix and the menu's scroll limit are checked without a running box.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "debugconsole/legacy_box.h"
#include "debugconsole/legacy_panels.h"
#include "debugconsole/logcache/log_cache.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/input.h"
#include "kinet/screen.h"

namespace JXB::Box {
namespace {

using namespace Kinet;

// The box creates the panels itself, so the spies report through this shared list instead of
// through members. SetUp empties it, and tests clear it again when only the later calls matter.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
std::atomic<bool> g_throwInDraw{false};

// Each set of arguments is a distinct type, which lets the box register and find the spies by
// typeid. Id also gives the title, so LegacySpy<1, ...> logs as "L1:init".
template <int Id, int Prio, int H, bool Intercept>
class LegacySpy : public IDebugPanel {
public:
    std::string Title() const override { return "L" + std::to_string(Id); }
    int Priority() const override { return Prio; }
    int Height() const override { return H; }
    bool InterceptTouchEvent() const override { return Intercept; }
    void OnInitialized() override { Calls().push_back(Title() + ":init"); }
    void OnEnable() override { Calls().push_back(Title() + ":enable"); }
    void OnDraw() override {
        GUILayout::BeginVertical();
        GUILayout::BeginHorizontal();
        GUILayout::Label(Title());
        // Thrown with a vertical and a horizontal group still open, so the box has to close both
        // before it can draw the rest of its window.
        if (g_throwInDraw) throw std::runtime_error("draw broke");
        GUILayout::EndHorizontal();
        GUILayout::EndVertical();
    }
    void OnDisable() override { Calls().push_back(Title() + ":disable"); }
    void OnDestroy() override { Calls().push_back(Title() + ":destroy"); }
};
using Tall = LegacySpy<1, 30, 320, false>;     // first tab, lets touches through
using Grabby = LegacySpy<2, 5, 200, true>;     // second tab, keeps touches

class LegacyBoxTest : public HostFixture {
protected:
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 440.0f);
        // The ".test" ending is what makes Run succeed here; with the same identifier minus that
        // ending, the box refuses to start.
        Application::SetIdentifier("com.zorrin.game.test");
        Assets::SetRoot(ZORRIN_SOURCE_ASSETS_DIR);
        Input::Reset();
        static bool registered = false;
        // Registration outlives a single test, so the flag keeps the spies from being registered
        // again each time the fixture is set up.
        if (!registered) {
            registered = true;
            RegisterLegacyPanel<Tall>("Tall");
            RegisterLegacyPanel<Grabby>("Grabby");
        }
    }
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
        DebugGui::Install();
        ObsoleteDebugBox::ResetForTests();
        DebugBox::ResetForTests();
        Calls().clear();
        g_throwInDraw = false;
    }
    void TearDown() override {
        // The box is taken down while the host can still run a frame and the GUI is still
        // installed; only then are those removed.
        ObsoleteDebugBox::ResetForTests();
        Host::RunFrames(1);
        DebugGui::Uninstall();
        HostFixture::TearDown();
        Input::Reset();
        Assets::SetRoot("");
        Application::ResetProfile();
    }
    void Frame(const std::function<void()>& sources = {}) {
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
    // Taps the centre of a screen rectangle (top-left origin) over two frames.
    void TapRect(const GuiRect& r) {
        const glm::vec2 screen{r.x + r.width / 2, static_cast<float>(Screen::height()) - (r.y + r.height / 2)};
        Frame([screen] { Input::TouchDown(0, screen); });
        Frame([] { Input::TouchUp(0); });
        Frame();
    }
    // Returns false when the last pass drew no button with this label. TapRect works out its point
    // before running a frame and the loop ends right after it, so nothing here depends on the
    // button list once new passes have replaced it.
    bool TapButton(int window, const std::string& label) {
        for (const auto& b : GUI::LastPassButtons(window))
            if (b.label == label) {
                TapRect(b.screen);
                return true;
            }
        return false;
    }
    // Waits, up to a limit, for the panel scan to leave Initializing. It does not require success,
    // so a test that depends on the panels checks State or the panel list itself.
    static DebugWindow* RunAndScan() {
        EXPECT_TRUE(ObsoleteDebugBox::Run());
        DebugWindow* w = ObsoleteDebugBox::Get()->FindWindow<DebugWindow>();
        EXPECT_NE(w, nullptr);
        Host::RunUntilSettled([w] { return w->State != InitializeState::Initializing; }, 10);
        return w;
    }
};

// The expected scale is the smaller of (width - 20) / 480 and height / 960, which leaves 10 pixels
// at each side when the width binds. For 1080x2400 that is 1060 / 480, so the design is 2120 high
// and starts at (2400 - 2120) / 2 = 140.
TEST(LegacyMatrix, WholeDesignFitsCentred) {
    struct Case {
        float w, h, scale, x, y;
    } cases[] = {
        {1080, 1920, 2.0f, 60, 0},                 // height binds: no rows cut off
        {1080, 2400, 1060.0f / 480, 10, 140},      // width binds, centred vertically
        {1920, 1080, 1.125f, 690, 0},              // landscape: the height binds
    };
    for (const auto& c : cases) {
        const GUI::Matrix m = ObsoleteDebugBox::MatrixFor(c.w, c.h);
        EXPECT_NEAR(m.scale.x, c.scale, 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(m.scale.y, c.scale, 1e-4);
        EXPECT_NEAR(m.offset.x, c.x, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(m.offset.y, c.y, 1e-3) << c.w << "x" << c.h;
        // The 480 x 960 design lies on the screen.
        EXPECT_LE(m.offset.y + 960 * m.scale.y, c.h + 1e-3);
        EXPECT_LE(m.offset.x + 480 * m.scale.x, c.w + 1e-3);
    }
}

TEST_F(LegacyBoxTest, RunsOnceOnlyInDebugPackages) {
    DebugWindow* w = RunAndScan();
    // A second Run reports success but adds no second window.
    EXPECT_TRUE(ObsoleteDebugBox::Run());
    EXPECT_EQ(ObsoleteDebugBox::Get()->Windows().size(), 1u);
    EXPECT_EQ(ObsoleteDebugBox::Get()->gameObject()->hideFlags, 61);
    EXPECT_EQ(ObsoleteDebugBox::Get()->gameObject()->Name(), "JXB");
    ASSERT_EQ(w->State, InitializeState::Completed);
    ASSERT_GE(w->Panels().size(), 2u);
    EXPECT_EQ(w->Panels()[0]->Title(), "L1");  // highest priority first
    // The window pointer is not used after this reset. With the plain identifier, Run, Alert and
    // OpenPanel all refuse, and none of them creates a box as a side effect.
    ObsoleteDebugBox::ResetForTests();
    Application::SetIdentifier("com.zorrin.game");
    DebugBox::ResetForTests();
    EXPECT_FALSE(ObsoleteDebugBox::Run());
    EXPECT_FALSE(ObsoleteDebugBox::Alert("x", MessageType::Info));
    EXPECT_FALSE(ObsoleteDebugBox::OpenPanel<Tall>());
    EXPECT_EQ(ObsoleteDebugBox::Get(), nullptr);
}

TEST_F(LegacyBoxTest, ExpandSelectAndCollapse) {
    DebugWindow* w = RunAndScan();
    Frame();
    EXPECT_FALSE(w->Expanded());
    EXPECT_EQ(w->WindowRect, (GuiRect{0, 76, 76, 76}));
    // The frame-rate button is the collapsed window's only button.
    auto buttons = GUI::LastPassButtons(DebugWindow::kWindowId);
    ASSERT_EQ(buttons.size(), 1u);
    TapRect(buttons[0].screen);
    ASSERT_TRUE(w->Expanded());
    // A panel 320 high: 480 x 385, centred at (0, 287.5).
    EXPECT_EQ(w->WindowRect, (GuiRect{0, 287.5f, 480, 385}));
    // Only the start of the title is compared, because the frame rate after it varies.
    EXPECT_EQ(w->WindowTitle().rfind("JXB[FPS:", 0), 0u);
    // Drops the calls made while scanning and expanding, so the list below holds just the switch:
    // the old panel is disabled before the new one is enabled.
    Calls().clear();
    Frame();  // the atlas takes the menu's glyphs: the buttons settle on the next pass
    ASSERT_TRUE(TapButton(DebugWindow::kWindowId, "L2"));
    EXPECT_EQ(w->SelectedPanel()->Title(), "L2");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"L1:disable", "L2:enable"}));
    // The window is 65 higher than its panel: 320 gives 385, and 200 gives 265. The top follows
    // from centring in 960, so 385 high starts at (960 - 385) / 2 = 287.5.
    EXPECT_EQ(w->WindowRect.height, 265.0f);
    // Going back restores the small rectangle and also clears the selection, so no panel stays
    // selected while collapsed.
    ASSERT_TRUE(TapButton(DebugWindow::kWindowId, "返回"));
    EXPECT_FALSE(w->Expanded());
    EXPECT_EQ(w->WindowRect, (GuiRect{0, 76, 76, 76}));
    EXPECT_EQ(w->SelectedPanel(), nullptr);
}

TEST_F(LegacyBoxTest, RaycastTable) {
    DebugWindow* w = RunAndScan();
    Frame();
    ObsoleteDebugBox& box = *ObsoleteDebugBox::Get();
    // The frame above must have drawn the button, otherwise at(0) throws. The rectangle counts y
    // from the top while Hits takes it from the bottom, hence the 1920 - y in the next line.
    const GuiRect collapsed = GUI::LastPassButtons(DebugWindow::kWindowId).at(0).screen;
    const glm::vec2 onButton{collapsed.x + collapsed.width / 2, 1920 - (collapsed.y + collapsed.height / 2)};
    // At scale 2 the expanded window covers y 575 to 1345 from the top. The centre, at 960, is
    // inside; y 100 from the bottom is 1820 from the top, which is outside.
    const glm::vec2 centre{540, 960}, bottom{540, 100};
    // Collapsed: only the button keeps its taps.
    EXPECT_TRUE(box.Hits(onButton));
    EXPECT_FALSE(box.Hits(centre));
    // Expanded on a panel that lets touches through: the window keeps them, the rest does not.
    w->OpenDebugPanel(0);
    Frame();
    EXPECT_FALSE(w->InterceptTouchEvent());
    EXPECT_TRUE(box.Hits(centre));
    EXPECT_FALSE(box.Hits(bottom));
    // A panel that intercepts: the whole game is kept from touches.
    w->OnSelectedPanel(1);
    Frame();
    EXPECT_TRUE(w->InterceptTouchEvent());
    EXPECT_TRUE(box.Hits(bottom));
    // Rows the game asks to keep (the input tuning rows).
    w->OpenFps();
    Frame();
    EXPECT_FALSE(box.Hits(bottom));
    // The rectangle is in screen pixels from the top left: x 500 to 580 and y 1800 to 1840, which
    // contains the bottom point at (540, 1820). It is added in the Input phase of the frame whose
    // result is then tested.
    Frame([] { ObsoleteDebugBox::AddBlockingRect({500, 1800, 80, 40}); });
    EXPECT_TRUE(box.Hits(bottom));
    // The raycaster reports one hit above everything.
    ObsoleteDebugBox::Raycaster* r = box.gameObject()->GetComponent<ObsoleteDebugBox::Raycaster>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sortOrderPriority(), INT_MAX);
    // The list starts with two entries to show that Raycast appends; the new hit's index is the
    // list size before the call, 2.
    std::vector<RaycastResult> results(2);
    PointerEventData data;
    data.position = onButton;
    r->Raycast(data, results);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].index, 2);
    EXPECT_EQ(results[2].sortingOrder, 10000);
    EXPECT_EQ(results[2].gameObject, box.gameObject());
}

// The window is destroyed straight after Run, before the scan has been given time to finish. The
// condition below never holds, so the host runs to its limit, and a late scan result would show up
// as an init call.
TEST_F(LegacyBoxTest, DisposedDuringTheScanInitialisesNoPanel) {
    ASSERT_TRUE(ObsoleteDebugBox::Run());
    ObsoleteDebugBox& box = *ObsoleteDebugBox::Get();
    DebugWindow* w = box.FindWindow<DebugWindow>();
    box.DestroyWindow(w);
    EXPECT_TRUE(box.Windows().empty());
    Host::RunUntilSettled([] { return false; }, 5);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(LegacyBoxTest, ThrowingDrawClosesItsGroupsAndLogsOnce) {
    DebugWindow* w = RunAndScan();
    w->OpenDebugPanel(0);
    Frame();
    g_throwInDraw = true;
    ConsoleCapture capture;
    // Each Frame is one GUI pass. Three throwing draws must still complete three passes, yet the
    // failure is logged once, under the registered name "Tall" and not the title "L1".
    const auto passes = DebugGui::Passes();
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(DebugGui::Passes(), passes + 3);
    EXPECT_EQ(capture.Count("JXB: panel Tall failed: draw broke"), 1u);
    // The window and its "返回" button still drew.
    bool back = false;
    for (const auto& b : GUI::LastPassButtons(DebugWindow::kWindowId)) back = back || b.label == "返回";
    EXPECT_TRUE(back);
    EXPECT_EQ(capture.Count("OnGUI:"), 0u);
}

TEST_F(LegacyBoxTest, SingleWindowsFocusCloseAndRefuse) {
    ASSERT_TRUE(ObsoleteDebugBox::OpenPanel<Tall>());
    // Opening the same panel type again reuses its window, so there is one window and a single
    // init and enable.
    ASSERT_TRUE(ObsoleteDebugBox::OpenPanel<Tall>());
    ObsoleteDebugBox& box = *ObsoleteDebugBox::Get();
    ASSERT_EQ(box.Windows().size(), 1u);
    auto* single = box.FindSingleWindowByPanel(typeid(Tall));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->WindowId(), 1015);
    // (895 - 320) / 2 = 287.5, the same top as the main window has for a panel of this height.
    EXPECT_EQ(single->WindowRect, (GuiRect{0, (895 - 320) / 2.0f, 480, 385}));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"L1:init", "L1:enable"}));
    EXPECT_FALSE(ObsoleteDebugBox::OpenPanel<IDebugPanel>());
    // Single windows share one window type, so they are closed by panel type through
    // CloseSingleWindow; asking by window type throws.
    EXPECT_THROW(ObsoleteDebugBox::CloseWindow<SingleWindow>(), std::logic_error);
    Frame();
    Calls().clear();
    // "关闭" closes the window from inside the pass: it goes once the pass is over.
    ASSERT_TRUE(TapButton(1015, "关闭"));
    EXPECT_TRUE(box.Windows().empty());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"L1:disable", "L1:destroy"}));
    ASSERT_TRUE(ObsoleteDebugBox::OpenPanel<Grabby>());
    // The number moves on to 1016 although 1015 has been closed, so ids are not reused.
    EXPECT_EQ(box.FindSingleWindowByPanel(typeid(Grabby))->WindowId(), 1016);
    ObsoleteDebugBox::CloseSingleWindow<Grabby>();
    EXPECT_TRUE(box.Windows().empty());
}

TEST_F(LegacyBoxTest, NewestAlertFirstThenTheOneBefore) {
    ASSERT_TRUE(ObsoleteDebugBox::Alert("first", MessageType::Warning));
    ASSERT_TRUE(ObsoleteDebugBox::Alert("second", MessageType::Error));
    ObsoleteDebugBox::Alert("  ", MessageType::Error);
    ObsoleteDebugBox& box = *ObsoleteDebugBox::Get();
    AlertWindow* a = box.FindAlerts();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->manager.Count(), 2u);  // the blank one was ignored
    EXPECT_EQ(*a->manager.Top()->Message, "second");
    EXPECT_EQ(AlertsManager::ColorOf(MessageType::Error), Kinet::Color(1, 0, 0, 1));
    // The flexible space settles on the second pass.
    Frame();
    Frame();
    ASSERT_TRUE(TapButton(AlertWindow::kWindowId, "确定"));
    // One tap removes only the top alert, and the window stays for the one below.
    ASSERT_EQ(a->manager.Count(), 1u);
    EXPECT_EQ(*a->manager.Top()->Message, "first");
    // Within 0.2 s of the close nothing draws; then the first shows.
    Frame();
    EXPECT_FALSE(GUI::LastPassWindowRect(AlertWindow::kWindowId).has_value());
    Host::RunFrames(15);
    EXPECT_TRUE(GUI::LastPassWindowRect(AlertWindow::kWindowId).has_value());
    Frame();
    ASSERT_TRUE(TapButton(AlertWindow::kWindowId, "确定"));
    // The last close shuts the alert window after its pass.
    Frame();
    EXPECT_EQ(box.FindAlerts(), nullptr);
}

TEST_F(LegacyBoxTest, SixPanelsScrollTheMenuFiveDoNot) {
    for (std::size_t n : {5u, 6u}) {
        // This window is made without the box or a scan: the number of panels handed over is
        // enough to decide whether the menu scrolls.
        DebugWindow w;
        std::vector<std::shared_ptr<IDebugPanel>> panels;
        for (std::size_t i = 0; i < n; ++i) panels.push_back(std::make_shared<Grabby>());
        w.TakePanels(std::move(panels));
        EXPECT_EQ(w.MenuScrolls(), n >= 6) << n;
    }
}

}  // namespace
}  // namespace JXB::Box

namespace JXB::Box {
namespace {

using namespace Kinet;

// Adds nothing to the base fixture; it only groups the log and environment page tests under their
// own name.
class LegacyLogPageTest : public LegacyBoxTest {};

TEST_F(LegacyLogPageTest, RefiltersOnChangeAndOnNewLinesOnly) {
    // The log cache and the level mask are static and keep their values between tests, so both are
    // set before the panel opens.
    LogCache::ResetForTests();
    ConsolePanelLegacy::LevelMask() = kAllLogLevelsMask;
    ASSERT_TRUE(ObsoleteDebugBox::OpenPanel<ConsolePanelLegacy>());
    // The cast holds because the window was looked up by this same panel type.
    auto& panel = static_cast<ConsolePanelLegacy&>(ObsoleteDebugBox::Get()->FindSingleWindowByPanel(typeid(ConsolePanelLegacy))->Panel());
    // Only this test's lines (the engine's own lines are captured too).
    panel.SearchFilter = "Net";
    Frame();
    EXPECT_TRUE(panel.Entries().empty());
    // A fresh process: every level ticked, with its count in brackets.
    int ticked = 0;
    // Counts only buttons that start with a tick and end with a bracket, which leaves out the
    // page's other buttons. 1015 is the first single window opened after a reset.
    for (const auto& b : GUI::LastPassButtons(1015))
        if (b.label.rfind("✔", 0) == 0 && b.label.ends_with("]")) ++ticked;
    EXPECT_EQ(ticked, 6);
    EXPECT_EQ(LogCache::LogsCount(LogLevel::Assert), 0);
    LogCache::PushLog(Log::Error, "Net", "parse error 9");
    LogCache::PushLog(Log::Warn, "Net", "disk error 3");
    EXPECT_TRUE(panel.Entries().empty());  // not before the next pass
    Frame();
    EXPECT_EQ(panel.Entries().size(), 2u);
    EXPECT_FALSE(panel.RefreshIfChanged(false));  // nothing new: no refilter
    panel.SearchFilter = "parse";
    // Passing true reports a changed filter, so the list is rebuilt without new lines. "Net"
    // matched the tag of both entries, while "parse" occurs only in the first message.
    EXPECT_TRUE(panel.RefreshIfChanged(true));
    EXPECT_EQ(panel.Entries().size(), 1u);
    // A bad expression empties the list and says why; nothing throws out of the draw.
    panel.Regex = true;
    panel.SearchFilter = "(unclosed";
    EXPECT_TRUE(panel.RefreshIfChanged(true));
    EXPECT_TRUE(panel.Entries().empty());
    EXPECT_EQ(panel.RegexErrorText().rfind("正则表达式无效：", 0), 0u);
    ConsoleCapture capture;
    // Draws once with the bad expression still set; an exception leaving the draw would be logged
    // by the box as a failed panel.
    Frame();
    EXPECT_EQ(capture.Count("failed"), 0u);
    LogCache::ResetForTests();
}

TEST_F(LegacyLogPageTest, RowsAndDetailShowMarkupAsWritten) {
    LogEntry e;
    e.level = LogLevel::Error;
    e.tag = "Net";
    e.datetime = "10:00:00.000";
    e.message = "<b>bold</color> x\nsecond";
    e.stacktrace = "at f()";
    // A row shows the first line of the message only, while the detail text has the whole message,
    // a blank line and the stack trace. The mismatched tags must come through unchanged in both.
    EXPECT_EQ(ConsolePanelLegacy::RowText(e), "[10:00:00.000]" + std::string(Mark(LogLevel::Error)) + " Net:<b>bold</color> x");
    EXPECT_EQ(ConsolePanelLegacy::DetailText(e), "<b>bold</color> x\nsecond\n\nat f()");
}

TEST_F(LegacyLogPageTest, EnvironmentPageTitlesAndProjectLines) {
    LegacyEnvironmentPanel env;
    env.OnInitialized();
    EXPECT_EQ(env.Titles(), (std::vector<std::string>{"设备信息", "屏幕信息", "内存信息", "项目信息", "美术品质"}));
    EXPECT_FALSE(env.InterceptTouchEvent());
    // Index 3 is the project page in the order of the titles above. The version line is compared
    // by its label only, as its value depends on the profile.
    const auto lines = LegacyEnvironmentPanel::Lines(3);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3].rfind("项目版本：", 0), 0u);
    EXPECT_EQ(lines[4], "测试数据：False");
}

}  // namespace
}  // namespace JXB::Box
