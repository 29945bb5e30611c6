/*
 * These tests cover a retained element tree: loading layouts and themes from JSON, flex layout,
 * queries, virtualised lists, pointer capture, animation, rich text and input order between
 * documents. Each test fills a document's tree, then either calls Layout() directly or steps host
 * frames, which lay out the tree, deliver touches and advance the clock. Layout rectangles and
 * pointer events use panel coordinates with y downwards, so test points are flipped before they
 * are injected as touches. The shared document is created after the GUI is installed and destroyed
 * before it is uninstalled, and tree work belongs on the main thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "kinet/application.h"
#include "kinet/debug_gui.h"
#include "kinet/host_testing.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/time.h"
#include "kinet/ui_document.h"

namespace Kinet::UIElements {
namespace {

class ElementTreeTest : public HostFixture {
protected:
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 160.0f);
        Input::Reset();
    }
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
        DebugGui::Install();
        doc_ = std::make_unique<UIDocument>();
    }
    void TearDown() override {
        // The document goes first, while the GUI and the host it was created under are still in
        // place.
        doc_.reset();
        DebugGui::Uninstall();
        HostFixture::TearDown();
        Input::Reset();
        Application::ResetProfile();
    }
    // Runs a single frame with sources called in its input phase, then unregisters it so that
    // later frames do not repeat the touch.
    void Frame(const std::function<void()>& sources = {}) {
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
    // Converts a panel point to a touch point, for example y 250 to 1670 on the 1920-high screen.
    // The function shares its name with the Screen class, yet Screen::height() still finds the
    // class, because lookup before :: ignores functions.
    static glm::vec2 Screen(glm::vec2 panel) { return {panel.x, static_cast<float>(Screen::height()) - panel.y}; }
    // Press and release go in separate frames, so the tree sees each as its own step. The extra
    // frame lets any resulting change settle before the test checks it.
    void Tap(glm::vec2 panel) {
        Frame([p = Screen(panel)] { Input::TouchDown(0, p); });
        Frame([] { Input::TouchUp(0); });
        Frame();
    }
    std::unique_ptr<UIDocument> doc_;
};

// Compares within a small tolerance, since shares and percentages are computed in floating point.
// Failures are reported from here, so a caller that loops needs a trace to tell its cases apart.
void ExpectRect(const GuiRect& r, GuiRect want) {
    EXPECT_NEAR(r.x, want.x, 1e-3f);
    EXPECT_NEAR(r.y, want.y, 1e-3f);
    EXPECT_NEAR(r.width, want.width, 1e-3f);
    EXPECT_NEAR(r.height, want.height, 1e-3f);
}

TEST_F(ElementTreeTest, QueriesByNameAndClass) {
    std::string error;
    ASSERT_TRUE(doc_->LoadLayout(nlohmann::json::parse(R"({"name": "console", "classes": ["panel"], "children": [
        {"name": "tabs", "classes": ["bar"], "children": [
            {"type": "Button", "name": "log", "classes": ["tab", "selected"], "text": "日志"},
            {"type": "Button", "name": "env", "classes": ["tab"], "text": "环境"}]},
        {"type": "Label", "name": "detail", "classes": ["detail"]}]})"), &error)) << error;
    VisualElement* root = doc_->rootVisualElement();
    EXPECT_EQ(root->Q("env")->name(), "env");
    // An empty name matches any element, so the class alone decides. When both are given, both
    // must match: the next query finds nothing because env lacks the selected class.
    EXPECT_EQ(root->Q("", "selected")->name(), "log");
    EXPECT_EQ(root->Q("env", "selected"), nullptr);
    EXPECT_EQ(root->QueryAll("", "tab").size(), 2u);
    EXPECT_NE(root->Q<Button>("log"), nullptr);
    EXPECT_EQ(root->Q<Button>("detail"), nullptr);  // a Label, not a Button
    EXPECT_EQ(root->Q("missing"), nullptr);

    EXPECT_FALSE(doc_->LoadLayout(nlohmann::json::parse(R"({"type": "Slider"})"), &error));
    // The error text names the type that was refused, so an author can find the bad entry.
    EXPECT_NE(error.find("Slider"), std::string::npos);
    EXPECT_NE(root->Q("env"), nullptr);  // a bad asset leaves the tree as it was
}

TEST_F(ElementTreeTest, FlexLayoutTable) {
    struct Case {
        const char* name;
        const char* parent;    // parent style; the parent is 400 x 200 at (0, 0)
        const char* children;  // child styles
        // One expected rectangle per child, in order and in panel coordinates, so the parent's
        // padding and the child's margins are already included.
        std::vector<GuiRect> want;
    };
    // Margins are listed top, right, bottom, left. In the padding case the content box starts at
    // (10, 10) and is 380 by 180, so the first child is at x 10 + 20 = 30 and y 10 + 5 = 15, with
    // height 180 - 5 = 175. The second starts at 30 + 100 + 4 = 134. In the shrink case two widths
    // of 300 exceed 400 by 200, so each gives up 100.
    const Case cases[] = {
        {"column of fixed heights, stretched across", R"({})", R"([{"height": 50}, {"height": 30}])",
         {{0, 0, 400, 50}, {0, 50, 400, 30}}},
        {"row with percent and grow", R"({"flex-direction": "row"})",
         R"([{"width": "25%"}, {"flex-grow": 1}, {"width": 100}])",
         {{0, 0, 100, 200}, {100, 0, 200, 200}, {300, 0, 100, 200}}},
        {"grow shares by weight", R"({"flex-direction": "row"})", R"([{"flex-grow": 1}, {"flex-grow": 3}])",
         {{0, 0, 100, 200}, {100, 0, 300, 200}}},
        {"margins and paddings", R"({"padding": 10, "flex-direction": "row"})",
         R"([{"width": 100, "margin": [5, 0, 0, 20]}, {"width": 50, "margin": 4}])",
         {{30, 15, 100, 175}, {134, 14, 50, 172}}},
        {"centred both ways", R"({"justify-content": "center", "align-items": "center"})",
         R"([{"width": 100, "height": 40}])", {{150, 80, 100, 40}}},
        {"space between at the ends", R"({"flex-direction": "row", "justify-content": "space-between", "align-items": "flex-end"})",
         R"([{"width": 50, "height": 20}, {"width": 50, "height": 30}])", {{0, 180, 50, 20}, {350, 170, 50, 30}}},
        {"shrink to fit", R"({"flex-direction": "row"})", R"([{"width": 300}, {"width": 300}])",
         {{0, 0, 200, 200}, {200, 0, 200, 200}}},
        {"absolute at left and top", R"({})", R"([{"position": "absolute", "left": 30, "top": 40, "width": 10, "height": 10}, {"height": 20}])",
         {{30, 40, 10, 10}, {0, 0, 400, 20}}},
        {"hidden by display none", R"({})", R"([{"display": "none", "height": 50}, {"height": 20}])",
         {{0, 0, 0, 0}, {0, 0, 400, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json layout = {{"name", "p"}, {"style", nlohmann::json::parse(c.parent)}};
        layout["style"]["width"] = 400;
        layout["style"]["height"] = 200;
        // Absolute position takes the parent out of its container's flow, so its 400 by 200 size
        // is not stretched or shrunk and the table's numbers hold.
        layout["style"]["position"] = "absolute";
        int i = 0;
        // Children are named c0, c1 and so on in table order, which is how the checks below find
        // them again.
        for (const auto& s : nlohmann::json::parse(c.children))
            layout["children"].push_back({{"name", "c" + std::to_string(i++)}, {"style", s}});
        std::string error;
        // Every case loads into the same document and reuses the same child names, so the test
        // depends on a load replacing the previous tree.
        ASSERT_TRUE(doc_->LoadLayout(layout, &error)) << error;
        // Layout is run directly, so this table needs no frame and no input.
        doc_->Layout();
        for (std::size_t k = 0; k < c.want.size(); ++k)
            ExpectRect(doc_->rootVisualElement()->Q("c" + std::to_string(k))->layout(), c.want[k]);
    }
}

TEST_F(ElementTreeTest, ThemeClassesThenInlineStyle) {
    std::string error;
    ASSERT_TRUE(doc_->LoadTheme(nlohmann::json::parse(R"({"box": {"width": 100, "height": 40}, "wide": {"width": "50%"}})"), &error));
    ASSERT_TRUE(doc_->LoadLayout(nlohmann::json::parse(R"({"style": {"flex-direction": "row", "align-items": "flex-start"},
        "children": [{"name": "a", "classes": ["box"]}, {"name": "b", "classes": ["box", "wide"]},
                     {"name": "c", "classes": ["box"], "style": {"width": 10}}]})"), &error)) << error;
    // The three widths add up to 100 + 540 + 10 = 650, well under the 1080 panel, so no shrinking
    // blurs which rule set each width.
    doc_->Layout();
    VisualElement* r = doc_->rootVisualElement();
    EXPECT_FLOAT_EQ(r->Q("a")->layout().width, 100);
    // This element has both classes, and the width from the later one, wide, replaces the 100 from
    // box.
    EXPECT_FLOAT_EQ(r->Q("b")->layout().width, 540);  // half of the 1080 panel
    // The inline width wins over the class, which asks for 100.
    EXPECT_FLOAT_EQ(r->Q("c")->layout().width, 10);
    // A word that is not a length is refused, and the error names the property at fault.
    EXPECT_FALSE(doc_->LoadTheme(nlohmann::json::parse(R"({"x": {"width": "wide"}})"), &error));
    EXPECT_NE(error.find("width"), std::string::npos);
}

TEST_F(ElementTreeTest, ListBindsOnlyVisibleRowsAndSelectsTheTappedOne) {
    auto* list = doc_->rootVisualElement()->Add<ListView>("log");
    list->style.height = Length::Px(800);
    // Rows of equal height let the list work out the visible range by division: 800 / 40 gives 20
    // rows, whatever the item count.
    list->fixedItemHeight = 40;
    list->itemCount = 1000;
    std::vector<int> bound;
    list->makeItem = [] { return std::make_unique<Label>(); };
    // The cast to Label holds because makeItem creates nothing but labels, so the two callbacks
    // must be changed together. Each call records its index, which shows which items were really
    // bound.
    list->bindItem = [&bound](VisualElement& e, int i) {
        static_cast<Label&>(e).text = "row " + std::to_string(i);
        bound.push_back(i);
    };
    std::vector<int> selections;
    list->selectionChanged = [&selections](int i) { selections.push_back(i); };
    Frame();
    ASSERT_EQ(bound.size(), 20u);
    EXPECT_EQ(bound.front(), 0);
    EXPECT_EQ(bound.back(), 19);
    // Panel y is 140, the middle of the fourth row, and 140 / 40 rounds down to index 3.
    Tap({300, 3 * 40 + 20});
    EXPECT_EQ(list->selectedIndex, 3);
    // The callback must fire once per tap, with the same index that selectedIndex holds.
    EXPECT_EQ(selections, std::vector<int>{3});
    // Scrolled to the end, the rows in view are rebound and a tap selects by item.
    bound.clear();
    // The content is 1000 * 40 = 40000 high, so the last item is in view at a scroll offset of
    // 39200 and the visible rows are 980 to 999.
    list->ScrollToItem(999);
    Frame();
    EXPECT_EQ(bound.size(), 20u);
    EXPECT_EQ(bound.back(), 999);
    Tap({300, 800 - 20});
    // The tap at y 780 plus the offset of 39200 gives 39980, and dividing by 40 gives item 999.
    // Counting only visible rows would have given 19.
    EXPECT_EQ(list->selectedIndex, 999);
}

TEST_F(ElementTreeTest, DragMovesLeftAndTopByThePointersTravel) {
    auto* button = doc_->rootVisualElement()->Add<Button>("文 float", "float");
    button->style.position = Position::Absolute;
    button->style.left = 100;
    button->style.top = 200;
    button->style.width = Length::Px(120);
    button->style.height = Length::Px(120);
    glm::vec2 start{0.0f}, origin{0.0f};
    button->onPointerDown = [button, &start, &origin](const PointerEvent& e) {
        // Capture keeps later moves coming to this button even when the pointer is no longer over
        // it.
        button->CapturePointer(e.pointerId);
        start = e.position;
        // Both the pointer's and the button's positions are saved at the press. The optionals can
        // be read here because left and top were set above.
        origin = {*button->style.left, *button->style.top};
    };
    button->onPointerMove = [button, &start, &origin](const PointerEvent& e) {
        // Moves without a capture are ignored, so a pointer merely passing over the button does
        // not drag it.
        if (!button->HasPointerCapture(e.pointerId)) return;
        // The position is worked out from the saved start each time instead of adding up steps, so
        // skipped or merged moves cause no drift.
        button->style.left = origin.x + e.position.x - start.x;
        button->style.top = origin.y + e.position.y - start.y;
    };
    int clicks = 0;
    button->clicked = [&clicks] { ++clicks; };
    Frame();
    glm::vec2 p = Screen({150, 250});
    Frame([p] { Input::TouchDown(0, p); });
    // Fast enough to leave the element: the capture keeps the moves coming.
    Frame([p] { Input::TouchMove(0, p + glm::vec2(200, -300)); });
    // The total travel on screen is (250, -400), which is 250 right and 400 down in the panel.
    // From (100, 200) the button ends at (350, 600).
    Frame([p] { Input::TouchMove(0, p + glm::vec2(250, -400)); });
    Frame([] { Input::TouchUp(0); });
    Frame();
    EXPECT_FLOAT_EQ(*button->style.left, 350);
    EXPECT_FLOAT_EQ(*button->style.top, 600);
    ExpectRect(button->layout(), {350, 600, 120, 120});
    // Releasing the touch also ends the capture, so the next press starts afresh.
    EXPECT_FALSE(button->HasPointerCapture(0));
}

TEST_F(ElementTreeTest, EnterAnimationCompletesAfterFiveHundredMilliseconds) {
    auto* panel = doc_->rootVisualElement()->Add<VisualElement>("panel");
    // These are the starting values. The animation takes both to 1 over half a second.
    panel->style.scale = 0.5f;
    panel->style.opacity = 0.0f;
    int done = 0;
    // Five steps of 100 ms on the virtual clock.
    panel->Animate(1.0f, 1.0f, 0.5f, [&done] { ++done; });
    const double start = Time::timeAsDouble();
    while (Time::timeAsDouble() - start < 0.5 - 1e-6 && done == 0) Frame();
    // The loop stops at the first frame that reaches half a second, so it may overshoot by part of
    // a frame. The tolerance is one sixtieth of a second plus rounding.
    EXPECT_NEAR(Time::timeAsDouble() - start, 0.5, 1.0 / 60 + 1e-6);
    // One more frame makes sure that the step reaching the end has been applied before the
    // callback count and final values are checked.
    Frame();
    EXPECT_EQ(done, 1);
    EXPECT_FLOAT_EQ(*panel->style.scale, 1.0f);
    EXPECT_FLOAT_EQ(*panel->style.opacity, 1.0f);
    // Further frames must not run the completion callback again.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(done, 1);
}

TEST_F(ElementTreeTest, LabelSpans) {
    auto spans = Label::ParseSpans("a<color=#FF0000>红<b>粗</b></color>z <i>");
    // A new span starts wherever the style changes: plain a, red text, red and bold text, then
    // plain text again after both tags close.
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0].text, "a");
    EXPECT_FALSE(spans[0].color.has_value());
    EXPECT_EQ(spans[1].text, "红");
    EXPECT_FLOAT_EQ(spans[1].color->r, 1.0f);
    EXPECT_TRUE(spans[2].bold);
    // The bold tag sits inside the colour tag, so its span keeps the outer colour.
    EXPECT_TRUE(spans[2].color.has_value());
    EXPECT_EQ(spans[3].text, "z <i>");  // unknown tags stay text
}

TEST_F(ElementTreeTest, BuildingOffTheMainThreadFailsAtOnce) {
    bool threw = false;
    // The constructor itself must throw, before the label joins any tree. It is caught within the
    // thread because an escaped exception would end the process.
    std::thread t([&threw] {
        try {
            Label label("x");
        } catch (const MainThreadException&) {
            threw = true;
        }
    });
    t.join();
    EXPECT_TRUE(threw);
}

TEST_F(ElementTreeTest, PanelTouchesDoNotReachTheGame) {
    auto* box = doc_->rootVisualElement()->Add<VisualElement>("box");
    box->style.width = Length::Px(200);
    box->style.height = Length::Px(100);
    // A frame has to run first, so that the box has a layout to test the pointer against.
    Frame();
    EXPECT_TRUE(DebugGui::IsPointerOverWindow(Screen({50, 50})));
    // This point is below the 100-high box, where there is only the panel's root. An empty root
    // must not count as GUI, or a full-screen document would block all input to the game.
    EXPECT_FALSE(DebugGui::IsPointerOverWindow(Screen({50, 150})));
}

TEST_F(ElementTreeTest, APressGoesToTheTopDocumentOnly) {
    struct Case {
        int lowerOrder, upperOrder;
        glm::vec2 at;
        int lowerClicks, upperClicks;
    } cases[] = {
        {0, 10, {50, 50}, 0, 1},     // both under the pointer: the higher sorting order
        {10, 10, {50, 50}, 0, 1},    // equal orders: the later document
        {0, 10, {50, 150}, 1, 0},    // only the lower one has an element there
    };
    // Both documents are local to the iteration and are destroyed at its end, so one case's
    // buttons cannot take the next one's tap.
    for (const auto& c : cases) {
        PanelSettings lowerSettings, upperSettings;
        lowerSettings.sortingOrder = c.lowerOrder;
        upperSettings.sortingOrder = c.upperOrder;
        // The lower document is created first, which matters for equal sorting orders, where
        // creation order decides.
        auto lower = std::make_unique<UIDocument>(lowerSettings);
        auto upper = std::make_unique<UIDocument>(upperSettings);
        int lowerClicks = 0, upperClicks = 0;
        auto* a = lower->rootVisualElement()->Add<Button>("under", "under");
        a->style.width = Length::Px(200);
        a->style.height = Length::Px(200);
        a->clicked = [&] { ++lowerClicks; };
        auto* b = upper->rootVisualElement()->Add<Button>("dialog", "dialog");
        b->style.width = Length::Px(200);
        // The upper button is half as high as the lower one. Both cover y 50, but at y 150 only
        // the lower one does, so the upper document must let that press through.
        b->style.height = Length::Px(100);
        b->clicked = [&] { ++upperClicks; };
        Frame();
        Tap(c.at);
        EXPECT_EQ(lowerClicks, c.lowerClicks) << c.lowerOrder << " " << c.upperOrder << " " << c.at.y;
        EXPECT_EQ(upperClicks, c.upperClicks) << c.lowerOrder << " " << c.upperOrder << " " << c.at.y;
    }
}

}  // namespace
}  // namespace Kinet::UIElements
