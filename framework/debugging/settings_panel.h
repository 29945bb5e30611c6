#pragma once
// The console tab "公共库配置": one sub-tab per object of the settings store (taken once, when
// the panel is initialised), showing the object's text form. Nothing here edits a setting.
#include <memory>
#include <string>
#include <vector>

#include "debugconsole/debug_panel.h"
#include "framework/settings.h"

namespace Terravel::GameServices {

class SettingsDrawer final : public JXB::Box::ISubPanel {
public:
    explicit SettingsDrawer(std::shared_ptr<SettingsObject> settings) : Settings(std::move(settings)) {}
    std::shared_ptr<SettingsObject> Settings;
    std::string Title() const override;
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
    // The class name less every "Settings", then every "Setting".
    static std::string TitleOf(std::string className);
};

class SettingsPanel final : public JXB::Box::IUIDebugPanel {
public:
    ~SettingsPanel() override;
    std::string Title() const override { return "公共库配置"; }
    int Priority() const override { return 9; }
    int Height() const override { return 600; }
    void OnInitialized() override;
    void OnEnable() override {}
    void OnCreateView(Kinet::UIElements::VisualElement& parent) override;
    void OnDisable() override {}
    void OnDestroy() override;

    void Select(int index);
    int selectedIndex() const { return selected_; }
    const std::vector<std::unique_ptr<SettingsDrawer>>& Drawers() const { return drawers_; }
    Kinet::UIElements::VisualElement* Child() const { return child_ ? child_.get() : shown_; }

    static void Register();

private:
    std::vector<std::unique_ptr<SettingsDrawer>> drawers_;
    int selected_ = -1;
    std::unique_ptr<Kinet::UIElements::VisualElement> child_;
    Kinet::UIElements::VisualElement* shown_ = nullptr;
    std::weak_ptr<void> shownLife_;
    Kinet::UIElements::VisualElement* tabs_ = nullptr;
    Kinet::UIElements::VisualElement* pane_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Terravel::GameServices
