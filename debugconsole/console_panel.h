#pragma once
// The console tab "系统日志": the captured-log store's lines, filtered by search text (plain or
// expression), level and source, with the selected line's message and stack below.
//
// The store notifies on whatever thread logged. The notification only counts (in a counter the
// handler shares, never the panel itself); a shown panel refreshes at most once a frame, on the
// main thread, from its frame callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugconsole/debug_panel.h"
#include "debugconsole/logcache/log_cache.h"
#include "kinet/event.h"

namespace JXB::Box {

class ConsolePanel final : public IUIDebugPanel {
public:
    // Shown row text at most, and the detail's.
    static constexpr std::size_t kRowChars = 256;
    static constexpr std::size_t kDetailBytes = 64 * 1024;

    ConsolePanel();
    ~ConsolePanel() override;
    std::string Title() const override { return "系统日志"; }
    int Priority() const override { return 20; }
    int Height() const override { return 1000; }
    void OnInitialized() override;
    void OnEnable() override { isEnable_ = true; }
    void OnCreateView(Kinet::UIElements::VisualElement& parent) override;
    void OnDisable() override { isEnable_ = false; }
    void OnDestroy() override;

    void RefreshLogList();
    // Copies the selected line's message, a line break and its stack.
    void CopySelection();
    // Selects row `index` of the shown list.
    void Select(int index);

    const std::vector<LogEntry>& Entries() const { return entries_; }
    int Refreshes() const { return refreshes_; }
    std::int32_t PendingChanges() const { return changes_->load(); }
    Kinet::UIElements::VisualElement* ContentRoot() const { return content_ ? content_.get() : shown_; }
    // The row text of an entry: first line, kRowChars characters, markup shown as written.
    static std::string RowText(const LogEntry& entry);

private:
    void CreateContent();
    // The frame's refresh: the new lines only, unless the filter changed.
    void RefreshNewLines();
    std::string FilterKey() const;
    void ShowEntries();
    std::string LevelName() const;

    std::shared_ptr<std::atomic<std::int32_t>> changes_ = std::make_shared<std::atomic<std::int32_t>>(1);
    std::vector<LogEntry> entries_;
    // What the list was last filtered by, and the newest stored line it has seen: while the
    // filter stays, a frame with new lines only matches those.
    std::string filterKey_;
    std::uint64_t lastSeq_ = 0;
    bool incremental_ = false;
    bool isEnable_ = false;
    bool initialized_ = false;
    int refreshes_ = 0;
    std::string copyText_;
    std::string lastTrace_;
    Kinet::Event<>::Token dataToken_ = 0;
    std::uint64_t frameCallback_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Owned here while no view shows it.
    std::unique_ptr<Kinet::UIElements::VisualElement> content_;
    Kinet::UIElements::VisualElement* shown_ = nullptr;
    std::weak_ptr<void> shownLife_;
    Kinet::UIElements::ListView* list_ = nullptr;
    Kinet::UIElements::TextField* search_ = nullptr;
    Kinet::UIElements::Toggle* regex_ = nullptr;
    Kinet::UIElements::Toggle* virtual_ = nullptr;
    Kinet::UIElements::Toggle* debug_ = nullptr;
    Kinet::UIElements::Toggle* lockScroll_ = nullptr;
    Kinet::UIElements::EnumField* level_ = nullptr;
    Kinet::UIElements::Label* error_ = nullptr;
    Kinet::UIElements::Label* detail_ = nullptr;
    Kinet::UIElements::Label* stack_ = nullptr;
};

}  // namespace JXB::Box
