#include "tools/kinetview/view_mode.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kinet/camera.h"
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

GameObject* Show(const std::string& address, const UiStage& stage) {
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
    Bounds box(shown.transform()->Position(), glm::vec3(0.0f));
    bool any = false;
    for (Renderer* r : shown.GetComponentsInChildren<Renderer>()) {
        Bounds b = r->WorldBounds();
        if (!any) box = b;
        else box.Encapsulate(b);
        any = true;
    }
    const float tanHalf = std::tan(camera.FieldOfView() * 0.017453292f * 0.5f);
    const float reach = std::max({box.extents.x / std::max(camera.Aspect(), 1e-3f), box.extents.y, 0.5f});
    camera.transform()->SetPosition(box.center - glm::vec3(0, 0, box.extents.z + 1.25f * reach / tanHalf));
}

}  // namespace

int RunView(const ViewOptions& options, std::ostream& err) {
    RegisterRenderTypes();
    ScriptedInput::RegisterCommands();
    Script script;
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
        bool shoots = !options.screenshot.empty();
        for (const auto& line : script.Lines()) shoots = shoots || line.command == "screenshot";
        Graphics::SetDrawing(shoots ? DrawMode::OnDemand : DrawMode::Off);
    }
    HostOptions hostOptions;
    const double dt = options.dt > 0.0 ? options.dt : options.headless ? 1.0 / 60.0 : 0.0;
    hostOptions.clock = dt > 0.0 ? ClockMode::Virtual : ClockMode::Real;
    if (dt > 0.0) hostOptions.fixedDeltaTime = dt;
    Host::Boot(hostOptions);

    int status = Zorrin::Cli::kExitOk;
    auto finish = [&] {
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
    try {
        GameObject* shown = Show(options.address, stage);
        Frame(*camera, *shown);
    } catch (const std::exception& e) {
        err << "kinetview: " << options.address << ": " << e.what() << "\n";
        status = Zorrin::Cli::kExitBadInput;
        return finish();
    }
    std::shared_ptr<ScriptRunner> runner;
    if (!options.script.empty()) runner = ScriptRunner::Start(std::move(script));
    // Headless with a script: until the script's quit (a million frames at most).
    const int frames = options.frames >= 0 ? options.frames : !options.headless ? -1 : runner ? 1000000 : 1;
    if (!Graphics::RunFrames(frames, dt > 0.0 && frames >= 0, options.screenshot)) status = Zorrin::Cli::kExitFailed;
    if (runner && runner->Failed()) status = Zorrin::Cli::kExitFailed;
    runner.reset();
    return finish();
}

}  // namespace Kinetview
