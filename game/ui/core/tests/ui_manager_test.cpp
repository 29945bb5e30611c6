/*
 * Checks the window manager against real assets in a temporary folder: opening, closing, failed
 * loads, resolution handling, input and trace output. Tests that open windows write the assets
 * first and then build a manager, and most of the checks compare the shared journal, the created
 * event or the manager's own lookups. The tables that vary the screen set it before building the
 * manager, because the manager reads it while being set up, and destroy the manager at the end of
 * each row.
 */
#include <gtest/gtest.h>

#include "kinet/console.h"
#include "kinet/trace.h"
#include "ui_core_test_support.h"

namespace UiCoreTest {
namespace {

class UIManagerTest : public UiCoreFixture {
protected:
    void WriteWindows() {
        Write("UI/UIAlpha.prefab", WindowAsset("UIAlpha"));
        Write("UI/UIBeta.prefab", WindowAsset("UIBeta"));
        Write("UI/UIGamma.prefab", WindowAsset("UIGamma"));
        // Type 0 makes this a loading window, which CloseNormalWindows must leave open.
        Write("UI/UIBar.prefab", WindowAsset("UIBar", 0));
        Write("UI/UICloser.prefab", WindowAsset("UICloser"));
        Write("UI/UIEmptyPath.prefab", WindowAsset("UIEmptyPath"));
        Write("UI/Variants/OwnPathB.prefab", WindowAsset("UIOwnPath"));
        // The asset deliberately carries a UIAlpha component, so it loads but the requested window
        // is not on its root.
        Write("UI/UINoComponent.prefab", WindowAsset("UIAlpha"));
    }
};

TEST_F(UIManagerTest, OpeningTwiceGivesOneInstanceOneCreateAndNoShow) {
    WriteWindows();
    UIManager* manager = MakeManager();
    std::vector<std::pair<UIWindow*, bool>> events;
    manager->OnWindowCreatedEvent.Subscribe([&](UIWindow* w, bool created) { events.emplace_back(w, created); });
    UIAlpha* first = manager->OpenWindow<UIAlpha>();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->gameObject()->ActiveSelf()) << "opened as saved, not shown";
    first->Show();
    first->Hide();
    UIAlpha* second = manager->OpenWindow<UIAlpha>();
    EXPECT_EQ(second, first);
    EXPECT_FALSE(second->gameObject()->ActiveSelf()) << "a second open does not show";
    // One create for two opens; the visible and invisible entries come from the explicit Show and
    // Hide, not from opening.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"create UIAlpha", "visible UIAlpha", "invisible UIAlpha"}));
    EXPECT_EQ(manager->GetWindow<UIAlpha>(), first);
    EXPECT_EQ(manager->GetWindow<UIBeta>(), nullptr);
    // The second open returned the existing window, so it raised no event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(static_cast<UIWindow*>(first), true));
}

TEST_F(UIManagerTest, NewWindowsAreTheLastChildOfTheRoot) {
    WriteWindows();
    UIManager* manager = MakeManager();
    auto* alpha = manager->OpenWindow<UIAlpha>();
    auto* beta = manager->OpenWindow<UIBeta>();
    manager->OpenWindow<UIAlpha>();  // asking again does not raise it
    Transform* root = manager->UIRoot()->transform();
    // Two children after three opens: the repeated one neither added an object nor changed the
    // order.
    ASSERT_EQ(root->ChildCount(), 2);
    EXPECT_EQ(root->GetChild(0), alpha->transform());
    EXPECT_EQ(root->GetChild(1), beta->transform());
}

// UICloser's OnClose closes UIBeta and UIGamma while the manager is working through its copied
// list of names. Whichever of the three comes first, the later lookups must skip those already
// gone.
TEST_F(UIManagerTest, CloseNormalWindowsSurvivesAnOnCloseThatClosesOthers) {
    WriteWindows();
    UIManager* manager = MakeManager();
    manager->OpenWindow<UIBeta>();
    manager->OpenWindow<UICloser>();
    manager->OpenWindow<UIGamma>();
    manager->OpenWindow<UIBar>();
    std::vector<UIWindow*> closed;
    manager->OnWindowCreatedEvent.Subscribe([&](UIWindow* w, bool created) {
        // The event carries true for a created window and false for a closed one; here just the
        // closes are of interest.
        if (!created) closed.push_back(w);
    });
    manager->CloseNormalWindows();
    int closes = 0;
    for (const auto& line : Journal())
        if (line.rfind("close ", 0) == 0) ++closes;
    // Three normal windows are open, so fewer means one was missed and more means an OnClose ran
    // twice.
    EXPECT_EQ(closes, 3) << "each normal window closes exactly once";
    EXPECT_EQ(closed.size(), 3u);
    ASSERT_EQ(manager->OpenWindows().size(), 1u);
    EXPECT_NE(manager->GetWindow<UIBar>(), nullptr) << "a loading window stays";
    // Released objects leave the scene when a frame runs, so the search has to come after one.
    Host::RunFrames(1);
    // The true argument includes inactive objects. These windows were never shown, so a search
    // without it would find none even if they had leaked.
    EXPECT_EQ(Object::FindObjectsOfType<UIBeta>(true).size(), 0u);
    EXPECT_EQ(Object::FindObjectsOfType<UICloser>(true).size(), 0u);
}

TEST_F(UIManagerTest, ClosingTwiceOrByAStaleWindowDoesNothing) {
    WriteWindows();
    UIManager* manager = MakeManager();
    UIAlpha* old = manager->OpenWindow<UIAlpha>();
    manager->CloseWindow(old);
    // From here on the name is no longer registered, so the calls return before reaching OnClose.
    manager->CloseWindow(old);
    manager->CloseWindow("UIAlpha");
    manager->CloseWindow("NotAWindow");
    manager->ShowWindow(nullptr);
    manager->HideWindow(nullptr);
    UIAlpha* fresh = manager->OpenWindow<UIAlpha>();
    ASSERT_NE(fresh, nullptr);
    // The name is registered again, but to a different window, so the pointer comparison in
    // CloseWindow is what stops this call.
    manager->CloseWindow(old);  // the earlier instance must not close its successor
    EXPECT_EQ(manager->GetWindow<UIAlpha>(), fresh);
    // One close entry for all the attempts: neither the repeats nor the stale call reached a hook.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"create UIAlpha", "close UIAlpha", "create UIAlpha"}));
}

TEST_F(UIManagerTest, PrefabPathsAndFailedOpens) {
    WriteWindows();
    UIManager* manager = MakeManager();
    // Must exist before the opens, so that their error lines are captured.
    ConsoleCapture capture;
    EXPECT_NE(manager->OpenWindow<UIEmptyPath>(), nullptr) << "an empty own path falls back to UI/<name>.prefab";
    EXPECT_NE(manager->OpenWindow<UIOwnPath>(), nullptr);
    EXPECT_EQ(capture.CountOf(LogType::Error), 0u);
    // The failing opens run while this table is being filled, so their errors are already logged
    // when the loop checks them.
    const struct {
        UIWindow* window;
        const char* line;
    } rows[] = {
        {manager->OpenWindow<UIMissing>(), "UIManager::OpenWindow UIMissing failed"},
        {manager->OpenWindow<UINoComponent>(), "UIManager::OpenWindow UINoComponent failed"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.window, nullptr) << row.line;
        EXPECT_TRUE(capture.Contains(row.line)) << row.line;
    }
    // The two are UIEmptyPath and UIOwnPath, which opened above.
    EXPECT_EQ(manager->OpenWindows().size(), 2u) << "failed opens register nothing";
    Host::RunFrames(1);
    // UINoComponent's asset did create an object with a UIAlpha on it; none left means the failed
    // open cleaned up after itself.
    EXPECT_EQ(Object::FindObjectsOfType<UIAlpha>(true).size(), 0u) << "the wrong asset's instance is released";
}

TEST_F(UIManagerTest, MatchFactorFollowsTheScreenShape) {
    const struct {
        int width, height;
        float match;
    } rows[] = {
        {1000, 2170, 0.0f},  // taller than 16:9 matches width
        {1500, 1995, 1.0f},  // 1.33 matches height
        {1080, 1920, 0.0f},  // exactly 16:9 matches width
    };
    for (const auto& row : rows) {
        // Set before MakeManager, which reads the screen size when it calls InitResolution.
        Application::SetScreen(row.width, row.height, 160.0f);
        UIManager* manager = MakeManager();
        EXPECT_EQ(manager->_canvasScaler->matchWidthOrHeight, row.match) << row.width << "x" << row.height;
        EXPECT_FLOAT_EQ(manager->CurrentResolutionRatio(), static_cast<float>(row.height) / row.width);
        // The design ratio comes from the 1080 x 1920 reference, 1920 / 1080, and stays the same
        // for every screen in the table.
        EXPECT_FLOAT_EQ(manager->DesignResolutionRatio(), 1.7777778f);
        // The next row builds its own manager, so this one must be gone at once and not at the end
        // of a frame.
        Object::DestroyImmediate(manager->gameObject());
    }
}

TEST_F(UIManagerTest, TopSafeDistanceAndTheAdaptor) {
    // The distance is 1920 minus the area's lower edge and height: 1920 - 0 - 1800 = 120, and 1920
    // - 60 - 1780 = 80. The last row shows that the strip at the bottom is not counted as part of
    // the top.
    const struct {
        std::optional<Rect> safeArea;
        float distance;  // canvas units; the 1080 x 1920 screen is the canvas at scale 1
    } rows[] = {
        {std::nullopt, 0.0f},
        {Rect{0, 0, 1080, 1800}, 120.0f},
        {Rect{0, 60, 1080, 1780}, 80.0f},
    };
    for (const auto& row : rows) {
        Application::SetScreen(1080, 1920, 160.0f);
        Application::SetSafeArea(row.safeArea);
        Write("UI/UIAlpha.prefab", WindowAsset("UIAlpha"));
        // Saved with adaptation off, as the control: it must keep the full 1920 whatever the safe
        // area.
        Write("UI/UIBeta.prefab", WindowAsset("UIBeta", 1, false));
        UIManager* manager = MakeManager();
        EXPECT_NEAR(manager->TopSafeDistance(), row.distance, 1e-3f);
        auto* adapted = manager->OpenWindow<UIAlpha>();
        auto* full = manager->OpenWindow<UIBeta>();
        ASSERT_TRUE(adapted && full);
        // In the last row this is 1920 - 80 = 1840.
        EXPECT_NEAR(adapted->WindowRoot()->rect().height, 1920.0f - row.distance, 1e-3f);
        EXPECT_NEAR(full->WindowRoot()->rect().height, 1920.0f, 1e-3f);
        EXPECT_NE(adapted->GetComponent<UIResolutionAdaptor>(), nullptr);
        EXPECT_EQ(full->GetComponent<UIResolutionAdaptor>(), nullptr);
        manager->CloseWindow(adapted);
        manager->CloseWindow(full);
        Object::DestroyImmediate(manager->gameObject());
        // The canvas is a separate object from the manager, so it has to be removed on its own.
        Object::DestroyImmediate(GameObject::Find("UIRoot"));
    }
}

TEST_F(UIManagerTest, EnableInputSwitchesTheRaycaster) {
    UIManager* manager = MakeManager();
    EXPECT_TRUE(manager->IsInputEnabled());
    manager->EnableInput(false);
    EXPECT_FALSE(manager->IsInputEnabled());
    // Checks the component as well as the flag, since the raycaster is what takes the input.
    EXPECT_FALSE(manager->_raycaster->Enabled());
    manager->EnableInput(true);
    EXPECT_TRUE(manager->_raycaster->Enabled());
}

TEST_F(UIManagerTest, TraceLinesNameTheWindowClass) {
    WriteWindows();
    std::vector<std::string> lines;
    // The sink refers to a local vector, so Trace::Reset must run before the test ends.
    Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    Trace::Enable("ui");
    UIManager* manager = MakeManager();
    auto* alpha = manager->OpenWindow<UIAlpha>();
    alpha->Show();
    alpha->Hide();
    // The window closes itself by way of the manager, and this adds a "close" line but no "hide"
    // line.
    alpha->Close();
    Trace::Reset();
    EXPECT_EQ(lines, (std::vector<std::string>{"ui: open UIAlpha", "ui: show UIAlpha", "ui: hide UIAlpha",
                                               "ui: close UIAlpha"}));
}

}  // namespace
}  // namespace UiCoreTest
