#pragma once
// The console tab "存档": a read-only look at the preference record files ("Preferences/*.prefs")
// and the text object archives ("ObjectFiles/*.txt|json|xml|xxml|xjson"). Nothing here writes:
// a write behind a live PreferenceArchive would break the offsets it keeps of its own file.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debugconsole/debug_panel.h"

namespace Terravel::Archive::Debugging {

class PreferenceSubPanel final : public JXB::Box::ISubPanel {
public:
    static constexpr std::size_t kValueChars = 200;
    std::string Title() const override { return "偏好存储"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
    // The regular files of the folder that end in ".prefs", sorted.
    static std::vector<std::string> GetPreferenceFiles();
    // The shown rows of a file: "key = value", or one row telling why it was not read.
    static std::vector<std::string> Rows(const std::string& fileName);
    const std::string& FileName() const { return fileName_; }

private:
    void Show(const std::string& fileName);
    std::vector<std::string> files_;
    std::string fileName_;
    std::vector<std::string> rows_;
    Kinet::UIElements::ListView* list_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class ObjectSubPanel final : public JXB::Box::ISubPanel {
public:
    static constexpr std::size_t kShownBytes = 64 * 1024;
    std::string Title() const override { return "对象存储"; }
    void DrawGUI(Kinet::UIElements::VisualElement& parent) override;
    // Full paths of the folder's regular text archive files, sorted by name.
    static std::vector<std::string> GetSupportObjectFiles();
    // What the content label shows of a file.
    static std::string ContentText(const std::string& path);

private:
    void Show(std::size_t index);
    std::vector<std::string> files_;
    Kinet::UIElements::Label* content_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class ArchiveDebugInjector final : public JXB::Box::IUIDebugPanel {
public:
    ArchiveDebugInjector();
    ~ArchiveDebugInjector() override;
    std::string Title() const override { return "存档"; }
    int Priority() const override { return 0; }
    int Height() const override { return 550; }
    void OnInitialized() override;
    void OnEnable() override {}
    void OnCreateView(Kinet::UIElements::VisualElement& parent) override;
    void OnDisable() override {}
    void OnDestroy() override;
    void Select(int index);
    int selectedIndex() const { return selected_; }
    Kinet::UIElements::VisualElement* Child() const { return child_ ? child_.get() : shown_; }

    static void Register();

private:
    void Build();
    std::array<std::unique_ptr<JXB::Box::ISubPanel>, 2> subPanels_;
    int selected_ = 0;
    std::unique_ptr<Kinet::UIElements::VisualElement> child_;
    Kinet::UIElements::VisualElement* shown_ = nullptr;
    std::weak_ptr<void> shownLife_;
    Kinet::UIElements::VisualElement* tabs_ = nullptr;
    Kinet::UIElements::VisualElement* pane_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Terravel::Archive::Debugging
