/*
 * Supplies window classes that log their lifecycle hooks to a shared journal, a builder for window
 * assets as JSON, and a fixture that ties them together. The fixture's BeforeBoot points the asset
 * system at a fresh folder, registers the window types and clears the journal. A test then writes
 * its assets, calls MakeManager and opens windows through the manager. The journal and the type
 * registrations last for the whole process, while the folder and the scene belong to one test.
 */
#pragma once
// A booted host over a temporary asset folder, with the UI root a boot scene would hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game/ui/core/ui_components.h"
#include "game/ui/core/ui_manager.h"
#include "kinet/filesystem.h"
#include "kinet/host_testing.h"
#include "kinet/prefab.h"
#include "kinet/serialized.h"
#include "kinet/ui.h"

namespace UiCoreTest {

using namespace Kinet;

inline std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// Each hook adds a verb and the window name, such as "close UIAlpha", so a test can compare the
// exact order of calls with a list of strings.
class JournalWindow : public UIWindow {
protected:
    void OnCreate() override { Journal().push_back("create " + WindowName()); }
    void OnVisible() override { Journal().push_back("visible " + WindowName()); }
    void OnInVisible() override { Journal().push_back("invisible " + WindowName()); }
    void OnClose() override { Journal().push_back("close " + WindowName()); }
};

class UIAlpha : public JournalWindow {};
class UIBeta : public JournalWindow {};
class UIGamma : public JournalWindow {};
class UIBar : public JournalWindow {};  // saved as Loading
// Closes UIBeta and UIGamma from its own close.
class UICloser : public JournalWindow {
protected:
    void OnClose() override {
        // Logged before the other two closes, so the journal shows this window's entry ahead of
        // theirs.
        JournalWindow::OnClose();
        UIManager::Instance()->CloseWindow<UIBeta>();
        UIManager::Instance()->CloseWindow<UIGamma>();
    }
};
class UIEmptyPath : public JournalWindow {
public:
    // An empty path stands for "no own path", so the window loads from the default address built
    // from its class name.
    static std::string GetPrefabPath() { return ""; }
};
class UIOwnPath : public JournalWindow {
public:
    // The file name differs from the class name on purpose, so the default address would not find
    // it.
    static std::string GetPrefabPath() { return "UI/Variants/OwnPathB.prefab"; }
};
// This type and the next are registered like the rest, so a failed open comes from the asset and
// not from an unknown type.
class UIMissing : public JournalWindow {};
class UINoComponent : public JournalWindow {};

inline void RegisterTestWindows() {
    // The fixture calls this for each test, but the types need registering once per process.
    static const bool once = [] {
        RegisterUiCoreTypes();
        // Naming UIWindow as the base lets the asset's WindowType and IsResolutionAdapted values
        // reach the derived class.
        Serialized<UIAlpha>().Base<UIWindow>();
        Serialized<UIBeta>().Base<UIWindow>();
        Serialized<UIGamma>().Base<UIWindow>();
        Serialized<UIBar>().Base<UIWindow>();
        Serialized<UICloser>().Base<UIWindow>();
        Serialized<UIEmptyPath>().Base<UIWindow>();
        Serialized<UIOwnPath>().Base<UIWindow>();
        Serialized<UIMissing>().Base<UIWindow>();
        Serialized<UINoComponent>().Base<UIWindow>();
        return true;
    }();
    (void)once;
}

// A window asset: a full-screen rect with the window component on its root.
inline std::string WindowAsset(const std::string& type, int windowType = 1, bool adapted = true,
                               int children = 1) {
    // Made an array up front, so that zero children gives an empty list and not a JSON null. Two
    // children would be named Widget0 and Widget1.
    nlohmann::json kids = nlohmann::json::array();
    for (int i = 0; i < children; ++i)
        kids.push_back({{"name", "Widget" + std::to_string(i)},
                        {"components", {{{"type", "RectTransform"}}}}});
    // Saved inactive, so tests can tell opening from showing. Anchors from 0 to 1 with a zero
    // sizeDelta make the rect exactly as large as its parent. The default windowType of 1 is a
    // normal window; 0 is a loading one.
    nlohmann::json asset = {
        {"name", type},
        {"active", false},
        {"components",
         {{{"type", "RectTransform"},
           {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}}},
          {{"type", type}, {"fields", {{"WindowType", windowType}, {"IsResolutionAdapted", adapted}}}}}},
        {"children", kids}};
    return asset.dump();
}

class UiCoreFixture : public HostFixture {
protected:
    void BeforeBoot() override {
        std::random_device rd;
        // Two random draws keep test processes that run side by side out of each other's folders.
        root_ = std::filesystem::temp_directory_path() / ("zorrin-uicore-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        Assets::SetRoot(root_.string());
        RegisterTestWindows();
        Journal().clear();
    }
    void TearDown() override {
        // The host goes down first, while its assets and their root are still in place; the folder
        // is deleted last.
        HostFixture::TearDown();
        Application::ResetProfile();
        Assets::UnloadUnusedAssets();
        Assets::SetRoot("");
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail the test.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void Write(const std::string& address, const std::string& text) {
        const auto path = root_ / address;
        // Addresses may hold folders, such as UI/Variants, which must exist before the file is
        // written.
        std::filesystem::create_directories(path.parent_path());
        FileSystem::WriteAllText(path.string(), text);
        // Tells the asset system about files added or rewritten after boot.
        Assets::Refresh();
    }
    // The boot scene's UI: a camera canvas scaled against 1080 x 1920, its raycaster, the manager.
    UIManager* MakeManager(glm::vec2 reference = {1080.0f, 1920.0f}) {
        GameObject* canvasObject = GameObject::Create("UIRoot");
        canvasObject->AddComponent<RectTransform>();
        auto* canvas = canvasObject->AddComponent<Canvas>();
        auto* scaler = canvasObject->AddComponent<CanvasScaler>();
        scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
        scaler->referenceResolution = reference;
        auto* raycaster = canvasObject->AddComponent<GraphicRaycaster>();
        GameObject* managerObject = GameObject::Create("UIManager");
        auto* manager = managerObject->AddComponent<UIManager>();
        // The references are wired by hand here, in place of the values a saved scene would give
        // these fields.
        manager->_root = Ref<RectTransform>(canvasObject->GetComponent<RectTransform>());
        manager->_rootCanvas = Ref<Canvas>(canvas);
        manager->_canvasScaler = Ref<CanvasScaler>(scaler);
        manager->_raycaster = Ref<BaseRaycaster>(raycaster);
        // Has to follow the wiring, because it reads the scaler to choose the match factor. Start
        // then finds the resolution already read and leaves it alone.
        manager->InitResolution();
        // Lets the scaler's settings take effect, so rect sizes can be read without running a
        // frame.
        Canvas::ForceUpdateCanvases();
        return manager;
    }
    std::filesystem::path root_;
};

}  // namespace UiCoreTest
