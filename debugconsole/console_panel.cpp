/*
 * Shows the cached log as a filtered list with a detail area below it. New log lines only raise a
 * counter; a frame callback looks at it and appends the new rows, while a changed filter reads
 * everything again, and both ways end in ShowEntries. The panel owns its element tree only while
 * it is detached: once shown, the parent view owns it and the panel keeps raw pointers, with a
 * liveness token that must be checked before they are used. OnInitialized has to run first, or the
 * list won't follow the log.
 */
#include "debugconsole/console_panel.h"

#include <array>
#include <bit>

#include <fmt/format.h>

#include "debugconsole/display_text.h"
#include "debugconsole/ui_factory.h"
#include "kinet/host.h"
#include "kinet/screen.h"
#include "kinet/trace.h"
#include "kinet/visual_element.h"

namespace JXB::Box {

using namespace Kinet;
using namespace Kinet::UIElements;
using UI::UIFactory;

namespace {

// The position is the level's bit number: "Warning" at 3 is mask 1 << 3 = 8. The order must follow
// the level bits, since Select turns a bit back into a name.
constexpr std::array<const char*, 6> kLevelNames = {"Verbose", "Debug", "Info", "Warning", "Error", "Assert"};

// Keeps quoted text on one trace line: quotes and backslashes get a backslash, and a newline
// becomes the two characters \n.
std::string Quote(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string ConsolePanel::RowText(const LogEntry& e) {
    std::string text = "[" + e.datetime + "]";
    text += Mark(e.level);
    text += " " + e.tag + ":" + e.message;
    // A row has room for one line, so everything from the first break on is dropped, even when the
    // break is in the tag.
    const auto nl = text.find_first_of("\r\n");
    if (nl != std::string::npos) text.resize(nl);
    // Escaping comes last, so that shortening to kRowChars can't cut an escape in half.
    return EscapeMarkup(ValidUtf8(text, kRowChars, std::string::npos));
}

ConsolePanel::ConsolePanel() = default;

// OnDestroy may have run before; a second run finds initialized_ false and shown_ null, and has
// nothing left to undo.
ConsolePanel::~ConsolePanel() { OnDestroy(); }

void ConsolePanel::OnInitialized() {
    LogCache::Initialized();
    // Repeated calls keep a single subscription and a single callback. OnDestroy clears the flag,
    // so the panel can be initialized again.
    if (initialized_) return;
    initialized_ = true;
    // The handler holds the counter only: it may still run once after it was removed.
    auto changes = changes_;
    dataToken_ = LogCache::DataChanged().Subscribe([changes] { changes->fetch_add(1); });
    // However many lines arrive in a frame, the list is refreshed once. The token is tested first,
    // since the panel's members can't be read once it is gone. A disabled panel leaves the counter
    // alone and catches up when it is enabled.
    frameCallback_ = Host::AddFrameCallback(FramePhase::LateUpdate, [this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired() || !isEnable_ || changes_->load() <= 0) return;
        RefreshNewLines();
    });
}

void ConsolePanel::OnDestroy() {
    entries_.clear();
    if (initialized_) {
        LogCache::DataChanged().Unsubscribe(dataToken_);
        // The host may have shut down before the panel, and then there is no callback to take off.
        if (Host::IsBooted()) Host::RemoveFrameCallback(frameCallback_);
        initialized_ = false;
    }
    // Remove hands back the tree's ownership, and dropping the result destroys it. The liveness
    // test has to come before parent(), because shown_ dangles once the view has been destroyed.
    if (!content_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        shown_->parent()->Remove(shown_);
    shown_ = nullptr;
    content_.reset();
    list_ = nullptr;
}

// Three cases: content still in an older view is moved over with its filters and selection,
// content that was detached is used again, and content that was destroyed or never made is built
// anew.
void ConsolePanel::OnCreateView(VisualElement& parent) {
    if (!content_ && shownLife_.expired()) list_ = nullptr;
    if (!content_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        content_ = shown_->parent()->Remove(shown_);
    if (!content_) CreateContent();
    // Both are taken before the move below, which leaves content_ empty.
    shown_ = content_.get();
    shownLife_ = shown_->Liveness();
    parent.Add(std::move(content_));
    // Reads and clears the counter in one step, so a line logged at this moment isn't lost.
    if (changes_->exchange(0) > 0) RefreshLogList();
}

// Builds the tree and keeps raw pointers to the controls, which stay valid as long as the tree
// does. The handlers carry a weak token and do nothing once the panel is gone.
void ConsolePanel::CreateContent() {
    std::weak_ptr<int> alive = alive_;
    auto refresh = [this, alive] {
        if (!alive.expired()) RefreshLogList();
    };
    content_ = std::make_unique<VisualElement>("ContentRoot");
    VisualElement& root = *content_;
    root.style.flexDirection = FlexDirection::Column;
    root.style.width = Length::Percent(100);
    root.style.height = Length::Percent(100);

    auto* row1 = root.Add<VisualElement>("SearchRow");
    row1->style.flexDirection = FlexDirection::Row;
    row1->style.minHeight = Length::Px(46);
    auto search = UIFactory::CreateTextField("搜索:");
    search->SetName("SearchBar");
    search->style.maxHeight = Length::Px(46);
    search->valueChanged = [refresh](const std::string&) { refresh(); };
    search_ = static_cast<TextField*>(row1->Add(std::move(search)));
    auto regex = UIFactory::CreateToggle("正则匹配");
    regex->SetName("RegexToggle");
    regex->value = false;
    regex->valueChanged = [refresh](bool) { refresh(); };
    regex_ = static_cast<Toggle*>(row1->Add(std::move(regex)));
    auto clear = UIFactory::CreateButton("清空");
    clear->SetName("ClearButton");
    clear->style.width = Length::Px(100);
    clear->clicked = [this, alive] {
        if (alive.expired()) return;
        // The rows are emptied together with the cache, and the selection is dropped because its
        // row no longer exists.
        entries_.clear();
        LogCache::Clear();
        if (list_) list_->SetSelection(-1);
        RefreshLogList();
    };
    row1->Add(std::move(clear));

    auto error = UIFactory::CreateLabel("");
    error->SetName("ErrorLabel");
    error->style.color = Kinet::Color(1.0f, 0.3f, 0.3f, 1.0f);
    error->style.display = DisplayStyle::None;
    error_ = static_cast<Label*>(root.Add(std::move(error)));

    auto* row2 = root.Add<VisualElement>("OptionRow");
    row2->style.flexDirection = FlexDirection::Row;
    row2->style.alignItems = Align::Center;
    row2->style.margin = Edges{0, 16, 0, 16};
    row2->style.minHeight = Length::Px(40);
    // The value is set before the handler is attached, so building the controls can't start a
    // refresh.
    auto addToggle = [&](const char* text, const char* name, bool on, std::function<void(bool)> changed) {
        auto t = UIFactory::CreateToggle(text);
        t->SetName(name);
        t->value = on;
        t->valueChanged = std::move(changed);
        return static_cast<Toggle*>(row2->Add(std::move(t)));
    };
    virtual_ = addToggle("虚拟日志", "VirtualLogToggle", true, [refresh](bool) { refresh(); });
    debug_ = addToggle("调试日志", "DebugLogToggle", true, [refresh](bool) { refresh(); });
    // Starts from the cache's own state and writes straight back to it. It captures no panel, so
    // it needs no token.
    addToggle("持续监听", "ListenToggle", LogCache::IsEnable(), [](bool on) { LogCache::SetIsEnable(on); });
    // Has no handler: ShowEntries reads it at the next refresh.
    lockScroll_ = addToggle("锁定滚动", "LockScrollToggle", true, {});
    auto level = UIFactory::CreateEnumField("日志等级", {kLevelNames.begin(), kLevelNames.end()}, "Verbose");
    level->SetName("LogLevelEnumField");
    level->style.flexGrow = 1;
    level->style.flexShrink = 1;
    level->valueChanged = [refresh](const std::string&) { refresh(); };
    level_ = static_cast<EnumField*>(row2->Add(std::move(level)));

    auto list = std::make_unique<ListView>("LogListView");
    list->style.flexGrow = 1;
    list->style.padding = Edges::All(16);
    list->fixedItemHeight = 48;
    list->AddToClassList("BorderBox");
    list->makeItem = [] {
        auto l = UIFactory::CreateLabel("");
        return std::unique_ptr<VisualElement>(std::move(l));
    };
    // The list may ask for a row that entries_ no longer has, for example between clearing and
    // RefreshItems. Colour and text are both set because a label can be used for another row. The
    // cast relies on makeItem giving labels.
    list->bindItem = [this, alive](VisualElement& row, int i) {
        if (alive.expired() || i < 0 || i >= static_cast<int>(entries_.size())) return;
        auto& label = static_cast<Label&>(row);
        const LogEntry& e = entries_[static_cast<std::size_t>(i)];
        const LevelColor c = JXB::Box::Color(e.level);
        label.style.color = Kinet::Color(c.r, c.g, c.b, c.a);
        label.text = RowText(e);
    };
    // A cleared selection reports -1 and leaves the details as they are.
    list->selectionChanged = [this, alive](int index) {
        if (!alive.expired() && index >= 0) Select(index);
    };
    list_ = static_cast<ListView*>(root.Add(std::move(list)));

    auto* detail = root.Add<ScrollView>("DetailScrollView");
    // Equal height, minimum and maximum keep this area at 200 while the list takes up the
    // remaining space.
    detail->style.height = detail->style.minHeight = detail->style.maxHeight = Length::Px(200);
    detail->style.margin = Edges{0, 10, 0, 0};
    detail->style.padding = Edges::All(16);
    detail->showHorizontalScroller = false;
    detail->AddToClassList("BorderBox");
    auto copy = [this, alive](const PointerEvent&) {
        if (!alive.expired()) CopySelection();
    };
    auto d = UIFactory::CreateLabel("");
    d->SetName("DetailLabel");
    d->onPointerUp = copy;
    detail_ = static_cast<Label*>(detail->contentContainer()->Add(std::move(d)));
    auto s = UIFactory::CreateLabel("");
    s->SetName("StackLabel");
    s->onPointerUp = copy;
    stack_ = static_cast<Label*>(detail->contentContainer()->Add(std::move(s)));
}

// Without a level field yet, this gives the name that filters nothing.
std::string ConsolePanel::LevelName() const { return level_ ? level_->value : std::string("Verbose"); }

void ConsolePanel::RefreshLogList() {
    // A view that was destroyed took the content with it.
    if (!content_ && shownLife_.expired()) list_ = nullptr;
    // Leaves before the counter is cleared, so lines logged while the panel is out of view are
    // picked up when it is shown again.
    if (list_ == nullptr || list_->parent() == nullptr) return;
    std::int32_t mask = kAllLogLevelsMask;
    const std::string level = LevelName();
    // Starts at 1 because "Verbose" keeps the full mask. Another choice selects that level alone,
    // not those above it: "Error" is i = 4, mask 16.
    for (std::size_t i = 1; i < kLevelNames.size(); ++i)
        if (level == kLevelNames[i]) mask = 1 << i;
    // Cleared before the read: a line logged during it raises the counter again and is fetched
    // next frame. Clearing afterwards would lose it.
    changes_->store(0);
    std::string invalid;
    // A pattern such as "(" makes std::regex throw. The list is then emptied and the reason shown
    // above it, in place of rows from the previous filter.
    try {
        LogCache::GetLogEntries(entries_, mask, regex_->value, search_->value, virtual_->value, debug_->value, &lastSeq_);
    } catch (const std::regex_error& e) {
        entries_.clear();
        invalid = e.what();
    }
    // Records which filters the rows belong to. After a bad pattern there is nothing to append to,
    // so incremental_ sends later changes through a full read.
    filterKey_ = FilterKey();
    incremental_ = invalid.empty();
    if (invalid.empty()) {
        error_->style.display = DisplayStyle::None;
    } else {
        error_->text = EscapeMarkup("正则表达式无效：" + invalid);
        error_->style.display = DisplayStyle::Flex;
    }
    ShowEntries();
}

// The search text goes last because it may itself contain '|'; the fields before it can't, so two
// different filters never share a key.
std::string ConsolePanel::FilterKey() const {
    return fmt::format("{}|{}|{}|{}|{}", LevelName(), regex_->value ? 1 : 0, virtual_->value ? 1 : 0,
                       debug_->value ? 1 : 0, search_->value);
}

void ConsolePanel::RefreshNewLines() {
    if (!content_ && shownLife_.expired()) list_ = nullptr;
    if (list_ == nullptr || list_->parent() == nullptr) return;
    // Rows can be appended only while the filters are the ones entries_ was read with.
    if (!incremental_ || FilterKey() != filterKey_) {
        RefreshLogList();
        return;
    }
    changes_->store(0);
    std::int32_t mask = kAllLogLevelsMask;
    const std::string level = LevelName();
    for (std::size_t i = 1; i < kLevelNames.size(); ++i)
        if (level == kLevelNames[i]) mask = 1 << i;
    std::size_t dropped = 0;
    try {
        dropped = LogCache::AppendLogEntries(entries_, lastSeq_, mask, regex_->value, search_->value, virtual_->value,
                                             debug_->value);
    } catch (const std::regex_error&) {
        // The full read meets the same bad pattern and shows its error.
        RefreshLogList();
        return;
    }
    // Rows trimmed off the front move the selection up with its line.
    if (list_->selectedIndex >= 0) {
        // With 5 rows dropped, selection 12 becomes 7, while selection 3 would be -2 and is
        // cleared.
        const int moved = list_->selectedIndex - static_cast<int>(dropped);
        list_->selectedIndex = moved >= 0 ? moved : -1;
    }
    ShowEntries();
}

void ConsolePanel::ShowEntries() {
    const std::string level = LevelName();
    // A shorter list may have lost the selected row.
    if (list_->selectedIndex >= static_cast<int>(entries_.size())) list_->selectedIndex = -1;
    list_->itemCount = static_cast<int>(entries_.size());
    list_->RefreshItems();
    // The scroll comes after the count and the rows are updated, so the last row is there to go
    // to.
    if (!lockScroll_->value && !entries_.empty()) list_->ScrollToItem(list_->itemCount - 1);
    ++refreshes_;
    const std::string line =
        fmt::format("panel=Log rows={} level={} filter=\"{}\" regex={} virtual={} debug={}", entries_.size(), level,
                    Quote(search_->value), regex_->value ? 1 : 0, virtual_->value ? 1 : 0, debug_->value ? 1 : 0);
    // Refreshes that change neither the row count nor a filter write no further trace line.
    if (line != lastTrace_) {
        lastTrace_ = line;
        Trace::Line("console", line);
    }
}

void ConsolePanel::Select(int index) {
    if (list_ == nullptr || index < 0 || index >= static_cast<int>(entries_.size())) return;
    // A selection made in the list already matches; a direct call moves the highlight here.
    if (list_ && list_->selectedIndex != index) list_->selectedIndex = index;
    const LogEntry& e = entries_[static_cast<std::size_t>(index)];
    const std::string stack = e.stacktrace.value_or("");
    // The copy text is kept whole, while the labels below stop at kDetailBytes.
    copyText_ = ValidUtf8(e.message + "\n" + stack, std::string::npos, std::string::npos);
    const LevelColor c = JXB::Box::Color(e.level);
    detail_->style.color = Kinet::Color(c.r, c.g, c.b, c.a);
    detail_->text = ValidUtf8(e.tag + e.message, std::string::npos, kDetailBytes);
    stack_->text = EscapeMarkup(ValidUtf8(stack, std::string::npos, kDetailBytes));
    // Turns the level's bit back into its name: 8 has three trailing zeros, so "Warning". The
    // level must have exactly one of the six bits set, as zero would give 32, past the table's
    // end.
    Trace::Line("console", fmt::format("select row={} level={}", index, kLevelNames[static_cast<std::size_t>(
                                                                               std::countr_zero(static_cast<unsigned>(e.level)))]));
}

// Uses the text saved by Select, so copying still works after the row has been trimmed from the
// list.
void ConsolePanel::CopySelection() {
    Clipboard::SetText(copyText_);
    Trace::Line("console", fmt::format("copy bytes={} text=\"{}\"", copyText_.size(), Quote(copyText_)));
}

}  // namespace JXB::Box
