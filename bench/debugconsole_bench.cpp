// bench-libs: zorrin_debugconsole zorrin_debugoptions
// The log console's refresh over a store of 10,000 lines, blank, literal and expression search,
// each within 0.15 x 16.7 ms; and one shown frame after 1,000 lines pushed from 4 threads,
// within 1.2 x one refresh (the pushes are counted, the frame refreshes once); and ".*x" over
// one line of 100,000 characters within 50 ms. The legacy console's log page: one GUI pass over
// 10,000 lines within 0.05 x 16.7 ms, 0.2 x 16.7 ms with a refilter; the options page's pass
// with the game's rows within 0.05 x 16.7 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debugconsole/console_panel.h"
#include "debugconsole/legacy_panels.h"
#include "game/debugoptions/game_debug_options.h"
#include "kinet/options_panel.h"
#include "kinet/scene.h"
#include "debugconsole/logcache/log_cache.h"
#include "kinet/application.h"
#include "kinet/debug_gui.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/ui_document.h"

namespace {
using namespace Kinet;
using namespace Kinet::UIElements;
using JXB::Box::ConsolePanel;
using JXB::Box::Log;
using JXB::Box::LogCache;

// A full console panel over a full log store. The store and the host are process-wide, so both
// ends reset them, and each run of a benchmark function starts from the same state.
struct Setup {
    Setup() {
        Host::ResetForTests();
        Application::SetScreen(1080, 1920, 400);
        Host::Boot();
        Input::Install();
        DebugGui::Install();
        LogCache::ResetForTests();
        // The same number as the lines pushed below, so the store starts out exactly full.
        LogCache::SetMaxCacheSize(10000);
        panel = std::make_shared<ConsolePanel>();
        panel->OnInitialized();
        // Every third line is an error, 3,334 of the 10,000. The messages end in the digits 0 to 9
        // in turn, so each digit occurs in 1,000 lines.
        for (int i = 0; i < 10000; ++i)
            LogCache::PushLog(i % 3 == 0 ? Log::Error : Log::Info, "Net", "connect error " + std::to_string(i % 10),
                              std::string());
        doc = std::make_unique<UIDocument>();
        area = doc->rootVisualElement()->Add<VisualElement>("SubContainer");
        area->style.height = Length::Px(1000);
        panel->OnEnable();
        panel->OnCreateView(*area);
    }
    // The panel goes before the document because its views hang in the document's tree; the GUI
    // and the host they run on go last.
    ~Setup() {
        panel->OnDestroy();
        panel.reset();
        doc.reset();
        DebugGui::Uninstall();
        LogCache::ResetForTests();
        Host::ResetForTests();
    }
    // Looks the fields up by name under the content root, so OnCreateView must have run.
    void Search(const std::string& text, bool regex) {
        panel->ContentRoot()->Q<TextField>("SearchBar")->value = text;
        panel->ContentRoot()->Q<Toggle>("RegexToggle")->value = regex;
    }
    std::shared_ptr<ConsolePanel> panel;
    std::unique_ptr<UIDocument> doc;
    // Owned by the document's tree; not to be used once doc is reset.
    VisualElement* area = nullptr;
};

// Argument 0 leaves the search empty, 1 searches literally and 2 by expression. "error 5" and
// "err.*5" fit the same 1,000 messages, so the two differ in matching cost and not in the number
// of hits.
void BM_Refresh10000(benchmark::State& state) {
    Setup s;
    const int mode = static_cast<int>(state.range(0));
    if (mode == 1) s.Search("error 5", false);
    if (mode == 2) s.Search("err.*5", true);
    for (auto _ : state) s.panel->RefreshLogList();
    state.counters["rows"] = static_cast<double>(s.panel->Entries().size());
    // About 2.5 ms. The budget is only printed beside the result; exceeding it does not fail the
    // run.
    state.counters["budget_ms"] = 0.15 * 16.7;
    state.SetLabel(mode == 0 ? "blank" : mode == 1 ? "literal" : "regex err.*5");
}
BENCHMARK(BM_Refresh10000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FrameAfter1000ThreadedLines(benchmark::State& state) {
    Setup s;
    // Works off what the setup left pending, so the first timed frame has only the new lines to
    // deal with.
    Host::RunFrames(1);
    for (auto _ : state) {
        // Starting the threads and pushing 4 x 250 lines stays out of the timing, which covers the
        // frame alone.
        state.PauseTiming();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 250; ++i) LogCache::PushLog(Log::Info, "T", "line", std::string());
            });
        // All lines must be in before the frame starts; otherwise late ones could cause a refresh
        // in the next frame and upset the count.
        for (auto& t : threads) t.join();
        const int before = s.panel->Refreshes();
        state.ResumeTiming();
        Host::RunFrames(1);
        state.PauseTiming();
        // Guards the meaning of the number: no refresh would time an idle frame, and more than one
        // would mean that the pushes were not gathered into a single refresh.
        if (s.panel->Refreshes() != before + 1) state.SkipWithError("the frame did not refresh exactly once");
        state.ResumeTiming();
    }
    state.counters["budget_ms"] = 1.2;  // times one blank refresh
}
BENCHMARK(BM_FrameAfter1000ThreadedLines)->Unit(benchmark::kMillisecond);

void BM_GreedyExpressionOnALongLine(benchmark::State& state) {
    LogCache::ResetForTests();
    LogCache::SetIsEnable(true);
    // The only x is the very last character, so the greedy part has to run over all 100,000
    // letters before the match can end.
    LogCache::PushLog(Log::Info, "L", std::string(100000, 'a') + "x", std::string());
    std::vector<JXB::Box::LogEntry> out;
    for (auto _ : state) LogCache::GetLogEntries(out, JXB::Box::kAllLogLevelsMask, true, ".*x", true, true);
    state.counters["rows"] = static_cast<double>(out.size());
    state.counters["budget_ms"] = 50;
    LogCache::ResetForTests();
}
BENCHMARK(BM_GreedyExpressionOnALongLine)->Unit(benchmark::kMillisecond);

// The same store as in Setup, but shown by the legacy console in its own window. No ConsolePanel
// is made here, so the log cache is switched on explicitly.
struct LegacySetup {
    LegacySetup() {
        Host::ResetForTests();
        Application::SetScreen(1080, 1920, 400);
        Application::SetIdentifier("com.zorrin.game.test");
        Host::Boot();
        Input::Install();
        DebugGui::Install();
        LogCache::ResetForTests();
        LogCache::SetMaxCacheSize(10000);
        LogCache::SetIsEnable(true);
        for (int i = 0; i < 10000; ++i)
            LogCache::PushLog(i % 3 == 0 ? Log::Error : Log::Info, "Net", "connect error " + std::to_string(i % 10),
                              std::string());
        JXB::Box::ObsoleteDebugBox::OpenPanel<JXB::Box::ConsolePanelLegacy>();
        auto* w = JXB::Box::ObsoleteDebugBox::Get()->FindSingleWindowByPanel(typeid(JXB::Box::ConsolePanelLegacy));
        // The window was looked up by this exact panel type, which is what makes the static_cast
        // valid. The pointer is borrowed from the window and ends with the box's reset.
        panel = static_cast<JXB::Box::ConsolePanelLegacy*>(&w->Panel());
        // Gives the new window its first passes untimed, so that the "no change" case measures a
        // settled page.
        Host::RunFrames(3);
    }
    ~LegacySetup() {
        JXB::Box::ObsoleteDebugBox::ResetForTests();
        DebugGui::Uninstall();
        LogCache::ResetForTests();
        Host::ResetForTests();
    }
    JXB::Box::ConsolePanelLegacy* panel = nullptr;
};

void BM_LegacyLogPass10000(benchmark::State& state) {
    LegacySetup s;
    const bool refilter = state.range(0) != 0;
    for (auto _ : state) {
        // A line arriving since the last pass makes the pass refilter.
        if (refilter) LogCache::PushLog(Log::Info, "Net", "connect error 1", std::string());
        DebugGui::RunPass();
    }
    state.counters["rows"] = static_cast<double>(s.panel->Entries().size());
    // 3.34 ms with a refilter and 0.835 ms without. The push of the new line is part of the timed
    // loop in the first case.
    state.counters["budget_ms"] = (refilter ? 0.2 : 0.05) * 16.7;
    state.SetLabel(refilter ? "refilter" : "no change");
}
BENCHMARK(BM_LegacyLogPass10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OptionsPanelPass(benchmark::State& state) {
    Host::ResetForTests();
    Application::SetScreen(1080, 1920, 400);
    Host::Boot();
    Input::Install();
    DebugGui::Install();
    Options::OptionsPanel::ResetForTests();
    // The rows go into the process-wide container, so they are added after the reset and before
    // the panel is shown.
    Zorrin::DebugOptions::AddRows(Options::OptionsContainer::Current(), nullptr);
    // An empty scene is enough: it gives the panel's registration a loaded scene to follow.
    SceneManager::RegisterScene("Bench", [](Scene) {});
    SceneManager::LoadScene("Bench");
    Host::RunFrames(2);
    Options::OptionsPanel::RegisterAfterFirstSceneLoad();
    Options::OptionsPanel::Show();
    Host::RunFrames(2);
    for (auto _ : state) DebugGui::RunPass();
    // Read before the reset below. A 0 here would mean that the passes were timed without the page
    // on screen.
    state.counters["shown"] = Options::OptionsPanel::IsShown() ? 1 : 0;
    state.counters["budget_ms"] = 0.05 * 16.7;
    Options::OptionsPanel::ResetForTests();
    DebugGui::Uninstall();
    Host::ResetForTests();
}
BENCHMARK(BM_OptionsPanelPass)->Unit(benchmark::kMillisecond);

}  // namespace

// No common setup is needed: every benchmark resets and boots what it uses, so any one can be run
// alone through a filter.
BENCHMARK_MAIN();
