// bench-libs: zorrin_platform_debuggui
// The debug GUI's CPU part of one frame (a whole GUI pass: panels, OnGUI, the ImGui frame) with
// the console open on a log of 10,000 rows, 20 in view, within 0.1 x 16.7 ms: once as the
// retained tree's list and once as the immediate-mode console's scroll view.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/debug_gui.h"
#include "kinet/host.h"
#include "kinet/imgui_facade.h"
#include "kinet/input.h"
#include "kinet/ui_document.h"

namespace {
using namespace Kinet;

std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    lines.reserve(10000);
    for (int i = 0; i < 10000; ++i) lines.push_back("[" + std::to_string(i) + "] 日志 log line " + std::to_string(i * 7));
    return lines;
}

void Boot() {
    Host::ResetForTests();
    Application::SetScreen(1080, 1920, 400);
    Host::Boot();
    Input::Install();
    DebugGui::Install();
}

void BM_RetainedConsoleList10000(benchmark::State& state) {
    Boot();
    const auto lines = LogLines();
    {
        UIElements::UIDocument doc;
        auto* list = doc.rootVisualElement()->Add<UIElements::ListView>("log");
        // 20 rows of 48 pixels, so the view is 960 pixels high over a content of 480,000.
        list->style.height = UIElements::Length::Px(20 * 48);
        list->fixedItemHeight = 48;
        list->itemCount = static_cast<int>(lines.size());
        list->makeItem = [] { return std::make_unique<UIElements::Label>(); };
        list->bindItem = [&lines](UIElements::VisualElement& e, int i) {
            // The cast relies on makeItem producing nothing but labels.
            static_cast<UIElements::Label&>(e).text = lines[static_cast<std::size_t>(i)];
        };
        // Creates the first rows untimed.
        DebugGui::RunPass();
        float offset = 0;
        for (auto _ : state) {
            // A step of 37 is less than a row, so rows are mostly cut at the edges and about three
            // passes in four bring in a new one. Wrapping after 400,000 stays well short of the
            // end at 479,040.
            offset = offset > 400000 ? 0 : offset + 37;
            list->scrollOffset = offset;
            DebugGui::RunPass();
        }
        // A count near 20 instead of 10,000 shows that the list keeps only the rows in view.
        state.counters["bound_rows"] = list->childCount();
    }
    state.counters["budget_ms"] = 0.1 * 16.7;
    DebugGui::Uninstall();
    Host::ResetForTests();
}
BENCHMARK(BM_RetainedConsoleList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

class ImmediateConsole final : public GuiBehaviour {
public:
    // Borrowed, and read by OnGUI without a null check, so it must be set before the first pass.
    const std::vector<std::string>* lines = nullptr;
    glm::vec2 scroll{0.0f};
    void OnGUI() override {
        GUI::Window(1, {0, 0, 1080, 1100}, [this](int) {
            scroll = GUILayout::BeginScrollView(scroll, {GUILayout::Height(20 * 48)});
            // Only the rows in the visible rect are laid out; spaces stand for the rest.
            GuiRect view = GUIUtility::VisibleRect();
            const int first = std::max(0, static_cast<int>(view.y / 48));
            // One row more than fits, for a view that starts mid-row: at y = 1000, first is 20 and
            // last is 41, so rows 20 to 40 are drawn. Near the end the row count caps it.
            const int last = std::min(static_cast<int>(lines->size()), first + 21);
            GUILayout::Space(static_cast<float>(first) * 48);
            for (int i = first; i < last; ++i) GUILayout::Label((*lines)[static_cast<std::size_t>(i)], {}, {GUILayout::Height(48)});
            // With the space above, this keeps the content at 10,000 x 48 pixels wherever the view
            // is, so the scroll range does not change.
            GUILayout::Space(static_cast<float>(static_cast<int>(lines->size()) - last) * 48);
            GUILayout::EndScrollView();
        }, "控制台");
    }
};

void BM_ImmediateConsoleList10000(benchmark::State& state) {
    Boot();
    const auto lines = LogLines();
    auto* console = GameObject::Create("Console")->AddComponent<ImmediateConsole>();
    console->lines = &lines;
    DebugGui::RunPass();
    float offset = 0;
    for (auto _ : state) {
        offset = offset > 400000 ? 0 : offset + 37;
        // Sets the position directly; the next OnGUI passes it to BeginScrollView and stores what
        // comes back.
        console->scroll.y = offset;
        DebugGui::RunPass();
    }
    state.counters["budget_ms"] = 0.1 * 16.7;
    DebugGui::Uninstall();
    Host::ResetForTests();
}
BENCHMARK(BM_ImmediateConsoleList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
