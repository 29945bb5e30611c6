/*
 * Exercises the debug console, single windows and message dialogs by opening them through
 * DebugBox, stepping the host's frames by hand and checking the objects and texts that result. Spy
 * panels append each lifecycle hook to one shared list, so a test can compare the exact order of
 * calls. Panel discovery and the removal of closed windows need frames to run, so checks before
 * and after RunFrames mean different things. Much of the state is static; the fixture resets it on
 * both sides of a test, while the panel registrations last for the whole process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "debugconsole/console_panel.h"
#include "debugconsole/debug_box.h"
#include "debugconsole/logcache/debug_hooks.h"
#include "debugconsole/logcache/log_cache.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/debug_gui.h"
#include "kinet/host_testing.h"
#include "kinet/input.h"

namespace JXB::Box {
namespace {

using namespace Kinet;
using namespace Kinet::UIElements;

// Shared by the spies of every type. SetUp empties it, and tests clear it again midway so that a
// comparison covers only the calls made after that point.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
// Has to be set before discovery, which is when the console constructs SpyThrowing; SetUp puts it
// back to false.
std::atomic<bool> g_throwInConstructor{false};

// Each Id and Prio pair is a type of its own, so it can be registered separately. The Id gives the
// name in the call list ("Spy2:init") and Prio decides the place among the tabs.
template <int Id, int Prio>
class Spy : public IUIDebugPanel {
public:
    std::string Title() const override { return "Spy" + std::to_string(Id); }
    int Priority() const override { return Prio; }
    int Height() const override { return 300; }
    void OnInitialized() override { Calls().push_back(Title() + ":init"); }
    void OnEnable() override { Calls().push_back(Title() + ":enable"); }
    void OnCreateView(VisualElement& parent) override {
        Calls().push_back(Title() + ":create");
        parent.Add<Label>(Title());
    }
    void OnDisable() override { Calls().push_back(Title() + ":disable"); }
    void OnDestroy() override { Calls().push_back(Title() + ":destroy"); }
};
using SpyLow = Spy<1, 1>;
using SpyA = Spy<2, 5>;
using SpyB = Spy<3, 5>;

// Priority 7 is the highest of the registered spies, so this one takes the first tab unless its
// constructor throws.
class SpyThrowing : public Spy<4, 7> {
public:
    SpyThrowing() {
        if (g_throwInConstructor) throw std::runtime_error("no luck");
    }
};

class DebugBoxTest : public HostFixture {
protected:
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 440.0f);
        Application::SetIdentifier("com.zorrin.game.test");
        Assets::SetRoot(ZORRIN_SOURCE_ASSETS_DIR);
        Input::Reset();
        // The fixture is built anew for each test but the registrations stay, so the flag keeps a
        // later test in the same process from adding the panels twice.
        static bool registered = false;
        if (!registered) {
            registered = true;
            // Registration order is the scan order: SpyA before SpyB, equal priorities.
            RegisterDebugPanel<SpyLow>("SpyLow");
            RegisterDebugPanel<SpyA>("SpyA");
            RegisterDebugPanel<SpyB>("SpyB");
            RegisterDebugPanel<SpyThrowing>("SpyThrowing");
        }
    }
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
        DebugGui::Install();
        DebugBox::ResetForTests();
        UI::Settings::DebugSettings::ResetForTests();
        LogCache::ResetForTests();
        Calls().clear();
        g_throwInConstructor = false;
    }
    // Windows go first, while the host and the GUI still run: the bridges left over are asked to
    // close and one frame lets that happen. Only then are the GUI and the host taken down and the
    // static state reset.
    void TearDown() override {
        DebugBox::CloseDebugWindow();
        for (auto* b : Object::FindObjectsOfType<KinetDebugBridge>()) b->CloseSoon();
        Host::RunFrames(1);
        DebugBox::ResetForTests();
        DebugGui::Uninstall();
        HostFixture::TearDown();
        Input::Reset();
        Assets::SetRoot("");
        Application::ResetProfile();
        LogCache::ResetForTests();
    }
    // Run returns before the panels exist, so a test that needs DebugPanels waits here for the
    // discovered flag. The checks are EXPECT because ASSERT can't be used in a function that
    // returns a value.
    static DebugController* RunAndDiscover() {
        EXPECT_TRUE(DebugBox::Run());
        DebugController* c = DebugBoxToolKit::Debugger();
        EXPECT_NE(c, nullptr);
        Host::RunUntilSettled([c] { return c->discovered; }, 10);
        return c;
    }
    // The console, a single window and a dialog each count as one bridge.
    static std::size_t Windows() { return Object::FindObjectsOfType<KinetDebugBridge>().size(); }
};

TEST_F(DebugBoxTest, OpensOnlyInDebugPackages) {
    struct Case {
        const char* appId;
        bool debug;
    } cases[] = {{"com.zorrin.game.test", true}, {"com.zorrin.game", false}};
    for (const auto& c : cases) {
        Application::SetIdentifier(c.appId);
        DebugBox::ResetForTests();
        // The initializers run from left to right and none is skipped when an earlier one returns
        // false. In the debug package that makes one console, one panel window and two dialogs,
        // hence the 4 below.
        const bool opened[] = {DebugBox::Run(), DebugBox::OpenUIPanel<SpyA>(),
                               DebugBox::Alert("x", MessageType::Info),
                               DebugBox::Message(MessageSlice::Create(MessageType::Info, std::string("y")))};
        for (bool o : opened) EXPECT_EQ(o, c.debug) << c.appId;
        EXPECT_EQ(Windows(), c.debug ? 4u : 0u) << c.appId;
        DebugBox::CloseDebugWindow();
        for (auto* b : Object::FindObjectsOfType<KinetDebugBridge>()) b->CloseSoon();
        Host::RunFrames(1);
        EXPECT_EQ(Windows(), 0u);
    }
    // An abstract type or one that is no panel opens nothing, in any package.
    EXPECT_FALSE(DebugBox::OpenUIPanel<IUIDebugPanel>());
    EXPECT_FALSE(DebugBox::OpenUIPanel<Label>());
}

TEST_F(DebugBoxTest, ConsoleDrivesPanelsInOrderAndTearsThemDown) {
    DebugController* c = RunAndDiscover();
    ASSERT_EQ(c->DebugPanels.size(), 4u);
    std::vector<std::string> titles;
    for (const auto& p : c->DebugPanels) titles.push_back(p->Title());
    // Sorted by falling priority: 7, 5, 5, 1. Spy2 and Spy3 tie at 5 and keep their registration
    // order.
    EXPECT_EQ(titles, (std::vector<std::string>{"Spy4", "Spy2", "Spy3", "Spy1"}));
    Calls().clear();
    // Tab 1 is Spy2. Discovery had selected tab 0, so Spy4 is disabled first; Spy2 gets its view
    // only now, on its first selection, and is enabled after that.
    c->OnTabSelected(1);
    c->OnTabSelected(1);  // the selected tab again: nothing
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Spy4:disable", "Spy2:create", "Spy2:enable"}));
    // Collapsing keeps the selection.
    c->ExpandWindow();
    c->Collapse();
    Calls().clear();
    DebugBox::CloseDebugWindow();
    // The debugger pointer is cleared by the close itself, while the window count is checked only
    // after a frame.
    EXPECT_EQ(DebugBoxToolKit::Debugger(), nullptr);
    Host::RunFrames(1);
    // Only the selected panel gets a disable, and it comes before the first destroy. That it is
    // Spy2 also shows that expanding and collapsing left the selection alone. The destroys follow
    // tab order, including panels that never had a view.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Spy2:disable", "Spy4:destroy", "Spy2:destroy", "Spy3:destroy",
                                                 "Spy1:destroy"}));
    EXPECT_EQ(Windows(), 0u);
}

TEST_F(DebugBoxTest, FirstCallsOfTheConsoleAndASecondRun) {
    DebugController* c = RunAndDiscover();
    // All four panels are initialized before the first view is created, and only the selected one,
    // Spy4, gets a view and an enable.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Spy4:init", "Spy2:init", "Spy3:init", "Spy1:init", "Spy4:create",
                                                 "Spy4:enable"}));
    // A second Run reuses the open console: same controller, still one window, and the floating
    // button moves to the new position.
    EXPECT_TRUE(DebugBox::Run(100, 200));
    EXPECT_EQ(DebugBoxToolKit::Debugger(), c);
    EXPECT_EQ(Windows(), 1u);
    EXPECT_EQ(c->Shrink->style.left, 100.0f);
}

TEST_F(DebugBoxTest, ConsoleClosedBeforeDiscoveryTouchesNoPanel) {
    ASSERT_TRUE(DebugBox::Run());
    DebugBox::CloseDebugWindow();
    // The condition is never true, so the host uses up its whole allowance of 5 and a pending
    // discovery gets its chance to run.
    Host::RunUntilSettled([] { return false; }, 5);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Windows(), 0u);
}

TEST_F(DebugBoxTest, ThrowingConstructorSkipsOnlyItsPanel) {
    g_throwInConstructor = true;
    DebugController* c = RunAndDiscover();
    ASSERT_EQ(c->DebugPanels.size(), 3u);
    // With Spy4 gone the next priority moves up: Spy2 takes index 0 and is also the panel selected
    // at the start.
    EXPECT_EQ(c->DebugPanels[0]->Title(), "Spy2");
    EXPECT_EQ(c->SelectedPanel, c->DebugPanels[0].get());
}

TEST_F(DebugBoxTest, SingleWindowOrderAndCloseFromItsOwnButton) {
    auto panel = std::make_shared<SpyA>();
    ASSERT_TRUE(DebugBox::OpenPanel(panel));
    // A single window enables the panel before creating its view, the reverse of the order in the
    // console.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Spy2:init", "Spy2:enable", "Spy2:create"}));
    auto windows = Object::FindObjectsOfType<WindowController>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->Name(), "Spy2");
    EXPECT_EQ(windows[0]->gameObject()->hideFlags, HideFlags::HideAndDontSave);
    Calls().clear();
    // The close handler runs inside the window's own document: it only hides now.
    windows[0]->CloseButton->clicked();
    EXPECT_TRUE(Calls().empty());
    Host::RunFrames(1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Spy2:disable", "Spy2:destroy"}));
    EXPECT_EQ(Windows(), 0u);
    // Two opens of one type: two windows, two instances.
    ASSERT_TRUE(DebugBox::OpenUIPanel<SpyB>());
    ASSERT_TRUE(DebugBox::OpenUIPanel<SpyB>());
    EXPECT_EQ(Windows(), 2u);
}

TEST_F(DebugBoxTest, AlertsAndMessagesCloseFromTheirOwnButtons) {
    ASSERT_TRUE(DebugBox::Alert("careful", MessageType::Warning));
    ASSERT_TRUE(DebugBox::Alert("second", MessageType::Error));
    auto dialogs = Object::FindObjectsOfType<MessageController>();
    ASSERT_EQ(dialogs.size(), 2u);
    // Relies on the search returning dialogs in the order they were opened: the warning first, the
    // error second.
    MessageController* warning = dialogs[0];
    EXPECT_EQ(warning->TitleElement->text, "警告！！！");
    EXPECT_EQ(*warning->TitleElement->style.color, Kinet::Color(1.0f, 0.92156863f, 0.015686275f, 1.0f));
    EXPECT_EQ(dialogs[1]->TitleElement->text, "错误！！！");
    // The element name is "Button:" plus the menu title, as MessagePanel sets it, so a changed
    // title breaks this lookup.
    auto* ok = warning->Document()->rootVisualElement()->Q<Button>("Button:确定");
    ASSERT_NE(ok, nullptr);
    ok->clicked();
    Host::RunFrames(1);
    EXPECT_EQ(Object::FindObjectsOfType<MessageController>().size(), 1u);

    // A slice closed by its own action, and a three-button slice in the order added.
    auto slice = MessageSlice::CreateWithSlice(MessageType::Info, std::nullopt, std::nullopt,
                                               [](MessageSlice& s) { s.Close(); });
    // More than one menu puts the buttons into MenuRow, which the checks below look up. An empty
    // action is allowed: its button just does nothing.
    slice->AddMenu("二", {});
    slice->AddMenu("三", {});
    ASSERT_TRUE(DebugBox::Message(slice));
    MessageController* m = nullptr;
    // The first dialog is gone by now, so whichever one isn't the error dialog must be the new
    // one.
    for (auto* d : Object::FindObjectsOfType<MessageController>())
        if (d != dialogs[1]) m = d;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->TitleElement->text, "提示");
    EXPECT_EQ(m->Document()->rootVisualElement()->Q<Label>("MessageLabel")->text, "无提示消息");
    auto* row = m->Document()->rootVisualElement()->Q("MenuRow");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 3);
    EXPECT_EQ(static_cast<Label*>(row->ElementAt(2))->text, "三");
    slice.reset();  // the dialog's panel holds it
    // Runs the whole chain: the button locks the slice, the wrapper passes it to the action, and
    // Close raises the event that removes the dialog by the next frame.
    static_cast<Button*>(row->ElementAt(0))->clicked();
    Host::RunFrames(1);
    EXPECT_EQ(Object::FindObjectsOfType<MessageController>().size(), 1u);
}

TEST_F(DebugBoxTest, FramesPerSecond) {
    FPSCalculator f;
    // These 58 updates end at 0.58 seconds, short of a full second, so FPS still reads 0. The next
    // one, at 1.02, passes the second and gives a figure: 57, below the 59 updates made, as more
    // than a second has gone by.
    for (int i = 1; i <= 58; ++i) f.UpdateEvent(0.01 * i);
    EXPECT_EQ(f.FPS, 0);
    f.UpdateEvent(1.02);
    EXPECT_EQ(f.FPS, 57);
}

TEST_F(DebugBoxTest, LogHookOpensTheLogPanelWindow) {
    DebugBox::Install();
    // Comparing with an optional that holds true makes both an empty result and a false one fail.
    EXPECT_EQ(DebugHooks::OpenLogPanel(), std::optional<bool>(true));
    auto windows = Object::FindObjectsOfType<WindowController>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->Name(), "系统日志");
}

// Each case leaves out one thing the console needs: the settings resource, an element of the
// layout, or a settings key. Run must then return false, leave no window or debugger behind and
// log a line that names what is absent.
TEST_F(DebugBoxTest, MissingSettingsOrLayoutPartsCreateNothing) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("zorrin-jxb-" + std::to_string(::getpid()));
    fs::create_directories(root / "Resources");
    fs::create_directories(root / "UI");
    struct Case {
        const char* settings;  // null: no resource
        const char* layout;
        const char* named;
    } cases[] = {
        {nullptr, "{}", "DebugSettings"},
        {R"({"debugPanelTheme": "UI/t.theme", "debugPanelAsset": "UI/a.layout", "singleWindowAsset": "UI/b.layout"})",
         R"({"type": "VisualElement", "children": [{"type": "Button", "name": "Shrink"}]})", "\"Value\""},
        {R"({"debugPanelTheme": "UI/t.theme", "debugPanelAsset": "UI/a.layout"})", "{}", "singleWindowAsset"},
    };
    for (const auto& c : cases) {
        // A null settings entry has to mean no file at all, even if an earlier case or run left
        // one here.
        fs::remove(root / "Resources/DebugSettings.json");
        // Each temporary stream closes at the end of its statement, so the files are complete on
        // disk before Run reads them.
        if (c.settings) std::ofstream(root / "Resources/DebugSettings.json") << c.settings;
        std::ofstream(root / "UI/t.theme") << "{}";
        std::ofstream(root / "UI/a.layout") << c.layout;
        std::ofstream(root / "UI/b.layout") << c.layout;
        Assets::SetRoot(root.string());
        // Settings loaded for the previous case must not answer for this one.
        UI::Settings::DebugSettings::ResetForTests();
        ConsoleCapture capture;
        EXPECT_FALSE(DebugBox::Run()) << c.named;
        EXPECT_EQ(Windows(), 0u) << c.named;
        EXPECT_EQ(DebugBoxToolKit::Debugger(), nullptr);
        bool named = false;
        for (const auto& line : capture.Lines()) named = named || line.find(c.named) != std::string::npos;
        EXPECT_TRUE(named) << c.named;
        // One more frame, to show that nothing is created late after the failed Run.
        Host::RunFrames(1);
        EXPECT_EQ(Windows(), 0u);
    }
    fs::remove_all(root);
}

TEST_F(DebugBoxTest, DraggingTheFloatingButtonDoesNotExpandIt) {
    DebugController* c = RunAndDiscover();
    Host::RunFrames(1);
    auto* shrink = static_cast<Button*>(c->Shrink);
    // Feeds one press, move and release straight to the button's handlers, bypassing hit testing.
    // The default handlers run as well as the callbacks, because the click and the drag both have
    // to see the same pointer.
    auto press = [&](glm::vec2 from, glm::vec2 to) {
        PointerEvent e;
        e.position = from;
        shrink->OnPointerDownDefault(e);
        shrink->onPointerDown(e);
        e.position = to;
        shrink->onPointerMove(e);
        shrink->OnPointerUpDefault(e, true);
        shrink->onPointerUp(e);
    };
    const glm::vec2 at{shrink->layout().x + 10, shrink->layout().y + 10};
    press(at, at + glm::vec2{5000, 5000});  // far off the screen: a drag
    // An unset display counts as None here, so the check holds whether or not the style was ever
    // written.
    EXPECT_EQ(c->Expand->style.display.value_or(DisplayStyle::None), DisplayStyle::None);
    const float panelW = c->Document()->panelSize().x, panelH = c->Document()->panelSize().y;
    // However far the drag goes, left and top stop kOnScreen short of the panel's far edges, so
    // part of the button can still be grabbed.
    EXPECT_LE(*shrink->style.left, panelW - Draggable::DraggerPanel::kOnScreen);
    EXPECT_LE(*shrink->style.top, panelH - Draggable::DraggerPanel::kOnScreen);
    // The drag changed only the style; a frame has to pass before layout() gives the new position
    // for the second press.
    Host::RunFrames(1);
    const glm::vec2 now{shrink->layout().x + 10, shrink->layout().y + 10};
    press(now, now + glm::vec2{3, 3});  // a tap that trembles: a click
    EXPECT_EQ(c->Expand->style.display.value_or(DisplayStyle::None), DisplayStyle::Flex);
}

TEST_F(DebugBoxTest, TurningToLandscapeNarrowsTheRootInTheSameFrame) {
    DebugController* c = RunAndDiscover();
    VisualElement* root = c->Document()->rootVisualElement()->ElementAt(0);
    EXPECT_EQ(root->style.width, Length::Percent(100));
    Application::SetScreen(1920, 1080, 440.0f);
    Host::RunFrames(1);
    // In landscape the root gets a fixed width taken from the screen height: 1080 * 10 / 9 = 1200
    // pixels, where portrait used 100 percent. A single frame must be enough for this and for the
    // new reference resolution.
    EXPECT_EQ(root->style.width, Length::Px(1080.0f * 10.0f / 9.0f));
    EXPECT_EQ(c->Document()->settings.referenceResolution, glm::vec2(1920.0f, 1080.0f));
}

// Adds nothing to the fixture; it only groups the log panel's tests under their own name.
class ConsolePanelTest : public DebugBoxTest {};

TEST_F(ConsolePanelTest, PushesFromFourThreadsRefreshOnceAFrame) {
    auto panel = std::make_shared<ConsolePanel>();
    ASSERT_TRUE(DebugBox::OpenPanel(panel));
    Host::RunFrames(1);
    // Both baselines are taken after a first frame, so the refresh and the entries that come with
    // opening the panel don't count.
    const int before = panel->Refreshes();
    const std::size_t shown = panel->Entries().size();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) LogCache::PushLog(Log::Info, "T" + std::to_string(t), std::to_string(i), std::string());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(panel->Refreshes(), before);  // nothing on the pushing threads
    Host::RunFrames(1);
    // The 4 * 1000 pushes cost one refresh, yet each entry arrives. The two frames after that
    // bring no new logs and must not refresh again.
    EXPECT_EQ(panel->Refreshes(), before + 1);
    EXPECT_EQ(panel->Entries().size(), shown + 4000);
    Host::RunFrames(2);
    EXPECT_EQ(panel->Refreshes(), before + 1);
}

TEST_F(ConsolePanelTest, HiddenTabKeepsItsContentAndCatchesUp) {
    DebugBox::Install();
    DebugController* c = RunAndDiscover();
    // Tab positions depend on priorities, so the log panel is found by its type; the other index
    // is the first tab of a different type.
    int log = -1, other = -1;
    for (std::size_t i = 0; i < c->DebugPanels.size(); ++i) {
        if (dynamic_cast<ConsolePanel*>(c->DebugPanels[i].get())) log = static_cast<int>(i);
        else if (other < 0) other = static_cast<int>(i);
    }
    ASSERT_GE(log, 0);
    ASSERT_GE(other, 0);
    c->OnTabSelected(log);
    auto* panel = static_cast<ConsolePanel*>(c->DebugPanels[static_cast<std::size_t>(log)].get());
    VisualElement* content = panel->ContentRoot();
    LogCache::PushLog(Log::Warn, "A", "shown", std::string());
    Host::RunFrames(1);
    const std::size_t before = panel->Entries().size();
    c->OnTabSelected(other);
    LogCache::PushLog(Log::Warn, "A", "while hidden", std::string());
    Host::RunFrames(2);
    EXPECT_EQ(panel->Entries().size(), before);  // hidden: not refreshed
    c->OnTabSelected(log);
    // The same root element as before: switching tabs keeps the view and doesn't build it again.
    EXPECT_EQ(panel->ContentRoot(), content);
    // No frame runs between selecting the tab and this check, so the selection itself must bring
    // in the entry pushed while hidden.
    ASSERT_EQ(panel->Entries().size(), before + 1);
    EXPECT_EQ(panel->Entries().back().message, "while hidden");
}

TEST_F(ConsolePanelTest, InvalidExpressionEmptiesTheListAndSaysWhy) {
    auto panel = std::make_shared<ConsolePanel>();
    ASSERT_TRUE(DebugBox::OpenPanel(panel));
    LogCache::PushLog(Log::Error, "Net", "parse error 9", std::string());
    Host::RunFrames(1);
    ASSERT_FALSE(panel->Entries().empty());
    VisualElement* root = panel->ContentRoot();
    root->Q<Toggle>("RegexToggle")->value = true;
    // An unclosed group is no valid regular expression. The entry pushed above proves the list had
    // content, so the empty list comes from the bad pattern.
    root->Q<TextField>("SearchBar")->value = "(";
    panel->RefreshLogList();
    EXPECT_TRUE(panel->Entries().empty());
    auto* error = root->Q<Label>("ErrorLabel");
    EXPECT_EQ(error->style.display, DisplayStyle::Flex);
    EXPECT_TRUE(error->text.starts_with("正则表达式无效：")) << error->text;
    EXPECT_EQ(root->Q<ListView>("LogListView")->itemCount, 0);
}

TEST_F(ConsolePanelTest, RowsShowTextAsWrittenOnOneLine) {
    // In turn: markup stays literal text, only the first line is kept, long text is cut, and an
    // invalid UTF-8 byte becomes U+FFFD. In the third case the prefix is 10 characters, so with
    // 246 more the visible row has 256.
    struct Case {
        std::string message;
        std::string shown;
    } cases[] = {
        {"a<b>c</b>", "a<b>c</b>"},
        {"first\nsecond", "first"},
        {std::string(300, 'x'), std::string(246, 'x')},
        {"bad\xff", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        LogEntry e;
        e.level = LogLevel::Error;
        e.tag = "T";
        e.datetime = "t";
        e.message = c.message;
        const std::string row = ConsolePanel::RowText(e);
        std::string plain;
        // Parsing the row as the label would shows what a reader sees: a tag that got through as
        // markup would make a bold span or vanish from the joined text.
        for (const auto& span : Label::ParseSpans(row)) {
            EXPECT_FALSE(span.bold) << c.message;
            plain += span.text;
        }
        EXPECT_EQ(plain, "[t]【错误】 T:" + c.shown) << c.message;
    }
}

}  // namespace
}  // namespace JXB::Box
