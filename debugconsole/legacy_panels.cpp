/*
 * Draws the tabs of the legacy console on each GUI pass: a scrolling list, a log viewer built on
 * it, and a page of device and project facts. The list reserves the height of its full content but
 * calls the cell callback just for rows inside the clip, then turns clicks and keys into a new row
 * and scroll offset in the caller's ListViewState. The log viewer counts store changes through a
 * subscription and refilters its entries during a draw when that count or one of its controls has
 * moved. Its toolbar runs first, then the refilter, then the list and detail that index the
 * entries. Registration at the end makes both panels known to the console.
 */
#include "debugconsole/legacy_panels.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "debugconsole/display_text.h"
#include "debugconsole/environment_panel.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/environment.h"
#include "kinet/project_info.h"
#include "kinet/screen.h"
#include "kinet/system_info.h"
#include "kinet/trace.h"

namespace JXB::List {

using namespace Kinet;

// Finds which rows meet the view. With 20-high rows, a 100-high view and a scroll of 50 from a
// list at the top, first is 2 and last is 7, since rows 2 and 7 are each half cut.
VisibleRows ListViewShared::Visible(GuiRect reserved, GuiRect clip, float scrollY, int totalRows, float rowHeight) {
    VisibleRows v;
    // A negative clip origin takes the reserved area as the view, so every row counts as visible.
    if (clip.x < 0 || clip.y < 0) {
        v.area = reserved;
    } else {
        v.area = {0, reserved.y < 0 ? 0.0f : scrollY, clip.width, clip.height};
    }
    // A width or height of zero or less becomes 1, so the area stays positive for the row
    // arithmetic and for single-column cells.
    if (v.area.width <= 0) v.area.width = 1;
    if (v.area.height <= 0) v.area.height = 1;
    // Leaves before the divisions below, so a row height of zero never divides; the row range
    // keeps its defaults.
    if (totalRows <= 0 || rowHeight <= 0) return v;
    // A list that starts below the top of the view has no rows above it.
    const float into = std::max(0.0f, v.area.y - reserved.y);
    v.first = static_cast<int>(into / rowHeight);
    // The fmod term adds the hidden part of the first row. In the example above, ceil((100 + 10) /
    // 20) is 6 rows; without the 10 it would be 5 and the half-shown bottom row would be missed.
    v.last = v.first + static_cast<int>(std::ceil((v.area.height + std::fmod(into, rowHeight)) / rowHeight)) - 1;
    v.last = std::min(v.last, totalRows - 1);
    return v;
}

// Returns the offset that brings the row fully into view. Rows strictly between first and last
// leave the scroll alone; the first and last may be cut, so they are aligned to the top or bottom
// edge. Row 7 with 20-high rows and a 100-high view gives 160 - 100 = 60.
float ListViewShared::ScrollTo(int row, const VisibleRows& visible, float scrollY, int totalRows, float rowHeight) {
    float y = scrollY;
    if (row <= visible.first) y = static_cast<float>(row) * rowHeight;
    else if (row >= visible.last) y = static_cast<float>(row + 1) * rowHeight - visible.area.height;
    // A list shorter than its view has nothing to scroll.
    const float hi = std::max(0.0f, rowHeight * static_cast<float>(totalRows) - visible.area.height);
    // The upper bound is kept at zero or more because std::clamp is undefined when it falls below
    // the lower one.
    return std::clamp(y, 0.0f, hi);
}

// Moves the current cell and scrolls to it. True tells the caller to consume the event; an empty
// list or an unhandled key returns false and changes nothing.
bool ListViewShared::HandleKey(ListViewState& state, KeyCode key, const VisibleRows& visible, int columns) {
    if (state.totalRows <= 0) return false;
    const int last = state.totalRows - 1;
    // A page is the number of rows in view, partly shown ones included: rows 2 to 7 make 6. The
    // minimum of 1 keeps the page keys moving when the range is empty.
    const int page = std::max(1, visible.last - visible.first + 1);
    switch (key) {
        case KeyCode::UpArrow: state.row = std::max(0, state.row - 1); break;
        case KeyCode::DownArrow: state.row = std::min(last, state.row + 1); break;
        case KeyCode::LeftArrow: state.column = std::max(0, state.column - 1); break;
        case KeyCode::RightArrow: state.column = std::min(std::max(0, columns - 1), state.column + 1); break;
        case KeyCode::Home: state.row = 0; break;
        case KeyCode::End: state.row = last; break;
        case KeyCode::PageUp: state.row = std::clamp(state.row - page, 0, last); break;
        case KeyCode::PageDown: state.row = std::clamp(state.row + page, 0, last); break;
        default: return false;
    }
    state.scrollPos.y = ScrollTo(state.row, visible, state.scrollPos.y, state.totalRows, state.rowHeight);
    return true;
}

// Empty column widths mean one column as wide as the visible area.
void ListViewGUI::ListView(ListViewState& state, const GUIStyle& style, const std::vector<GUILayoutOption>& options,
                           const std::function<void(const ListViewElement&)>& cell) {
    ListView(state, {}, style, options, cell);
}

void ListViewGUI::ListView(ListViewState& state, const std::vector<float>& columnWidths, const GUIStyle&,
                           const std::vector<GUILayoutOption>& options,
                           const std::function<void(const ListViewElement&)>& cell) {
    GUILayout::BeginHorizontal();
    state.scrollPos = GUILayout::BeginScrollView(state.scrollPos, options);
    state.draggedTo = -1;
    // Claims the height of the whole list so the scroll view knows its true extent, though few
    // rows are drawn: 100 rows of 20 reserve 2003.
    const GuiRect reserved =
        GUILayout::GetRect(1, static_cast<float>(state.totalRows) * state.rowHeight + 3, {GUILayout::ExpandWidth(true)});
    // The mask clears the sign bit, so the id is never negative.
    state.id = static_cast<int>(std::hash<std::string>{}("ListView") & 0x7fffffff);
    const VisibleRows visible =
        ListViewShared::Visible(reserved, GUIClipHelper::VisibleRect(), state.scrollPos.y, state.totalRows, state.rowHeight);
    const int columns = columnWidths.empty() ? 1 : static_cast<int>(columnWidths.size());
    GUIEvent& e = GUIEvent::current();
    const glm::vec2 pointer = GUIUtility::PointerInClip();
    // Cell rectangles are in content coordinates, the same space as the pointer read above. Each
    // cell is drawn before its click is tested, so a newly clicked row reaches the caller through
    // the state after its cell was drawn.
    for (int r = visible.first; r <= visible.last; ++r) {
        float x = reserved.x;
        for (int c = 0; c < columns; ++c) {
            const float w = columnWidths.empty() ? visible.area.width : columnWidths[static_cast<std::size_t>(c)];
            ListViewElement el{r, c, {x, reserved.y + static_cast<float>(r) * state.rowHeight, w, state.rowHeight}};
            if (cell) cell(el);
            if (e.type == EventType::MouseDown && el.Position.Contains(pointer)) {
                state.row = r;
                state.column = c;
                state.scrollPos.y = ListViewShared::ScrollTo(r, visible, state.scrollPos.y, state.totalRows, state.rowHeight);
                e.Use();
            }
            x += w;
        }
    }
    if (e.type == EventType::KeyDown && ListViewShared::HandleKey(state, e.keyCode, visible, columns)) e.Use();
    GUILayout::EndScrollView();
    GUILayout::EndHorizontal();
}

}  // namespace JXB::List

namespace JXB::Box {

using namespace Kinet;

namespace {

// Escapes quotes and backslashes so a filter cannot end the quoted field of the trace line early:
// a"b becomes a\"b.
std::string Quoted(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

Kinet::Color ToColor(LevelColor c) { return Kinet::Color(c.r, c.g, c.b, c.a); }

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Verbose: return "Verbose";
        case LogLevel::Debug: return "Debug";
        case LogLevel::Info: return "Info";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
        case LogLevel::Assert: return "Assert";
    }
    return "";
}

}  // namespace

// ---- ConsolePanelLegacy

ConsolePanelLegacy::ConsolePanelLegacy() = default;
// Drops the subscription even if the owner never called OnDestroy; a second call finds subscribed_
// false and does no harm.
ConsolePanelLegacy::~ConsolePanelLegacy() { OnDestroy(); }

// One mask for the whole process, starting with all levels on, so the choice outlives a closed
// panel and is shared by its instances.
std::int32_t& ConsolePanelLegacy::LevelMask() {
    static std::int32_t mask = kAllLogLevelsMask;
    return mask;
}

// Builds the one-line form of an entry. It is cut at the first line break because list rows have a
// fixed height: a message "load\nfailed" shows as "load".
std::string ConsolePanelLegacy::RowText(const LogEntry& e) {
    std::string text = "[" + e.datetime + "]" + std::string(Mark(e.level)) + " " + e.tag + ":" + e.message;
    const auto nl = text.find_first_of("\r\n");
    if (nl != std::string::npos) text.resize(nl);
    // The immediate GUI reads no markup: the text shows as written.
    return ValidUtf8(text, 256);
}

// The full message and, after a blank line, the stack trace if there is one. OnDraw uses the same
// string for display and for the clipboard.
std::string ConsolePanelLegacy::DetailText(const LogEntry& e) {
    return ValidUtf8(e.message + "\n\n" + e.stacktrace.value_or(""), std::string::npos, 64 * 1024);
}

void ConsolePanelLegacy::OnInitialized() {
    LogCache::Initialized();
    // A repeated call first gives up the old token, which would otherwise be overwritten and leave
    // its handler subscribed for good.
    if (subscribed_) LogCache::DataChanged().Unsubscribe(token_);
    // The handler holds the counter, not the panel: the store may call it after OnDestroy.
    std::shared_ptr<std::atomic<int>> changes = changes_;
    // The handler just bumps an atomic, so a log call on another thread never touches the entries;
    // the refilter happens later, in OnDraw.
    token_ = LogCache::DataChanged().Subscribe([changes] { changes->fetch_add(1); });
    subscribed_ = true;
}

void ConsolePanelLegacy::OnDestroy() {
    entries_.clear();
    if (subscribed_) LogCache::DataChanged().Unsubscribe(token_);
    subscribed_ = false;
    selected_ = -1;
}

// Ignores rows outside the entries. The detail scroll returns to the top only for a different row,
// so selecting the same one again keeps the reading position.
void ConsolePanelLegacy::Select(int row) {
    if (row < 0 || row >= static_cast<int>(entries_.size())) return;
    if (row != selected_) detailScroll_ = {0, 0};
    selected_ = row;
    list_.row = row;
}

// Returns whether a refilter ran. Many changes between two passes cost one refilter, as any
// positive count is enough.
bool ConsolePanelLegacy::RefreshIfChanged(bool changedThisPass) {
    if (!changedThisPass && changes_->load() <= 0) return false;
    // Reset before the entries are read: a change arriving during the read raises the count again
    // and is picked up next pass. Resetting afterwards could lose it.
    changes_->store(0);
    regexError_.clear();
    try {
        LogCache::GetLogEntries(entries_, LevelMask(), Regex, SearchFilter, true, true);
    } catch (const std::regex_error& e) {
        // An expression being typed is often invalid: an empty list and the reason, no throw.
        entries_.clear();
        regexError_ = std::string("正则表达式无效：") + e.what();
    }
    // The selection is a row index, so a shorter result can leave it past the end: 7 is dropped
    // when 4 rows remain.
    if (selected_ >= static_cast<int>(entries_.size())) selected_ = -1;
    Trace::Line("console", fmt::format("panel=LogLegacy rows={} mask={} filter=\"{}\" regex={}", entries_.size(),
                                       LevelMask(), Quoted(SearchFilter), Regex ? 1 : 0));
    return true;
}

void ConsolePanelLegacy::OnDraw() {
    bool changed = false;
    // 1. Levels.
    GUILayout::BeginHorizontal({LayoutOptions::Height20()});
    for (LogLevel level : LogCache::AllLogLevels()) {
        // A level's enum value doubles as its bit in the mask.
        const std::int32_t bit = static_cast<std::int32_t>(level);
        const bool on = (LevelMask() & bit) != 0;
        GUIStyle style;
        style.fontSize = 12;
        style.textColor = ToColor(JXB::Box::Color(level));
        const std::string text = fmt::format("{}{}[{}]", on ? "✔" : "  ", LevelName(level), LogCache::LogsCount(level));
        const bool now = GUILayout::Toggle(on, text, style, {GUILayout::Width(74)});
        if (now != on) {
            // Sets or clears this one bit and leaves the others: mask 7 with bit 2 switched off
            // becomes 5.
            LevelMask() = now ? (LevelMask() | bit) : (LevelMask() & ~bit);
            changed = true;
        }
    }
    GUILayout::EndHorizontal();
    // 2. Menu.
    GUILayout::BeginHorizontal();
    if (GUILayout::Button("清除", {}, {GUILayout::Height(24)})) {
        entries_.clear();
        LogCache::Clear();
        selected_ = -1;
        // Forces the refilter below in this same pass, without waiting for the store to report the
        // change.
        changed = true;
    }
    GUILayout::Space(5);
    std::string filter = GUILayout::TextField(SearchFilter, {GUILayout::Width(160)});
    if (filter != SearchFilter) {
        SearchFilter = std::move(filter);
        changed = true;
    }
    GUILayout::Space(5);
    GUIStyle sw;
    sw.fontSize = 14;
    sw.textColor = Kinet::Color::white();
    const std::vector<GUILayoutOption> swOptions{GUILayout::Width(80), GUILayout::Height(24)};
    const bool regex = GUILayout::Toggle(Regex, std::string(Regex ? Checked : UnChecked) + "正则匹配", sw, swOptions);
    if (regex != Regex) {
        Regex = regex;
        changed = true;
    }
    ScrollLock = GUILayout::Toggle(ScrollLock, std::string(ScrollLock ? Checked : UnChecked) + "锁定滚动", sw, swOptions);
    const bool listening = LogCache::IsEnable();
    const bool listen = GUILayout::Toggle(listening, std::string(listening ? Checked : UnChecked) + "监听中", sw, swOptions);
    if (listen != listening) {
        LogCache::SetIsEnable(listen);
        // Stop runs in both directions, so switching on always starts from a stopped store.
        LogCache::Stop();
        if (listen) LogCache::Start();
    }
    GUILayout::FlexibleSpace();
    GUILayout::EndHorizontal();
    GUILayout::Space(5);
    // 3. Refilter.
    RefreshIfChanged(changed);
    if (!regexError_.empty()) {
        GUIStyle red;
        red.textColor = Kinet::Color::red();
        GUILayout::Label(regexError_, red);
    }
    // 4. List.
    list_.totalRows = static_cast<int>(entries_.size());
    list_.rowHeight = 20;
    // Written on every pass, so while the lock is on the list is held at its end and scrolling by
    // hand does not last.
    if (ScrollLock) list_.scrollPos.y = static_cast<float>(entries_.size()) * 20;
    const int before = list_.row;
    GUIStyle row;
    row.fontSize = 14;
    // The 280 taken off leaves room for the 180-high detail view below and the control rows above.
    List::ListViewGUI::ListView(list_, row, {GUILayout::Height(static_cast<float>(Height()) - 280)},
                                [&](const List::ListViewElement& el) {
                                    // The unchecked index holds because totalRows was just set
                                    // from entries_ and nothing in the list call alters them.
                                    const LogEntry& e = entries_[static_cast<std::size_t>(el.Row)];
                                    GUIStyle s = row;
                                    s.textColor = ToColor(JXB::Box::Color(e.level));
                                    if (el.Row == selected_) {
                                        // The background colour is global GUI state; without the
                                        // return to white after the button, everything drawn later
                                        // would be tinted.
                                        GUI::backgroundColor = Kinet::Color(0.3f, 0.3f, 0.3f, 1);
                                        GUI::Button(el.Position, RowText(e), s);
                                        GUI::backgroundColor = Kinet::Color::white();
                                    } else {
                                        GUI::Label(el.Position, RowText(e), s);
                                    }
                                });
    // A click or key in the list moves only list_.row; this passes the move on to the selection
    // and its detail.
    if (list_.row != before) Select(list_.row);
    // 5. Detail.
    GUILayout::BeginVertical();
    detailScroll_ = GUILayout::BeginScrollView(detailScroll_, {GUILayout::Height(180)});
    if (selected_ >= 0 && selected_ < static_cast<int>(entries_.size())) {
        const LogEntry& e = entries_[static_cast<std::size_t>(selected_)];
        GUIStyle detail;
        detail.fontSize = 14;
        detail.bold = true;
        detail.textColor = ToColor(JXB::Box::Color(e.level));
        // Drawn as text: a message's own markup can neither restyle nor break the detail.
        const std::string text = DetailText(e);
        if (GUILayout::Button(text, detail, {GUILayout::ExpandWidth(true)})) {
            Clipboard::SetText(text);
            // Logs the size in bytes, not characters, and leaves the copied text out of the trace.
            Trace::Line("console", fmt::format("copy bytes={}", text.size()));
        }
    }
    GUILayout::EndScrollView();
    GUILayout::EndVertical();
}

// ---- LegacyEnvironmentPanel

void LegacyEnvironmentPanel::OnInitialized() {
    selected_ = 0;
    // The order here is the page number that Lines and OnDraw switch on: system, screen, memory,
    // project, quality. A change of order must be made in all three.
    titles_ = {SystemDump().Title(), ScreenDump().Title(), MemoryDump().Title(), EnvironmentDump().Title(),
               QualityOperator().Title()};
}

// Reads the values afresh on each call, so a quality step or a collection shows on the next pass.
// The first line is the page's heading; an unknown page gives no lines.
std::vector<std::string> LegacyEnvironmentPanel::Lines(int page) {
    switch (page) {
        case 0:
            return {"System Information",
                    "操作系统：" + SystemInfo::operatingSystem(),
                    fmt::format("系统内存：{}MB", SystemInfo::systemMemorySize()),
                    "处理器：" + SystemInfo::processorType(),
                    fmt::format("处理器数量：{}", SystemInfo::processorCount()),
                    "显卡：" + SystemInfo::graphicsDeviceName(),
                    std::string("显卡类型：") + ToString(SystemInfo::graphicsDeviceType()),
                    fmt::format("显存：{}MB", SystemInfo::graphicsMemorySize()),
                    "设备模式：" + SystemInfo::deviceModel(),
                    "设备名称：" + SystemInfo::deviceName(),
                    std::string("设备类型：") + ToString(SystemInfo::deviceType())};
        case 1: {
            const float dpi = Screen::dpi();
            // Density is relative to 160 dpi, Android's baseline, so 320 dpi gives 2.
            return {"Screen Information", fmt::format("DPI：{}", dpi), fmt::format("Density:{}", dpi / 160.0f),
                    "解析度：" + ToString(Screen::currentResolution()),
                    fmt::format("分辨率：{}x{}", Screen::width(), Screen::height())};
        }
        case 2:
            return {"Memory Information", "总内存：" + MemoryDump::Megabytes(Profiler::GetTotalReservedMemoryLong()),
                    "已占用内存：" + MemoryDump::Megabytes(Profiler::GetTotalAllocatedMemoryLong()),
                    "空闲中内存：" + MemoryDump::Megabytes(Profiler::GetTotalUnusedReservedMemoryLong())};
        case 3:
            return {"Project Information", "项目名称：" + ProjectInfo::productName(), "项目ID：" + Application::identifier(),
                    "项目版本：" + Application::version(), "测试数据：False",
                    std::string("开发构建：") + (ProjectInfo::isDebugBuild() ? "True" : "False"),
                    "公司名称：" + ProjectInfo::companyName()};
        case 4: {
            const auto& names = QualitySettings::names();
            const int level = QualitySettings::GetQualityLevel();
            // The level is checked against the list before indexing; outside it the name stays
            // empty.
            const std::string name =
                level >= 0 && level < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(level)] : "";
            return {"Quality Information",
                    "图形质量：" + QualityOperator::LevelText(level, static_cast<int>(names.size()), name)};
        }
        default: return {};
    }
}

void LegacyEnvironmentPanel::OnDraw() {
    // Five columns put the five titles in one row. The lines are fetched after this, so a newly
    // picked page shows in the same pass.
    selected_ = GUILayout::SelectionGrid(selected_, titles_, 5, {GUILayout::ExpandWidth(true)});
    intercept_ = GUILayout::Toggle(intercept_, "当前页卡拦截事件");
    const std::vector<std::string> lines = Lines(selected_);
    // Only the long system page scrolls. Nothing between here and the matching end changes
    // selected_, which keeps the begin and end calls paired.
    if (selected_ == 0) deviceScroll_ = GUILayout::BeginScrollView(deviceScroll_, {GUILayout::Height(200)});
    for (const std::string& line : lines) GUILayout::Label(line);
    if (selected_ == 0) GUILayout::EndScrollView();
    switch (selected_) {
        case 1:
            if (GUILayout::Button("全屏")) {
                const Resolution r = Screen::currentResolution();
                // Keeps the current resolution and flips only the full-screen flag.
                Screen::SetResolution(r.width, r.height, !Screen::fullScreen());
            }
            break;
        case 2:
            if (GUILayout::Button("卸载未使用的资源")) Resources::UnloadUnusedAssets();
            if (GUILayout::Button("使用GC垃圾回收")) GC::Collect();
            break;
        case 3:
            if (GUILayout::Button("退出程序")) Application::Quit();
            break;
        case 4:
            if (GUILayout::Button("降低一级图形质量")) QualitySettings::DecreaseLevel();
            if (GUILayout::Button("提升一级图形质量")) QualitySettings::IncreaseLevel();
            break;
        default: break;
    }
}

// Has to run before the console scans for panels, or these two tabs will not be found.
void RegisterLegacyPanels() {
    RegisterLegacyPanel<ConsolePanelLegacy>();
    RegisterLegacyPanel<LegacyEnvironmentPanel>();
}

}  // namespace JXB::Box
