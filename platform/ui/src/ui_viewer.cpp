/*
 * Builds a canvas and an event system to show prefabs in, decides whether a prefab has to hang
 * under that canvas, and traces button clicks. CreateStage comes first, as ParentFor needs its
 * canvas; TraceClicks runs on the finished instance.
 */
#include "kinet/ui_viewer.h"

#include <fmt/format.h>

#include "kinet/prefab.h"
#include "kinet/screen.h"
#include "kinet/time.h"
#include "kinet/trace.h"
#include "kinet/ui.h"

namespace Kinet {

UiStage UiViewer::CreateStage(Camera* camera) {
    RegisterUiTypes();
    UiStage stage;
    GameObject* root = GameObject::Create("Canvas");
    root->SetLayer(5);
    root->AddComponent<RectTransform>();
    stage.canvas = root->AddComponent<Canvas>();
    if (camera != nullptr) {
        stage.canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
        stage.canvas->SetWorldCamera(camera);
        stage.canvas->SetPlaneDistance(10.0f);
    }
    auto* scaler = root->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1080.0f, 1920.0f};
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    // Screens squatter than 16:9 portrait get 1, the others 0: 1536 × 2048 has a ratio of 1.33,
    // below 1.78, and 1080 × 2400 has 2.22. A width of 0 gives 0 without dividing.
    scaler->matchWidthOrHeight = w > 0.0f && h / w < 1920.0f / 1080.0f ? 1.0f : 0.0f;
    root->AddComponent<GraphicRaycaster>();
    stage.events = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    return stage;
}

// Only the prefab's first node counts. A null result covers a failed load, an empty prefab, a root
// without a RectTransform and one that brings its own Canvas.
Transform* UiViewer::ParentFor(const UiStage& stage, const std::string& address) {
    const auto prefab = Assets::LoadCached<Prefab>(address);
    if (!prefab || prefab->Nodes().empty() || stage.canvas == nullptr) return nullptr;
    bool rect = false, canvas = false;
    for (const auto& spec : prefab->Nodes().front().components) {
        rect = rect || spec.type->name == "RectTransform";
        canvas = canvas || spec.type->name == "Canvas";
    }
    return rect && !canvas ? stage.canvas->transform() : nullptr;
}

void UiViewer::TraceClicks(GameObject* instance) {
    if (instance == nullptr) return;
    for (Button* button : instance->GetComponentsInChildren<Button>(true)) {
        std::string path;
        // Climbs from the button and stops below the instance, giving "Panel/Play"; a button on
        // the instance itself gets an empty path.
        for (const GameObject* o = button->gameObject(); o != nullptr && o != instance; o = o->ParentObject())
            path = path.empty() ? o->Name() : o->Name() + "/" + path;
        button->onClick.AddListener(
            [path] { Trace::Print("click", fmt::format("{} frame={}", path, Time::frameCount())); });
    }
}

}  // namespace Kinet
