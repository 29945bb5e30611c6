#pragma once
// The console tab "开发环境": a column of five sub-tabs (device, screen, memory, project,
// quality) beside the selected sub-page. A page reads its values when it is built; it is not
// refreshed while it stays open.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "debugconsole/debug_panel.h"

namespace JXB::Box {

class SystemDump final : public ISubPanel {
public:
    std::string Title() const override { return "设备信息"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
};

class ScreenDump final : public ISubPanel {
public:
    std::string Title() const override { return "屏幕信息"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
};

class MemoryDump final : public ISubPanel {
public:
    std::string Title() const override { return "内存信息"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
    // Whole megabytes (10^6 bytes, truncated) + "MB".
    static std::string Megabytes(std::int64_t bytes);
};

class EnvironmentDump final : public ISubPanel {
public:
    std::string Title() const override { return "项目信息"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
};

class QualityOperator final : public ISubPanel {
public:
    std::string Title() const override { return "美术品质"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
    // The level's name with " [最低]" at level 0 or " [最高]" at the last.
    static std::string LevelText(int level, int levelCount, const std::string& name);
};

class EnvironmentPanel final : public IUIDebugPanel {
public:
    EnvironmentPanel();
    ~EnvironmentPanel() override;
    std::string Title() const override { return "开发环境"; }
    int Priority() const override { return 10; }
    int Height() const override { return 500; }
    void OnInitialized() override;
    void OnEnable() override {}
    void OnCreateView(Kinet::UIElements::VisualElement& parent) override;
    void OnDisable() override {}
    void OnDestroy() override;

    // Selects sub-page i: nothing when it is the open one.
    void Select(int index);
    int selectedIndex() const { return selected_; }
    Kinet::UIElements::VisualElement* Child() const { return child_ ? child_.get() : shown_; }
    // How often a sub-page was built (tests).
    int builds() const { return builds_; }

private:
    std::array<std::unique_ptr<ISubPanel>, 5> pages_;
    int selected_ = 0;
    int builds_ = 0;
    // Owned here while no view shows it; moved into the parent each time the panel is shown.
    std::unique_ptr<Kinet::UIElements::VisualElement> child_;
    Kinet::UIElements::VisualElement* shown_ = nullptr;
    std::weak_ptr<void> shownLife_;
    // The tabs' handlers hold this weakly: a panel gone before its view does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Kinet::UIElements::VisualElement* bar_ = nullptr;
    Kinet::UIElements::VisualElement* pane_ = nullptr;
};

}  // namespace JXB::Box
