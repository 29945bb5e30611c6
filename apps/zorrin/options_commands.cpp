/*
 * Lets scripts and the keyboard drive the debug-options page. The set and press commands find
 * elements by name in the page's current document, so the page has to be open first; a failed
 * lookup or a refused value ends in a ScriptError. Install passes the game's services to
 * DebugOptions, then hooks the frame loop for F11 and for the deferred first opening.
 */
#include "options_commands.h"

#include <memory>
#include <string>

#include "game/debugoptions/game_debug_options.h"
#include "game/play/input_debug_panel.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/options_panel.h"
#include "kinet/script.h"
#include "kinet/ui_document.h"
#include "kinet/visual_element.h"
#ifdef ZORRIN_DEBUG_CONSOLE
#include "debugconsole/debug_box.h"
#endif

namespace Zorrin::Options {

using namespace Kinet;
using namespace Kinet::UIElements;
using Kinet::Options::OptionsPanel;

namespace {

// The shown page's element NAME (a row's control: its id, "<id>+" and "<id>-" for steps).
template <typename T>
T& Control(const std::string& name, const char* what) {
    UIDocument* doc = OptionsPanel::Document();
    if (doc == nullptr) throw ScriptError("the options page is not open");
    doc->Layout();
    // Several elements may carry one name: those of another type are passed over and the first T
    // wins. The document keeps ownership, so use the reference at once.
    for (VisualElement* e : doc->rootVisualElement()->QueryAll(name))
        if (auto* t = dynamic_cast<T*>(e)) return *t;
    throw ScriptError("the options page has no " + std::string(what) + " \"" + name + "\"");
}

// The element's type decides how the text is applied. The first text field, toggle or enum field
// of that name takes the value and ends the search.
void SetRow(const std::string& row, const std::string& value) {
    UIDocument* doc = OptionsPanel::Document();
    if (doc == nullptr) throw ScriptError("the options page is not open");
    for (VisualElement* e : doc->rootVisualElement()->QueryAll(row)) {
        if (auto* field = dynamic_cast<TextField*>(e)) {
            // Typed over the shown value, then Enter: the row commits once.
            field->Focus();
            field->value.clear();
            field->Type(value, false, true);
            return;
        }
        if (auto* toggle = dynamic_cast<Toggle*>(e)) {
            // Checked before the toggle is touched, so a bad value leaves its state alone.
            if (value != "0" && value != "1") throw ScriptError("a toggle takes 0 or 1, not \"" + value + "\"");
            toggle->value = value == "1";
            // Called even when the toggle already held this value.
            if (toggle->valueChanged) toggle->valueChanged(toggle->value);
            return;
        }
        if (auto* choice = dynamic_cast<EnumField*>(e)) {
            if (!choice->SetValue(value)) throw ScriptError("\"" + value + "\" is not a choice of \"" + row + "\"");
            return;
        }
    }
    throw ScriptError("the options page has no editable row \"" + row + "\"");
}

}  // namespace

void RegisterScriptCommands() {
    Script::RegisterCommand("options-open", {"", 0, 0, {}, [](const ScriptArgs&) {
                                                 Zorrin::DebugOptions::Open();
                                                 return ScriptWait{};
                                             }});
    Script::RegisterCommand("options-set", {"ROW VALUE", 2, 2, {}, [](const ScriptArgs& a) {
                                                SetRow(a.Text(0), a.Text(1));
                                                return ScriptWait{};
                                            }});
    Script::RegisterCommand("options-press", {"ROW[:+|:-]", 1, 1, {}, [](const ScriptArgs& a) {
                                                  std::string name = a.Text(0);
                                                  // Turns the script spelling into the element name:
                                                  // "speed:+" loses its last two characters and gets
                                                  // the final one back, giving "speed+". Names without
                                                  // a suffix pass unchanged.
                                                  if (name.ends_with(":+") || name.ends_with(":-"))
                                                      name = name.substr(0, name.size() - 2) + name.back();
                                                  Button& b = Control<Button>(name, "button");
                                                  // A button with no handler is skipped without an
                                                  // error.
                                                  if (b.clicked) b.clicked();
                                                  return ScriptWait{};
                                              }});
    Script::RegisterCommand("options-dump", {"", 0, 0, {}, [](const ScriptArgs&) {
                                                 Zorrin::DebugOptions::Dump();
                                                 return ScriptWait{};
                                             }});
}

void Install(bool openAtStart) {
    // Stays empty in builds without the debug console.
    std::function<void(const std::string&)> alert;
#ifdef ZORRIN_DEBUG_CONSOLE
    alert = [](const std::string& text) { JXB::Box::DebugBox::Alert(text, JXB::Box::MessageType::Error); };
#endif
    if (Zorrin::DebugOptions::Install(Zorrin::DebugOptions::MakeGameDebugServices(std::move(alert))))
        InputDebugPanel::Install();
    Host::AddFrameCallback(FramePhase::Update, [] {
        if (!Input::GetKeyDown(KeyCode::F11)) return;
        // Asks the panel itself instead of keeping a flag, so F11 also closes a page that a script
        // opened.
        if (OptionsPanel::IsShown()) OptionsPanel::Hide();
        else Zorrin::DebugOptions::Open();
    });
    if (!openAtStart) return;
    // The callback stays registered, so this flag limits it to one opening. Copies of the lambda
    // share it through the pointer, and it is cleared before Open so that a failure there is not
    // retried every frame.
    auto pending = std::make_shared<bool>(true);
    Host::AddFrameCallback(FramePhase::LateUpdate, [pending] {
        if (!*pending) return;
        *pending = false;
        Zorrin::DebugOptions::Open();
    });
}

}  // namespace Zorrin::Options
