/*
 * Shows one asset in a bare scene, runs it for a number of frames and turns the outcome into an
 * exit status. RunView brings up the window, graphics and host in that order, then Show builds the
 * object according to the address's suffix and Frame places the camera in front of it. A layout
 * differs from the rest: its document is kept in ShownLayout, and the scene gets only an empty
 * object. Once the host has booted, every way out of RunView goes through its finish lambda, which
 * takes everything down again.
 */
#include "tools/kinetview/view_mode.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include "kinet/camera.h"
#include "kinet/debug_gui.h"
#include "kinet/time.h"
#include "kinet/trace.h"
#include "kinet/ui_document.h"
#include "kinet/graphics.h"
#include "kinet/host.h"
#include "kinet/prefab.h"
#include "kinet/renderer.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/serialized.h"
#include "kinet/texture.h"
#include "kinet/ui_viewer.h"
#include "kinet/virtual_camera.h"
#include "kinet/window.h"
#include "tools/cli/options.h"

namespace Kinetview {
namespace {

using namespace Kinet;

// A layout asset in a retained-mode panel; its theme is the asset its "theme" member names.
// Buttons and list selections print their taps, elements of class "draggable" follow the
// pointer, buttons named <X>Tab show the page <X>Page, and lists get 1,000 sample rows.
std::unique_ptr<UIElements::UIDocument>& ShownLayout() {
    // Keeps the document alive after ShowLayout returns. RunView must reset it before the host
    // shuts down; otherwise it would be destroyed only at process exit, after the window has
    // closed.
    static std::unique_ptr<UIElements::UIDocument> doc;
    return doc;
}

// The handlers keep plain pointers to the elements and a reference to the root, so they are valid
// only as long as the document that owns the tree. One element can get several roles: a draggable
// button gets both the drag and the click handlers.
void WireLayout(UIElements::VisualElement& root) {
    using namespace UIElements;
    for (VisualElement* e : root.QueryAll("")) {
        if (e->ClassListContains("draggable")) {
            // Past 10 px of travel a press is a drag, not a click.
            auto travel = std::make_shared<float>(0.0f);
            // Both lambdas hold the same counter through the shared_ptr, and each element has its
            // own. A new press starts again from 0.
            e->onPointerDown = [e, travel](const PointerEvent& p) {
                *travel = 0;
                e->CapturePointer(p.pointerId);
            };
            // Moves without the capture taken on press are ignored, so a pointer merely passing
            // over the element does not drag it.
            e->onPointerMove = [e, travel](const PointerEvent& p) {
                if (!e->HasPointerCapture(p.pointerId)) return;
                // Starts from the computed position, so an element placed by the theme does not
                // jump on the first move; an unset side counts as 0. With left at 30, a move of 4
                // sets 34.
                Style s = e->ComputedStyle();
                e->style.left = s.left.value_or(0) + p.deltaPosition.x;
                e->style.top = s.top.value_or(0) + p.deltaPosition.y;
                *travel += std::abs(p.deltaPosition.x) + std::abs(p.deltaPosition.y);
                // Travel is the path covered, not the distance from the start: moves of (4, 3) and
                // (-3, 1) add up to 7 + 4 = 11 and cancel the click, although the pointer ends
                // near where it began.
                if (*travel > 10)
                    if (auto* b = dynamic_cast<Button*>(e)) b->CancelClick();
            };
            e->onPointerUp = [e](const PointerEvent& p) { e->ReleasePointer(p.pointerId); };
        }
        if (auto* b = dynamic_cast<Button*>(e)) {
            const std::string name = b->name();
            b->clicked = [name, &root] {
                Trace::Print("gui", fmt::format("click {} frame={}", name, Time::frameCount()));
                if (!name.ends_with("Tab")) return;
                // Drops the three letters of "Tab": "ShopTab" gives "ShopPage".
                const std::string page = name.substr(0, name.size() - 3) + "Page";
                // Without this return, a tab that has no page would hide all the pages and show
                // none.
                if (root.Q(page) == nullptr) return;
                for (VisualElement* other : root.QueryAll("", "page"))
                    other->style.display = other->name() == page ? DisplayStyle::Flex : DisplayStyle::None;
            };
        }
        if (auto* list = dynamic_cast<ListView*>(e)) {
            list->itemCount = 1000;
            list->fixedItemHeight = 48;
            list->makeItem = [] {
                auto row = std::make_unique<Label>();
                row->style.padding = Edges{12, 8, 0, 0};
                return row;
            };
            // The cast needs no check because makeItem above creates nothing but Labels. The text
            // is set here, where the row's index is known.
            list->bindItem = [](VisualElement& row, int i) {
                static_cast<Label&>(row).text = fmt::format("[{}] 日志 log row {}", i, i);
            };
            list->selectionChanged = [](int i) {
                Trace::Print("gui", fmt::format("select row={} frame={}", i, Time::frameCount()));
            };
        }
    }
}

// Failures leave as exceptions, which RunView catches and prints after the address. The document
// is stored only once theme and layout have both loaded.
GameObject* ShowLayout(const std::string& address) {
    auto layout = nlohmann::json::parse(Assets::LoadText(address));
    auto doc = std::make_unique<UIElements::UIDocument>();
    std::string error;
    if (layout.is_object() && layout.contains("theme")) {
        const std::string theme = layout["theme"].is_string() ? layout["theme"].get<std::string>() : "";
        // The theme's name is added because RunView's message names only the layout's address.
        if (!doc->LoadTheme(nlohmann::json::parse(Assets::LoadText(theme)), &error))
            throw std::runtime_error(theme + ": " + error);
    }
    if (!doc->LoadLayout(layout, &error)) throw std::runtime_error(error);
    WireLayout(*doc->rootVisualElement());
    // Moving the pointer does not move the document itself, so the references taken by WireLayout
    // stay valid.
    ShownLayout() = std::move(doc);
    // An empty object, so that Frame has something to aim at for a layout as well.
    return GameObject::Create("Layout");
}

// An address with none of the three known suffixes is loaded as a picture, so a mistyped suffix is
// reported as a failure to load a sprite.
GameObject* Show(const std::string& address, const UiStage& stage) {
    if (address.ends_with(".layout")) return ShowLayout(address);
    if (address.ends_with(".prefab")) {
        GameObject* shown = Prefab::Load(address)->Instantiate(UiViewer::ParentFor(stage, address));
        UiViewer::TraceClicks(shown);
        return shown;
    }
    if (address.ends_with(".mat")) {
        auto* go = GameObject::Create("Material");
        auto* r = go->AddComponent<MeshRenderer>();
        r->SetMeshName("Cube");
        r->SetSharedMaterial(Assets::LoadCached<Material>(address));
        return go;
    }
    auto* go = GameObject::Create("Picture");
    auto* r = go->AddComponent<SpriteRenderer>();
    r->SetSprite(Assets::LoadCached<Sprite>(address));
    return go;
}

// Perspective, 60 degrees, from -z: the whole box in view with a margin.
void Frame(Camera& camera, GameObject& shown) {
    // Without any renderer, as with a layout, the box stays a point at the object's position.
    Bounds box(shown.transform()->Position(), glm::vec3(0.0f));
    bool any = false;
    for (Renderer* r : shown.GetComponentsInChildren<Renderer>()) {
        Bounds b = r->WorldBounds();
        // The first renderer's box replaces the starting point instead of growing it; otherwise
        // the object's origin would be framed even when nothing is drawn there.
        if (!any) box = b;
        else box.Encapsulate(b);
        any = true;
    }
    const float tanHalf = std::tan(camera.FieldOfView() * 0.017453292f * 0.5f);
    // Extents are half sizes, and the width is divided by the aspect to compare it with the
    // height: extents of 2 by 0.5 at aspect 2 give a reach of 1. The floor of 0.5 keeps the camera
    // away from a box with no size.
    const float reach = std::max({box.extents.x / std::max(camera.Aspect(), 1e-3f), box.extents.y, 0.5f});
    // Adding extents.z measures the distance from the near face of the box. With a reach of 1 and
    // 60 degrees, that is 1.25 / 0.577, about 2.17 units.
    camera.transform()->SetPosition(box.center - glm::vec3(0, 0, box.extents.z + 1.25f * reach / tanHalf));
}

}  // namespace

int RunView(const ViewOptions& options, std::ostream& err) {
    RegisterRenderTypes();
    ScriptedInput::RegisterCommands();
    Script script;
    // The script is read before the window opens, so a broken one ends the run with nothing to
    // take down.
    if (!options.script.empty()) {
        try {
            script = Script::Load(options.script);
        } catch (const ScriptError& e) {
            err << "script: " << e.what() << "\n";
            return Zorrin::Cli::kExitBadInput;
        }
    }
    WindowOptions windowOptions;
    windowOptions.headless = options.headless;
    windowOptions.title = "kinetview: " + options.address;
    if (std::string error; !Window::Open(windowOptions, &error)) {
        err << "kinetview: cannot open the window: " << error << "; pass --headless to run without one\n";
        return Zorrin::Cli::kExitStartupFailed;
    }
    Graphics::Install();
    if (options.headless) {
        // A headless run draws only if a picture will be wanted, either through the option or
        // through a screenshot command in the script.
        bool shoots = !options.screenshot.empty();
        for (const auto& line : script.Lines()) shoots = shoots || line.command == "screenshot";
        Graphics::SetDrawing(shoots ? DrawMode::OnDemand : DrawMode::Off);
    }
    HostOptions hostOptions;
    // A given step wins, and headless runs fall back to 1/60 s. A window without a step gets 0,
    // which selects the real clock below.
    const double dt = options.dt > 0.0 ? options.dt : options.headless ? 1.0 / 60.0 : 0.0;
    hostOptions.clock = dt > 0.0 ? ClockMode::Virtual : ClockMode::Real;
    if (dt > 0.0) hostOptions.fixedDeltaTime = dt;
    Host::Boot(hostOptions);

    int status = Zorrin::Cli::kExitOk;
    // Captures status by reference, so it returns the value set last. The layout goes while the
    // host is still up, then host, graphics and window close in the reverse of their opening
    // order.
    auto finish = [&] {
        ShownLayout().reset();
        DebugGui::Uninstall();
        Host::Shutdown();
        Graphics::Uninstall();
        Window::Close();
        return status;
    };
    auto* cameraObject = GameObject::Create("Main Camera");
    cameraObject->SetTag("MainCamera");
    auto* camera = cameraObject->AddComponent<Camera>();
    camera->SetBackgroundColor(Color(0.19f, 0.3f, 0.47f, 1.0f));
    const UiStage stage = UiViewer::CreateStage();
    if (options.address.ends_with(".layout")) DebugGui::Install();
    try {
        GameObject* shown = Show(options.address, stage);
        Frame(*camera, *shown);
    } catch (const std::exception& e) {
        err << "kinetview: " << options.address << ": " << e.what() << "\n";
        status = Zorrin::Cli::kExitBadInput;
        return finish();
    }
    std::shared_ptr<ScriptRunner> runner;
    // The script is moved away here, so its lines had to be searched for screenshot commands
    // earlier. Without a script the runner stays null, which also decides the frame count below.
    if (!options.script.empty()) runner = ScriptRunner::Start(std::move(script));
    // Headless with a script: until the script's quit (a million frames at most).
    const int frames = options.frames >= 0 ? options.frames : !options.headless ? -1 : runner ? 1000000 : 1;
    // A negative count, used for a window without a frame limit, makes the second argument false
    // even when a step was given.
    if (!Graphics::RunFrames(frames, dt > 0.0 && frames >= 0, options.screenshot)) status = Zorrin::Cli::kExitFailed;
    // The result is read before the runner is released, and the release comes before finish shuts
    // the host down.
    if (runner && runner->Failed()) status = Zorrin::Cli::kExitFailed;
    runner.reset();
    return finish();
}

}  // namespace Kinetview
