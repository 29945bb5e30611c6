#pragma once
// The legacy console's own tabs: the log page ("系统日志") over the captured-log store with an
// immediate-mode list view that lays out only its visible rows, and the environment page
// ("开发环境") with the same five sub-pages as the newer console's.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debugconsole/legacy_box.h"
#include "debugconsole/logcache/log_cache.h"

namespace JXB::List {

struct ListViewState {
    static constexpr float RowHeight = 16;
    int row = -1;
    int column = 0;
    glm::vec2 scrollPos{0, 0};
    int totalRows = 0;
    float rowHeight = RowHeight;
    int id = 0;
    int draggedTo = -1;
    bool drawDropHere = false;
    Kinet::GuiRect dropHereRect{};
    ListViewState() = default;
    explicit ListViewState(int total) : totalRows(total) {}
    ListViewState(int total, float height) : totalRows(total), rowHeight(height) {}
};

struct ListViewElement {
    int Row = 0;
    int Column = 0;
    Kinet::GuiRect Position{};
};

// The visible rows of a list: first..last (last < first when none).
struct VisibleRows {
    int first = 0;
    int last = -1;
    Kinet::GuiRect area{};
};

class ListViewShared {
public:
    static constexpr bool Osx = false;
    // The rows of a list of `totalRows` whose reserved rectangle is `reserved`, seen through
    // `clip` (the clip area's visible rectangle) scrolled to `scrollY`. Never negative.
    static VisibleRows Visible(Kinet::GuiRect reserved, Kinet::GuiRect clip, float scrollY, int totalRows, float rowHeight);
    // The scroll y that brings `row` into view; within 0 .. the list's height less the view's.
    static float ScrollTo(int row, const VisibleRows& visible, float scrollY, int totalRows, float rowHeight);
    // Handles a key for a list with `columns` columns; true when the key was used.
    static bool HandleKey(ListViewState& state, Kinet::KeyCode key, const VisibleRows& visible, int columns);
};

class GUIClipHelper {
public:
    // The visible rectangle of the current clip area.
    static Kinet::GuiRect VisibleRect() { return Kinet::GUIUtility::VisibleRect(); }
};

class ListViewGUI {
public:
    // Lays the list out and calls `cell` for each visible cell, rows first; the list's groups are
    // closed when it returns, even when it drew nothing.
    static void ListView(ListViewState& state, const Kinet::GUIStyle& style, const std::vector<Kinet::GUILayoutOption>& options,
                         const std::function<void(const ListViewElement&)>& cell);
    static void ListView(ListViewState& state, const std::vector<float>& columnWidths, const Kinet::GUIStyle& style,
                         const std::vector<Kinet::GUILayoutOption>& options,
                         const std::function<void(const ListViewElement&)>& cell);
};

}  // namespace JXB::List

namespace JXB::Box {

class ConsolePanelLegacy final : public IDebugPanel {
public:
    static constexpr const char* Checked = "☑";
    static constexpr const char* UnChecked = "☐";
    ConsolePanelLegacy();
    ~ConsolePanelLegacy() override;
    std::string Title() const override { return "系统日志"; }
    int Priority() const override { return 20; }
    int Height() const override { return 560; }
    bool InterceptTouchEvent() const override { return true; }
    void OnInitialized() override;
    void OnEnable() override {}
    void OnDraw() override;
    void OnDisable() override {}
    void OnDestroy() override;

    static std::int32_t& LevelMask();
    static std::string RowText(const LogEntry& entry);
    // The text the detail shows and copies: message, two line breaks, stack.
    static std::string DetailText(const LogEntry& entry);

    std::string SearchFilter;
    bool Regex = false;
    bool ScrollLock = false;
    const std::vector<LogEntry>& Entries() const { return entries_; }
    int SelectedRow() const { return selected_; }
    void Select(int row);
    const std::string& RegexErrorText() const { return regexError_; }
    // Refilters now when anything changed (the draw's step, for benchmarks and tests).
    bool RefreshIfChanged(bool changedThisPass);

private:
    std::vector<LogEntry> entries_;
    std::shared_ptr<std::atomic<int>> changes_ = std::make_shared<std::atomic<int>>(1);
    Kinet::Event<>::Token token_ = 0;
    bool subscribed_ = false;
    int selected_ = -1;
    glm::vec2 detailScroll_{0, 0};
    List::ListViewState list_{0, 20};
    std::string regexError_;
};

class LegacyEnvironmentPanel final : public IDebugPanel {
public:
    std::string Title() const override { return "开发环境"; }
    int Priority() const override { return 10; }
    int Height() const override { return 320; }
    bool InterceptTouchEvent() const override { return intercept_; }
    void SetInterceptTouchEvent(bool on) { intercept_ = on; }
    void OnInitialized() override;
    void OnEnable() override {}
    void OnDraw() override;
    void OnDisable() override {}
    void OnDestroy() override {}
    int selectedIndex() const { return selected_; }
    void Select(int index) { selected_ = index; }
    const std::vector<std::string>& Titles() const { return titles_; }
    // The lines a sub-page shows (its heading first); buttons are drawn after them.
    static std::vector<std::string> Lines(int page);

private:
    bool intercept_ = false;
    int selected_ = 0;
    std::vector<std::string> titles_;
    glm::vec2 deviceScroll_{0, 0};
};

// Registers the two legacy tabs.
void RegisterLegacyPanels();

}  // namespace JXB::Box
