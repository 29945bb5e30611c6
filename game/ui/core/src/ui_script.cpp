// The windows' script commands: press a widget, wait for a window, open one.
#include <string>

#include "game/ui/core/ui_manager.h"
#include "kinet/input.h"
#include "kinet/script.h"

namespace {

using Kinet::ScriptArgs;
using Kinet::ScriptError;
using Kinet::ScriptWait;

// Throws instead of returning null, so a command can use the result directly and the script gets a
// readable error.
UIManager& Manager() {
    UIManager* manager = UIManager::Instance();
    if (manager == nullptr) throw ScriptError("no window manager");
    return *manager;
}

// Takes null so that a lookup result can be passed straight in. An inactive parent also makes a
// window count as not visible.
bool Visible(UIWindow* window) { return window != nullptr && window->gameObject()->ActiveInHierarchy(); }

// "<Window>/<path>": the window's class name, then the widget's path below the window's root.
glm::vec2 WidgetCentre(const std::string& target) {
    const auto slash = target.find('/');
    // With no slash, find gives npos and substr returns the whole text, so "UIAlpha" presses the
    // window's root, while "UIAlpha/Widget0" presses that child.
    const std::string name = target.substr(0, slash);
    UIWindow* window = Manager().GetWindow(name);
    if (!Visible(window)) throw ScriptError("press " + target + ": " + name + " is not showing");
    Kinet::Transform* widget = window->transform();
    if (slash != std::string::npos) widget = widget->Find(target.substr(slash + 1));
    if (widget == nullptr || !widget->gameObject()->ActiveInHierarchy())
        throw ScriptError("press " + target + ": no visible widget there");
    auto* rect = widget->GetComponent<Kinet::RectTransform>();
    if (rect == nullptr) throw ScriptError("press " + target + ": not a widget");
    // Brings pending layout up to date first, or the corners could be those of an earlier layout.
    Kinet::Canvas::ForceUpdateCanvases();
    const auto corners = rect->GetWorldCorners();
    // Corners 0 and 2 are diagonally opposite, so their mean is the centre: (100, 200) and (300,
    // 260) give (200, 230).
    const glm::vec3 centre = (corners[0] + corners[2]) * 0.5f;
    Kinet::Camera* camera = nullptr;
    if (auto* canvas = Manager().UIRootCanvas()) camera = canvas->EventCamera();
    return Kinet::RectTransformUtility::WorldToScreenPoint(camera, centre);
}

// Registers a command that takes exactly one argument, as all three commands below do.
void AddCommand(const std::string& name, std::string usage, std::function<ScriptWait(const ScriptArgs&)> run) {
    Kinet::ScriptCommand command;
    command.usage = std::move(usage);
    command.minArgs = 1;
    command.maxArgs = 1;
    command.run = std::move(run);
    Kinet::Script::RegisterCommand(name, std::move(command));
}

}  // namespace

std::unordered_map<std::string, UIWindow* (*)(UIManager&)>& UIManager::Openers() {
    // A function-local static is built on first use, so openers can be added during static
    // initialisation whatever the order of the source files.
    static std::unordered_map<std::string, UIWindow* (*)(UIManager&)> openers;
    return openers;
}

// Returns null for an unregistered name. The window comes back as its opener left it; showing it
// is up to the caller.
UIWindow* UIManager::OpenWindowByName(const std::string& name) {
    auto it = Openers().find(name);
    return it == Openers().end() ? nullptr : it->second(*this);
}

void UIManager::RegisterScriptCommands() {
    // One command stands for the whole set, which is registered together, so a second call does
    // nothing.
    if (Kinet::Script::HasCommand("wait-window")) return;
    AddCommand("press", "WINDOW/PATH", [](const ScriptArgs& a) {
        // The position is worked out once, when the command starts; a widget that moves afterwards
        // is not followed.
        const glm::vec2 at = WidgetCentre(a.Text(0));
        const auto gesture =
            Kinet::Input::Play({[at] { Kinet::Input::TouchDown(0, at); }, [] { Kinet::Input::TouchUp(0); }});
        // The script goes on once the gesture, including its release, has finished playing.
        return ScriptWait{[gesture] { return !Kinet::Input::IsPlaying(gesture); }, "press"};
    });
    AddCommand("wait-window", "CLASS", [](const ScriptArgs& a) {
        const std::string name = a.Text(0);
        // The manager is looked up again on each poll, and its absence means "not yet" instead of
        // an error, so a script can wait for a window before the UI has started. The name is
        // captured by copy because the wait outlives this call.
        return ScriptWait{[name] {
                              UIManager* manager = UIManager::Instance();
                              return manager != nullptr && Visible(manager->GetWindow(name));
                          },
                          "wait-window " + name};
    });
    AddCommand("open", "CLASS", [](const ScriptArgs& a) {
        UIWindow* window = Manager().OpenWindowByName(a.Text(0));
        if (window == nullptr) throw ScriptError("open " + a.Text(0) + ": no such window");
        // Opening alone leaves a window as it was saved, possibly inactive, so the command shows
        // it.
        window->Show();
        return ScriptWait{};
    });
}
