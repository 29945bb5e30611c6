/*
 * Fills a debug tab with lines of device, screen, memory, project and quality text and a few
 * action buttons, one sub-page at a time. OnInitialized builds a single content tree, a tab bar
 * beside a pane, and Select swaps the sub-page inside the pane. OnCreateView hands that tree to
 * the container it is given, so ownership leaves the panel while a view shows it. The panel then
 * keeps a raw pointer with a liveness token, and uses both to take the tree back later or to learn
 * that it died with its view.
 */
#include "debugconsole/environment_panel.h"

#include <fmt/format.h>

#include "debugconsole/ui_factory.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/environment.h"
#include "kinet/project_info.h"
#include "kinet/screen.h"
#include "kinet/system_info.h"

namespace JXB::Box {

using namespace Kinet;
using namespace Kinet::UIElements;
using UI::UIFactory;

namespace {

// A page's container: padding 10 at the top, a column, opening with its heading.
VisualElement& Page(VisualElement& parent, bool scrolls, const std::string& heading) {
    VisualElement* box = nullptr;
    if (scrolls) {
        auto* view = parent.Add<ScrollView>("PageScroll");
        view->style.flexGrow = 1;
        // Lines must go into the scroll view's content container, not the view itself, so the
        // caller gets the inner element.
        box = view->contentContainer();
    } else {
        box = parent.Add<VisualElement>("Page");
    }
    box->style.padding = Edges{0, 10, 0, 0};
    box->style.flexDirection = FlexDirection::Column;
    box->Add(UIFactory::CreateTitleLabel(heading));
    return *box;
}

void Line(VisualElement& page, const std::string& text) { page.Add(UIFactory::CreateLabel(text)); }

Button& Action(VisualElement& page, const std::string& text, std::function<void()> action) {
    // The cast is unchecked: it relies on CreateButton making a Button, which Add then returns as
    // a plain element.
    auto* b = static_cast<Button*>(page.Add(UIFactory::CreateButton(text)));
    b->clicked = std::move(action);
    return *b;
}

}  // namespace

void SystemDump::DrawGUI(VisualElement& parent) {
    VisualElement& p = Page(parent, true, "System Information");
    Line(p, "操作系统：" + SystemInfo::operatingSystem());
    Line(p, fmt::format("系统内存：{}MB", SystemInfo::systemMemorySize()));
    Line(p, "处理器：" + SystemInfo::processorType());
    Line(p, fmt::format("处理器数量：{}", SystemInfo::processorCount()));
    Line(p, "显卡：" + SystemInfo::graphicsDeviceName());
    Line(p, std::string("显卡类型：") + ToString(SystemInfo::graphicsDeviceType()));
    Line(p, fmt::format("显存：{}MB", SystemInfo::graphicsMemorySize()));
    Line(p, fmt::format("显卡标识：{}", SystemInfo::graphicsDeviceID()));
    Line(p, "显卡供应商：" + SystemInfo::graphicsDeviceVendor());
    Line(p, fmt::format("显卡供应商标识码：{}", SystemInfo::graphicsDeviceVendorID()));
    Line(p, "设备模式：" + SystemInfo::deviceModel());
    Line(p, "设备名称：" + SystemInfo::deviceName());
    Line(p, std::string("设备类型：") + ToString(SystemInfo::deviceType()));
    Line(p, "设备标识：" + SystemInfo::deviceUniqueIdentifier());
}

void ScreenDump::DrawGUI(VisualElement& parent) {
    VisualElement& p = Page(parent, false, "Screen Information");
    const float dpi = Screen::dpi();
    Line(p, fmt::format("DPI：{}", dpi));
    // Density is relative to 160 dots per inch: 320 DPI gives 2, 240 gives 1.5.
    Line(p, fmt::format("Density:{}", dpi / 160.0f));
    Line(p, "解析度：" + ToString(Screen::currentResolution()));
    Line(p, fmt::format("分辨率：{}x{}", Screen::width(), Screen::height()));
    // Mode and resolution are read at the press, not when the page is built, so each press flips
    // the mode in force at that moment.
    Action(p, "全屏", [] {
        const Resolution r = Screen::currentResolution();
        Screen::SetResolution(r.width, r.height, !Screen::fullScreen());
    });
}

// Integer division drops the remainder: 1999999 bytes read "1MB" and 999999 read "0MB".
std::string MemoryDump::Megabytes(std::int64_t bytes) { return fmt::format("{}MB", bytes / 1000000); }

void MemoryDump::DrawGUI(VisualElement& parent) {
    VisualElement& p = Page(parent, true, "Memory Information");
    Line(p, "总内存：" + Megabytes(Profiler::GetTotalReservedMemoryLong()));
    Line(p, "已占用内存：" + Megabytes(Profiler::GetTotalAllocatedMemoryLong()));
    Line(p, "空闲中内存：" + Megabytes(Profiler::GetTotalUnusedReservedMemoryLong()));
    Line(p, "总Mono堆内存：" + Megabytes(Profiler::GetMonoHeapSizeLong()));
    Line(p, "已占用Mono堆内存：" + Megabytes(Profiler::GetMonoUsedSizeLong()));
    Line(p, "公司名称：" + ProjectInfo::companyName());
    // Neither button touches the figures above it. To see the effect, open another sub-tab and
    // come back, since Select ignores the page already open.
    Action(p, "卸载未使用的资源", [] { Resources::UnloadUnusedAssets(); });
    Action(p, "使用GC垃圾回收", [] { GC::Collect(); });
}

void EnvironmentDump::DrawGUI(VisualElement& parent) {
    VisualElement& p = Page(parent, false, "Project Information");
    Line(p, "项目名称：" + ProjectInfo::productName());
    Line(p, "项目ID：" + Application::identifier());
    Line(p, "项目版本：" + Application::version());
    Line(p, std::string("开发构建：") + (ProjectInfo::isDebugBuild() ? "True" : "False"));
    Line(p, "Kinet版本：" + ProjectInfo::kinetVersion());
    Line(p, "公司名称：" + ProjectInfo::companyName());
}

std::string QualityOperator::LevelText(int level, int levelCount, const std::string& name) {
    // Level 0 is looked at first: a single level reads as the lowest.
    if (level == 0) return name + " [最低]";
    // With six levels, level 5 is marked as the highest and level 3 keeps its bare name.
    if (level == levelCount - 1) return name + " [最高]";
    return name;
}

void QualityOperator::DrawGUI(VisualElement& parent) {
    VisualElement& p = Page(parent, false, "Quality Information");
    const auto& names = QualitySettings::names();
    const int level = QualitySettings::GetQualityLevel();
    // A level outside the list gives an empty name instead of an index past its end.
    const std::string name = level >= 0 && level < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(level)] : "";
    Line(p, "图形质量：" + LevelText(level, static_cast<int>(names.size()), name));
    Action(p, "降低一级图形质量", [] { QualitySettings::DecreaseLevel(); });
    Action(p, "提升一级图形质量", [] { QualitySettings::IncreaseLevel(); });
}

// The order here is the order of the tabs and the meaning of the index passed to Select.
EnvironmentPanel::EnvironmentPanel()
    : pages_{std::make_unique<SystemDump>(), std::make_unique<ScreenDump>(), std::make_unique<MemoryDump>(),
             std::make_unique<EnvironmentDump>(), std::make_unique<QualityOperator>()} {}

// OnDestroy may have run already; the second run finds the pointers null and does nothing more.
EnvironmentPanel::~EnvironmentPanel() { OnDestroy(); }

// Content still owned goes with child_. Content lent to a view is removed from its parent, and the
// returned owner is dropped at once. shownLife_ has to be tested before shown_ is followed,
// because the view may have deleted the element.
void EnvironmentPanel::OnDestroy() {
    // A view still showing the content lets it go with the panel.
    if (!child_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        shown_->parent()->Remove(shown_);
    shown_ = nullptr;
    child_.reset();
    bar_ = pane_ = nullptr;
}

void EnvironmentPanel::OnInitialized() {
    selected_ = 0;
    child_ = std::make_unique<VisualElement>("ChildContainer");
    child_->style.flexDirection = FlexDirection::Row;
    child_->style.flexGrow = 1;
    bar_ = child_->Add<VisualElement>("SubTabBar");
    bar_->style.flexDirection = FlexDirection::Column;
    pane_ = child_->Add<VisualElement>("ThirdPanel");
    pane_->style.flexDirection = FlexDirection::Column;
    pane_->style.margin = Edges{16, 0, 0, 0};
    pane_->style.padding = Edges{16, 0, 0, 0};
    pane_->style.flexGrow = 1;
    pane_->AddToClassList("Divider");
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        auto tab = UIFactory::CreateTab(pages_[i]->Title());
        tab->SetName("SubTab:" + pages_[i]->Title());
        tab->style.fontSize = 20;
        tab->style.margin = Edges{0, 0, 0, 0};
        tab->style.minWidth = Length::Px(120);
        tab->clicked = [this, i, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) Select(static_cast<int>(i));
        };
        bar_->Add(std::move(tab));
    }
    // The first page is drawn directly: selected_ is already 0, so Select(0) would return without
    // building anything.
    pages_[0]->DrawGUI(*pane_);
    ++builds_;
    // The open page's tab is the disabled one. Children of the bar must stay Buttons in the order
    // of pages_, because Select finds them by page index.
    static_cast<Button*>(bar_->ElementAt(0))->enabled = false;
}

// The content comes from one of three places: child_ when no view has it, the former parent when
// it still hangs there, or a fresh build when its view destroyed it.
void EnvironmentPanel::OnCreateView(VisualElement& parent) {
    if (!child_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        child_ = shown_->parent()->Remove(shown_);
    if (!child_) {
        // The last view destroyed the content with itself: build it again, on the open page.
        const int open = selected_;
        // OnInitialized sets selected_ back to 0, hence the copy in `open`. With page 3 open, page
        // 0 is built and then replaced by page 3, so builds_ grows by 2; with page 0 open it grows
        // by 1.
        OnInitialized();
        Select(open);
    }
    // Pointer and token are taken before the move, which leaves child_ null.
    shown_ = child_.get();
    shownLife_ = shown_->Liveness();
    parent.Add(std::move(child_));
}

// An index out of range is ignored, as is a call before OnInitialized or after OnDestroy, when
// pane_ is null.
void EnvironmentPanel::Select(int index) {
    if (index == selected_ || index < 0 || index >= static_cast<int>(pages_.size()) || pane_ == nullptr) return;
    // The old tab is enabled again while selected_ still names it.
    static_cast<Button*>(bar_->ElementAt(selected_))->enabled = true;
    selected_ = index;
    // Pages only append to the pane, so without the clear the new page would appear below the old
    // one.
    pane_->Clear();
    pages_[static_cast<std::size_t>(index)]->DrawGUI(*pane_);
    ++builds_;
    static_cast<Button*>(bar_->ElementAt(index))->enabled = false;
}

}  // namespace JXB::Box
