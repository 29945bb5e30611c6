/*
 * Turns script verbs, F12 and a start flag into actions on the debug console and its log. A verb
 * resolves its target from what is on screen at that moment, acts, and returns an empty
 * ScriptWait; when it can't act it throws a ScriptError, which stops the handler before it touches
 * anything. Simulated touches take one of two routes: retained elements get their pointer events
 * directly, while immediate-mode windows get a screen tap through the scripted input queue. Panels
 * and verbs are registered before boot, the hot key after it, as it lives in the host's frame
 * callbacks.
 */
#include "console_commands.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "analytics/debugging/experiment_ui_panel.h"
#include "debugconsole/debug_box.h"
#include "debugconsole/legacy_box.h"
#include "framework/debugging/legacy_settings_panel.h"
#include "framework/debugging/settings_panel.h"
#include "framework/skrivo.h"
#include "framework/skrivo_adapters.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/native_plugins.h"
#include "kinet/screen.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/trace.h"
#include "persistence/debugging/archive_debug_injector.h"

namespace Zorrin::Console {

using namespace Kinet;
using namespace Kinet::UIElements;
using JXB::Box::DebugBox;
using JXB::Box::KinetDebugBridge;

namespace {

// The match is exact and case-sensitive: "w" gives Warn, while "W" or "warn" throws with the
// rejected text in the message.
std::int32_t Priority(const std::string& level) {
    if (level == "d") return Terravel::IO::Priority::Debug;
    if (level == "i") return Terravel::IO::Priority::Info;
    if (level == "w") return Terravel::IO::Priority::Warn;
    if (level == "e") return Terravel::IO::Priority::Error;
    throw ScriptError("level \"" + level + "\" is not d, i, w or e");
}

// Serves as the check of the log and vlog verbs, where only the throw matters, so the value is
// dropped. The handlers call Priority again to get the value itself.
void CheckLevel(const ScriptArgs& a) { (void)Priority(a.Text(0)); }

// Used twice by the alert verb, as its check and in its handler. "None" is a message type of its
// own here and not a missing argument; an empty text throws.
JXB::Box::MessageType ParseType(const std::string& type) {
    if (type == "Info") return JXB::Box::MessageType::Info;
    if (type == "Warning") return JXB::Box::MessageType::Warning;
    if (type == "Error") return JXB::Box::MessageType::Error;
    if (type == "None") return JXB::Box::MessageType::None;
    throw ScriptError("message type \"" + type + "\" is not Info, Warning, Error or None");
}

// "ROOT/NAME": the first visible element NAME in the console document of engine object ROOT.
VisualElement& FindElement(const std::string& path) {
    // The first slash splits the path, so "Root/Panel/Ok" looks for an element called "Panel/Ok"
    // under "Root". A missing slash or an empty half, as in "/Ok" or "Root/", is refused.
    const auto slash = path.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size())
        throw ScriptError("\"" + path + "\" is not ROOT/NAME");
    const std::string root = path.substr(0, slash), name = path.substr(slash + 1);
    // Several bridges may share a root name, so the search goes on to the next one when the first
    // has no visible match. A console already marked for destruction is passed over, or a tap
    // could land in one that is closing.
    for (KinetDebugBridge* bridge : Object::FindObjectsOfType<KinetDebugBridge>()) {
        if (bridge->Name() != root || !bridge->Document() || bridge->gameObject()->IsDestroyRequested()) continue;
        // The layout is brought up to date before an element is returned, because Tap aims at the
        // centre of the element's rectangle.
        bridge->Document()->Layout();
        for (VisualElement* e : bridge->Document()->rootVisualElement()->QueryAll(name))
            if (e->visibleInHierarchy()) return *e;
    }
    // Reached for an unknown root, an unknown name and an element that exists but is hidden alike;
    // the message doesn't tell them apart.
    throw ScriptError("no visible element \"" + name + "\" under \"" + root + "\"");
}

// Plays a full press at the element's centre: at each stage the built-in handler runs first, then
// the attached callback. An element at x 10 with width 40 is pressed at x 30.
void Tap(VisualElement& e) {
    PointerEvent p;
    const GuiRect r = e.layout();
    p.position = {r.x + r.width / 2, r.y + r.height / 2};
    // A handler may destroy the element, as a close button does, which would leave `e` dangling.
    // The token is therefore taken before the first handler, and each later step tests it before
    // using `e`.
    std::weak_ptr<void> life = e.Liveness();
    e.OnPointerDownDefault(p);
    if (!life.expired() && e.onPointerDown) e.onPointerDown(p);
    if (!life.expired()) e.OnPointerUpDefault(p, true);
    if (!life.expired() && e.onPointerUp) e.onPointerUp(p);
}

// A tap on the widget LABEL (or the N-th button, "#N") that window `id` drew in the last pass.
void ImguiTap(int id, const std::string& which) {
    // `hit` will point into this local list, so the list must stay unchanged until the coordinates
    // have been read from it.
    const auto buttons = GUI::LastPassButtons(id);
    const GuiButtonRecord* hit = nullptr;
    // Numbers count from zero: "#0" is the first button and "#2" the third. A label that itself
    // starts with '#' can't be reached by its text, only by its number.
    if (!which.empty() && which[0] == '#') {
        const std::string digits = which.substr(1);
        // std::stoul would take a sign and ignore trailing text, so "#-1" and "#2x" have to be
        // refused here, as is a bare "#".
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            throw ScriptError("\"" + which + "\" is not #N");
        const std::size_t n = std::stoul(digits);
        if (n < buttons.size()) hit = &buttons[n];
    } else {
        // The first of several equal labels wins; the others can be reached with #N.
        for (const auto& b : buttons)
            if (b.label == which) {
                hit = &b;
                break;
            }
    }
    if (hit == nullptr)
        throw ScriptError(fmt::format("window {} drew no widget {} in its last pass", id, which));
    const float x = hit->screen.x + hit->screen.width / 2;
    // The record measures y from the top of the screen and the tap verb from the bottom. On a
    // screen 1920 high, a button at y 100 with height 40 has its centre at 120, which becomes
    // 1800.
    const float y = static_cast<float>(Screen::height()) - (hit->screen.y + hit->screen.height / 2);
    ScriptedInput::Enqueue("tap", {fmt::format("{}", x), fmt::format("{}", y)});
}

}  // namespace

void RegisterPanels() {
    DebugBox::Install();
    Terravel::Experiment::ExperimentUIPanel::Register();
    Terravel::GameServices::SettingsPanel::Register();
    Terravel::GameServices::LegacySettingsPanel::Register();
    Terravel::Archive::Debugging::ArchiveDebugInjector::Register();
}

// Each entry gives the usage text, the fewest and most arguments, an optional check and the
// handler. With an empty check the arguments are judged only when the handler runs.
void RegisterScriptCommands() {
    Script::RegisterCommand("hostcmd", {"\"TEXT\"", 1, 1, {}, [](const ScriptArgs& a) {
                                            // The same call as the --cmd option makes, but its
                                            // result is dropped, so a command that nothing handles
                                            // doesn't fail the script.
                                            Native::DeliverCommandFromPluginThread(a.Text(0));
                                            return ScriptWait{};
                                        }});
    Script::RegisterCommand("log", {"d|i|w|e TAG \"TEXT\"", 3, 3, CheckLevel, [](const ScriptArgs& a) {
                                        Terravel::IO::Log::Write(Priority(a.Text(0)), a.Text(1), a.Text(2), {});
                                        return ScriptWait{};
                                    }});
    Script::RegisterCommand("vlog", {"d|i|w|e TAG \"TEXT\"", 3, 3, CheckLevel, [](const ScriptArgs& a) {
                                         // The virtual log takes the tag before the priority, the
                                         // reverse of the script's argument order.
                                         Terravel::IO::VirtualLogCat::Log(a.Text(1), Priority(a.Text(0)), a.Text(2), std::string());
                                         return ScriptWait{};
                                     }});
    Script::RegisterCommand("console-run", {"", 0, 0, {}, [](const ScriptArgs&) {
                                                if (!DebugBox::Run()) throw ScriptError("the console did not open");
                                                return ScriptWait{};
                                            }});
    Script::RegisterCommand("console-run-legacy", {"", 0, 0, {}, [](const ScriptArgs&) {
                                                       if (!DebugBox::RunLegacy())
                                                           throw ScriptError("the legacy console did not open");
                                                       return ScriptWait{};
                                                   }});
    Script::RegisterCommand("imgui-tap", {"ID \"LABEL\"|#N", 2, 2, {}, [](const ScriptArgs& a) {
                                              ImguiTap(a.Integer(0, 0, 1 << 30, "window id"), a.Text(1));
                                              return ScriptWait{};
                                          }});
    Script::RegisterCommand("alert", {"TYPE \"TEXT\"", 2, 2, [](const ScriptArgs& a) { (void)ParseType(a.Text(0)); },
                                      [](const ScriptArgs& a) {
                                          if (!DebugBox::Alert(a.Text(1), ParseType(a.Text(0))))
                                              throw ScriptError("the alert did not open");
                                          return ScriptWait{};
                                      }});
    Script::RegisterCommand("gui-tap", {"ROOT/NAME", 1, 1, {}, [](const ScriptArgs& a) {
                                            Tap(FindElement(a.Text(0)));
                                            return ScriptWait{};
                                        }});
    Script::RegisterCommand("gui-select", {"ROOT/NAME VALUE", 2, 2, {}, [](const ScriptArgs& a) {
                                               // FindElement throws when nothing matches, so a null
                                               // here means only that the element found is of
                                               // another kind.
                                               auto* field = dynamic_cast<EnumField*>(&FindElement(a.Text(0)));
                                               if (!field) throw ScriptError("\"" + a.Text(0) + "\" is not a drop-down");
                                               if (!field->SetValue(a.Text(1)))
                                                   throw ScriptError("\"" + a.Text(1) + "\" is not a choice of \"" +
                                                                     a.Text(0) + "\"");
                                               return ScriptWait{};
                                           }});
    Script::RegisterCommand("gui-row", {"ROOT/NAME N", 2, 2, {}, [](const ScriptArgs& a) {
                                            auto* list = dynamic_cast<ListView*>(&FindElement(a.Text(0)));
                                            if (!list) throw ScriptError("\"" + a.Text(0) + "\" is not a list");
                                            const int row = a.Integer(1, 0, 1 << 30, "row");
                                            // Rows count from zero, so a list of 5 takes 0 to 4.
                                            // The argument reader knows only a fixed range; the
                                            // real limit is the list's count at this moment.
                                            if (row >= list->itemCount)
                                                throw ScriptError(fmt::format("row {} is past the list's {} rows", row,
                                                                              list->itemCount));
                                            list->SetSelection(row);
                                            return ScriptWait{};
                                        }});
    Script::RegisterCommand("console-dump", {"", 0, 0, {}, [](const ScriptArgs&) {
                                                 auto* c = JXB::Box::DebugBoxToolKit::Debugger();
                                                 // A closed console is an answer and not an error, so
                                                 // a script can also use this verb to show that the
                                                 // console is gone.
                                                 if (!c) {
                                                     Trace::Print("console", "none");
                                                     return ScriptWait{};
                                                 }
                                                 std::string tabs;
                                                 // The comma goes before every title but the first:
                                                 // panels A and B with B selected print "tabs=A,B
                                                 // selected=B". With no selection the last part is
                                                 // blank.
                                                 for (const auto& p : c->DebugPanels)
                                                     tabs += (tabs.empty() ? "" : ",") + p->Title();
                                                 Trace::Print("console",
                                                              fmt::format("tabs={} selected={}", tabs,
                                                                          c->SelectedPanel ? c->SelectedPanel->Title() : ""));
                                                 return ScriptWait{};
                                             }});
}

// Call it once: a second call would add a second F12 callback, and the two toggles of one key
// press would cancel out.
void InstallHotKey(bool runAtStart, bool legacy) {
    Host::AddFrameCallback(FramePhase::Update, [] {
        if (Input::GetKeyDown(KeyCode::F12)) DebugBox::Toggle();
    });
    if (!runAtStart) return;
    // The callback outlives this function and stays registered, so the flag is shared with it on
    // the heap. After the first frame the callback returns at once.
    auto pending = std::make_shared<bool>(true);
    Host::AddFrameCallback(FramePhase::LateUpdate, [pending, legacy] {
        if (!*pending) return;
        *pending = false;
        if (legacy) DebugBox::RunLegacy();
        else DebugBox::Run();
    });
}

}  // namespace Zorrin::Console
