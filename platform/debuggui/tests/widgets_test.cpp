/*
 * Drives the engine's on-screen widgets, debug GUI, options panel and environment queries through
 * a booted host on the virtual clock, and checks the state they end in. Each test builds its
 * widgets or rows, runs frames by hand and feeds touches or text in at the input step of a frame,
 * so a result can be read once that frame returns. Layout exists after a frame has run, which is
 * why the tests run one before they aim a tap at a widget. The screen, input, profile, quality
 * level and options panel are shared by the whole process, so the fixture sets them up and resets
 * them around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/debug_gui.h"
#include "kinet/environment.h"
#include "kinet/project_info.h"
#include "kinet/host_testing.h"
#include "kinet/imgui_facade.h"
#include "kinet/input.h"
#include "kinet/options_panel.h"
#include "kinet/scene.h"
#include "kinet/screen.h"
#include "kinet/system_info.h"
#include "kinet/ui_document.h"

namespace Kinet {
namespace {

using namespace UIElements;

class WidgetsTest : public HostFixture {
protected:
    // Runs after the host has been reset and before it boots. The fixed 1080 by 1920 screen is
    // what the literal tap positions and the vertical flip in Tap count on.
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 160.0f);
        Input::Reset();
    }
    // The base call comes first because it resets the host, which forgets every registered
    // callback, and then boots it. Anything installed earlier would be lost.
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
        DebugGui::Install();
        GUI::matrix = {};
    }
    // The document goes before the GUI and the host that the tests ran it on. The profile and
    // quality resets at the end keep a test that changes the platform, product data or level from
    // affecting the next one.
    void TearDown() override {
        Options::OptionsPanel::ResetForTests();
        doc_.reset();
        DebugGui::Uninstall();
        HostFixture::TearDown();
        Input::Reset();
        Application::ResetProfile();
        QualitySettings::ResetForTests();
    }
    // Runs one frame. The sources run as an Input callback, ahead of the InputCommit step that
    // publishes the frame's touches, so the same frame sees them. The callback is removed
    // afterwards, or the touch or text would repeat in later frames.
    void Frame(const std::function<void()>& sources = {}) {
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
    // Takes a point measured from the top of the screen and flips it, since touches count y from
    // the bottom: 210 becomes 1920 - 210 = 1710. Down and up go in separate frames so that each is
    // published by itself, and a third frame lets the result settle.
    void Tap(glm::vec2 top) {
        glm::vec2 p{top.x, static_cast<float>(Screen::height()) - top.y};
        Frame([p] { Input::TouchDown(0, p); });
        Frame([] { Input::TouchUp(0); });
        Frame();
    }
    // Needs a layout, so run a frame after adding or changing the element.
    static glm::vec2 Centre(const VisualElement* e) {
        GuiRect r = e->layout();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    // Created on first use, so tests that need no document of their own never make one.
    UIDocument& Doc() {
        if (!doc_) doc_ = std::make_unique<UIDocument>();
        return *doc_;
    }
    std::unique_ptr<UIDocument> doc_;
};

TEST_F(WidgetsTest, EnumFieldOpensPicksAndClosesOnATapBeside) {
    auto* field = Doc().rootVisualElement()->Add<EnumField>("", "Level");
    field->choices = {"Verbose", "Warning", "Error"};
    field->value = "Verbose";
    field->style.width = Length::Px(400);
    field->style.height = Length::Px(60);
    std::vector<std::string> changes;
    field->valueChanged = [&](const std::string& v) { changes.push_back(v); };
    Frame();
    Tap(Centre(field));
    ASSERT_TRUE(field->menuOpen());
    // The third choice lies two rows under the first, below the field.
    const GuiRect menu = field->MenuRect();
    EXPECT_FLOAT_EQ(menu.y, 60.0f);
    // Rows are as high as the field, 60. From the menu's top at 60, two rows and a half give y =
    // 210, the middle of the third row, which spans 180 to 240.
    Tap({200, menu.y + 2 * 60 + 30});
    EXPECT_FALSE(field->menuOpen());
    EXPECT_EQ(field->value, "Error");
    EXPECT_EQ(changes, std::vector<std::string>{"Error"});
    // A tap beside an open list only closes it.
    Tap(Centre(field));
    ASSERT_TRUE(field->menuOpen());
    // Right of the 400 wide field and far below the list, so it hits neither.
    Tap({900, 1500});
    EXPECT_FALSE(field->menuOpen());
    EXPECT_EQ(changes.size(), 1u);
    // A value that is not among the choices is refused and the current one stays.
    EXPECT_FALSE(field->SetValue("Nope"));
    EXPECT_EQ(field->value, "Error");
}

TEST_F(WidgetsTest, TextFieldTakesTypedTextUntilReturn) {
    auto* field = Doc().rootVisualElement()->Add<TextField>("搜索", "Search");
    field->style.width = Length::Px(600);
    field->style.height = Length::Px(60);
    // The limit counts UTF-8 bytes, not characters. "日ab" takes 3 + 2 = 5 bytes, so another 日
    // would make 8 and is dropped, while "cd" brings it to exactly 7.
    field->maxLength = 7;
    std::vector<std::string> submitted;
    field->submitted = [&](const std::string& v) { submitted.push_back(v); };
    Frame();
    Frame([] { Input::Text("error"); });  // not focused: ignored
    EXPECT_EQ(field->value, "");
    Tap(Centre(field));
    ASSERT_TRUE(field->focused());
    Frame([] { Input::Text("日志x"); });
    EXPECT_EQ(field->value, "日志x");
    // Backspace takes whole characters; the length limit drops a character that does not fit.
    struct Case {
        std::string typed;
        std::string want;
    } cases[] = {{"\b", "日志"}, {"\b", "日"}, {"ab", "日ab"}, {"日", "日ab"}, {"cd", "日abcd"}, {"e", "日abcd"}};
    // The cases build on each other: each one types into the value the previous one left.
    for (const auto& c : cases) {
        Frame([t = c.typed] { Input::Text(t); });
        EXPECT_EQ(field->value, c.want) << "after typing " << c.typed;
    }
    EXPECT_TRUE(submitted.empty());
    // Return ends the edit: it drops the focus and submits the value once, without the newline in
    // it.
    Frame([] { Input::Text("\n"); });
    EXPECT_FALSE(field->focused());
    EXPECT_EQ(submitted, std::vector<std::string>{"日abcd"});
}

TEST_F(WidgetsTest, ScrollViewKnowsItsContentForItsScroller) {
    auto* view = Doc().rootVisualElement()->Add<ScrollView>("View");
    view->style.height = Length::Px(300);
    for (int i = 0; i < 10; ++i) view->contentContainer()->Add<Label>("line")->style.height = Length::Px(100);
    // Set before any layout exists, so the clamp has to happen during the frame. Ten lines of 100
    // make 1000, and less the 300 high view that leaves 700.
    view->scrollOffset.y = 5000;
    Frame();
    EXPECT_FLOAT_EQ(view->contentSize().y, 1000.0f);
    EXPECT_FLOAT_EQ(view->scrollOffset.y, 700.0f);  // clamped to the content's end
}

// Two flexible spaces in a row: the slack beside the fixed buttons is shared between them.
class FlexRow final : public GuiBehaviour {
public:
    // Overwritten on every OnGUI call, so the test reads the rects of the latest draw.
    GuiRect left, middle, right;
    void OnGUI() override {
        GUI::Window(3, {0, 0, 1000, 300}, [this](int) {
            GUILayout::BeginHorizontal();
            GUILayout::Button("A", {}, {GUILayout::Width(100), GUILayout::Height(40)});
            // Must directly follow its button, because Last reads whichever item was drawn most
            // recently.
            left = Last();
            GUILayout::FlexibleSpace();
            GUILayout::Button("B", {}, {GUILayout::Width(100), GUILayout::Height(40)});
            middle = Last();
            GUILayout::FlexibleSpace();
            GUILayout::Button("C", {}, {GUILayout::Width(100), GUILayout::Height(40)});
            right = Last();
            GUILayout::EndHorizontal();
        }, "flex");
    }
    static GuiRect Last();
};

}  // namespace
}  // namespace Kinet

// The last item's rect, read through ImGui (the facade has no call for it).
#include <imgui.h>
Kinet::GuiRect Kinet::FlexRow::Last() {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

namespace Kinet {
namespace {

TEST_F(WidgetsTest, FlexibleSpacesShareTheSlack) {
    auto* row = GameObject::Create("Row")->AddComponent<FlexRow>();
    for (int i = 0; i < 3; ++i) Frame();
    const float gapLeft = row->middle.x - (row->left.x + row->left.width);
    const float gapRight = row->right.x - (row->middle.x + row->middle.width);
    EXPECT_NEAR(gapLeft, gapRight, 1.0f);
    // Three buttons of 100 in a 1000 wide window leave about 700, or 350 a side. The bound of 250
    // leaves room for padding and spacing.
    EXPECT_GT(gapLeft, 250.0f);
    // The last button ends at the window's content edge.
    const float contentRight = 1000.0f - ImGui::GetStyle().WindowPadding.x;
    EXPECT_NEAR(row->right.x + row->right.width, contentRight, 2.0f);
}

TEST_F(WidgetsTest, BoldTextHasItsOwnFace) {
    Frame();
    EXPECT_GE(ImGui::GetIO().Fonts->Fonts.Size, 2);
}

// ---- options package

Options::Row Text(std::string id, std::string category, int sort) {
    Options::Row r;
    // Copied rather than moved, since the label and the text callback below still need the id.
    r.id = id;
    r.category = std::move(category);
    r.label = id;
    r.sort = sort;
    r.text = [id] { return "value of " + id; };
    return r;
}

TEST_F(WidgetsTest, OptionsRowsByCategoryInSortOrder) {
    auto& c = Options::OptionsContainer::Current();
    c.Add(Text("b", "AbTest", 12));
    // Equal sort values fall back to the order of adding, so x stays ahead of y.
    c.Add(Text("x", "游戏", INT_MAX));
    c.Add(Text("a", "AbTest", 0));
    c.Add(Text("y", "游戏", INT_MAX));
    c.Add(Text("c", "AbTest", 11));
    // The new sort value counts too: with the old 12, b would come after c at 11.
    c.Add(Text("b", "AbTest", 1));  // replaces b, keeps its place among the added
    EXPECT_EQ(c.Categories(), (std::vector<std::string>{"AbTest", "游戏"}));
    std::vector<std::string> ids;
    for (const auto* r : c.RowsOf("AbTest")) ids.push_back(r->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
    ids.clear();
    for (const auto* r : c.RowsOf("游戏")) ids.push_back(r->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "y"}));
}

TEST_F(WidgetsTest, OptionsPanelRegistersAfterTheFirstSceneAndRunsRows) {
    auto& c = Options::OptionsContainer::Current();
    double coins = 0;
    Options::Row add;
    add.id = "AddCoin";
    add.category = "游戏";
    add.label = "增加金币";
    add.kind = Options::RowKind::Number;
    add.step = 1000;
    // The getter is constant, so the row acts as an amount to add rather than a stored value, and
    // it shows 1000 again after each commit.
    add.getNumber = [] { return 1000.0; };
    add.setNumber = [&coins](double v) { coins += v; };
    c.Add(add);
    // The copy keeps the category, kind, step and getter; the id, range and setter are replaced.
    Options::Row level = add;
    level.id = "Level";
    level.range = std::pair{1.0, 100000.0};
    double levelSet = 0;
    level.setNumber = [&levelSet](double v) { levelSet = v; };
    c.Add(level);
    int pressed = 0;
    Options::Row button;
    button.id = "Pass";
    button.category = "关卡";
    button.label = "通关当前关卡";
    button.kind = Options::RowKind::Button;
    button.action = [&pressed] {
        ++pressed;
        Options::OptionsPanel::Hide();  // a row closing the panel from its own handler
    };
    c.Add(button);

    std::vector<std::string> changed;
    auto token = c.PropertyChanged.Subscribe([&changed](const std::string& id) { changed.push_back(id); });
    Options::OptionsPanel::RegisterAfterFirstSceneLoad();
    if (SceneManager::SceneCount() == 0) {
        Options::OptionsPanel::Show();
        EXPECT_FALSE(Options::OptionsPanel::IsShown()) << "no scene has loaded yet";
        SceneManager::RegisterScene("Level", [](Scene) {});
        // The load is carried out in the scenes step of a frame, so the panel is not registered
        // until the next frame has run.
        SceneManager::LoadScene("Level");
        Frame();
    }
    ASSERT_TRUE(Options::OptionsPanel::IsRegistered());
    Options::OptionsPanel::Show();
    ASSERT_TRUE(Options::OptionsPanel::IsShown());
    Frame();
    UIDocument* doc = Options::OptionsPanel::Document();
    auto* plus = doc->rootVisualElement()->Q<Button>("AddCoin+");
    ASSERT_NE(plus, nullptr);
    Tap(Centre(plus));
    EXPECT_EQ(coins, 2000.0);  // 1000 stepped to 2000 adds 2000; the row shows 1000 again
    EXPECT_EQ(changed, std::vector<std::string>{"AddCoin"});
    Frame();
    // Fetched again after each frame, along with its widgets, so no pointer from before a possible
    // rebuild is used.
    doc = Options::OptionsPanel::Document();
    EXPECT_EQ(doc->rootVisualElement()->Q<TextField>("AddCoin")->value, "1000");
    // Typing commits nothing until the edit ends: 5000 adds 5000 once, not 5, 50, 500 and 5000.
    auto* field = doc->rootVisualElement()->Q<TextField>("AddCoin");
    field->Focus();
    // Without this the digits would be added to the shown 1000.
    field->value.clear();
    for (const char* digit : {"5", "0", "0", "0"}) field->Type(digit, false, false);
    EXPECT_EQ(coins, 2000.0);
    // The last argument ends the edit and commits once: 2000 + 5000 = 7000.
    field->Type("", false, true);
    EXPECT_EQ(coins, 7000.0);
    Frame();
    doc = Options::OptionsPanel::Document();
    changed.clear();
    EXPECT_EQ(doc->rootVisualElement()->Q<Button>("Level+"), nullptr) << "a ranged row is typed, not stepped";
    // Accepted although out of range: 500000 reaches the setter as the upper bound, 100000.
    EXPECT_TRUE(c.SetNumber("Level", 500000));
    EXPECT_EQ(levelSet, 100000.0);
    Frame();
    doc = Options::OptionsPanel::Document();
    auto* pass = doc->rootVisualElement()->Q<Button>("Pass");
    ASSERT_NE(pass, nullptr);
    // Categories in order: 游戏 then 关卡.
    EXPECT_LT(doc->rootVisualElement()->Q("Category:游戏")->layout().y, doc->rootVisualElement()->Q("Category:关卡")->layout().y);
    Tap(Centre(pass));
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(Options::OptionsPanel::IsShown());
    Frame();
    // The handler refers to the local list of changes, so it must go before that list does.
    c.PropertyChanged.Unsubscribe(token);
}

// ---- environment facts

TEST_F(WidgetsTest, QualityLevelsClampAtBothEnds) {
    const int last = static_cast<int>(QualitySettings::names().size()) - 1;
    EXPECT_EQ(QualitySettings::GetQualityLevel(), last);
    QualitySettings::IncreaseLevel();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), last);
    QualitySettings::SetQualityLevel(-5);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    QualitySettings::DecreaseLevel();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    QualitySettings::IncreaseLevel();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 1);
}

TEST_F(WidgetsTest, DeviceAndMemoryFacts) {
    const std::string id = SystemInfo::deviceUniqueIdentifier();
    EXPECT_EQ(id, SystemInfo::deviceUniqueIdentifier());
    // The id is either the text "n/a" or exactly 32 lower-case hex digits.
    const bool hex = id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_TRUE(id == "n/a" || hex) << id;
    EXPECT_GT(SystemInfo::processorCount(), 0);
    EXPECT_GT(SystemInfo::systemMemorySize(), 0);
    EXPECT_FALSE(SystemInfo::deviceName().empty());
    EXPECT_STREQ(ToString(SystemInfo::deviceType()), "Desktop");
    // The device type follows the platform that is set, not the machine running the test.
    Application::SetPlatform(RuntimePlatform::Android);
    EXPECT_STREQ(ToString(SystemInfo::deviceType()), "Handheld");
    EXPECT_GE(Profiler::GetTotalUnusedReservedMemoryLong(), 0);
    EXPECT_GE(Profiler::GetTotalReservedMemoryLong(), Profiler::GetTotalAllocatedMemoryLong());
    EXPECT_EQ(Profiler::GetMonoHeapSizeLong(), 0);
    GC::Collect();
    Application::LoadProfileText(R"({"productName": "方块", "companyName": "Co", "isDebugBuild": true})");
    EXPECT_EQ(ProjectInfo::productName(), "方块");
    EXPECT_EQ(ProjectInfo::companyName(), "Co");
    EXPECT_TRUE(ProjectInfo::isDebugBuild());
}

}  // namespace
}  // namespace Kinet
