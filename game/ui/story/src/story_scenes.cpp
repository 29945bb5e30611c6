/*
 * Builds the Story scene and its chapter scenes in code and connects the story to the rest of the
 * game. Install registers the Story scene, gives StoryManager a registrar for chapters, and fills
 * the hooks through which the app, level display and home window reach the story. When a chapter
 * loads, BuildChapter reads its JSON and creates the ground, level objects, characters, cameras
 * and the controller, whose references it sets for the later Init. Level objects must carry the
 * titles from the config rows, because the controller looks them up by name.
 */
#include "game/ui/story/story_scenes.h"

#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "game/app/base/nuvix_debug.h"
#include "game/app/base/simple_encrypt.h"
#include "game/app/base/text_assets.h"
#include "game/app/level_queries.h"
#include "game/app/game_app.h"
#include "game/play/level_manager.h"
#include "game/play/scene_controller.h"
#include "game/ui/core/ui_texts.h"
#include "game/ui/story/story_controller.h"
#include "game/ui/story/story_manager.h"
#include "game/ui/story/story_windows.h"
#include "game/ui/windows/guide_window.h"
#include "game/ui/windows/home_window.h"
#include "game/ui/windows/level_hud.h"
#include "kinet/animation.h"
#include "kinet/assets.h"
#include "kinet/camera.h"
#include "kinet/material.h"
#include "kinet/particle_system.h"
#include "kinet/renderer.h"
#include "kinet/scene.h"
#include "kinet/script.h"
#include "kinet/virtual_camera.h"

namespace {

using Json = nlohmann::json;

// The chapter camera looks down at the ground plane so that a level's row camera, 6 above and 14
// in front of the level's place, has the place in the middle of the view.
constexpr float kCameraTilt = 23.2f;
constexpr const char* kObjectController = "StoryScene/Anim/Build.controller";
constexpr const char* kOutlineSprite = "StoryScene/Outline.png";

// Maps the controller name used in a chapter's JSON to the code that adds that component. A new
// controller class needs an entry here before a chapter can name it.
std::map<std::string, std::function<StoryController*(Kinet::GameObject*)>>& Kinds() {
    static std::map<std::string, std::function<StoryController*(Kinet::GameObject*)>> kinds{
        {"StoryController", [](Kinet::GameObject* o) -> StoryController* { return o->AddComponent<StoryController>(); }},
        {"TravelController", [](Kinet::GameObject* o) -> StoryController* { return o->AddComponent<TravelController>(); }},
        {"AntiqueStoreStoryController",
         [](Kinet::GameObject* o) -> StoryController* { return o->AddComponent<AntiqueStoreStoryController>(); }},
    };
    return kinds;
}

// Takes all three numbers or none: a missing value, [1, 2] or [1, "a", 3] each give the whole
// fallback.
glm::vec3 Vec3(const Json& value, glm::vec3 fallback) {
    if (!value.is_array() || value.size() != 3) return fallback;
    for (const auto& v : value)
        if (!v.is_number()) return fallback;
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

// Makes a new material for each call, so colouring one renderer does not tint another.
void Paint(Kinet::MeshRenderer* renderer, const Kinet::Color& color) {
    auto material = std::make_shared<Kinet::Material>("StoryObject");
    material->SetColor("_Color", color);
    renderer->SetSharedMaterial(material);
}

// A missing or failed controller is passed over quietly, and the animator stays without it.
void GiveController(Kinet::Animator* animator, const std::string& address) {
    if (!Kinet::Assets::Exists(address)) return;
    auto handle = Kinet::Assets::LoadAsset<Kinet::AnimatorController>(address);
    if (handle.Status() == Kinet::AsyncOperationStatus::Succeeded) animator->SetController(handle.Result());
}

// Makes one level's stand: a coloured block with a roof, an animator, a hidden outline and a
// sparkle. The outline is the one sprite renderer in it, which is what InitSceneObjects looks for,
// and the sparkle is the child that ShowNewestLevelTip turns off.
Kinet::GameObject* MakeLevelObject(const std::string& name, glm::vec3 position, Kinet::Transform* root,
                                   const Kinet::SpritePtr& outline, int index) {
    Kinet::GameObject* object = Kinet::GameObject::Create(name, root);
    object->transform()->SetLocalPosition(position);
    Kinet::GameObject* model = Kinet::GameObject::Create("Model", object->transform());
    // Half of the 2.0 height scale below, so a unit box centred on its origin stands on the ground
    // at y = 0.
    model->transform()->SetLocalPosition({0.0f, 1.0f, 0.0f});
    model->transform()->SetLocalScale({2.4f, 2.0f, 2.4f});
    static const Kinet::Color palette[] = {{0.95f, 0.55f, 0.45f, 1}, {0.98f, 0.78f, 0.42f, 1}, {0.55f, 0.78f, 0.45f, 1},
                                           {0.42f, 0.66f, 0.88f, 1}, {0.70f, 0.55f, 0.85f, 1}};
    // The colours repeat after five objects: index 7 takes entry 2.
    Paint(model->AddComponent<Kinet::MeshRenderer>(), palette[index % 5]);
    Kinet::GameObject* roof = Kinet::GameObject::Create("Roof", model->transform());
    // Measured in the model's scale: 0.65 times 2.0 is 1.3, which puts the roof's centre at 2.3.
    // With a height of 0.3 times 2.0 = 0.6 it starts at 2.0, right on top of the block.
    roof->transform()->SetLocalPosition({0.0f, 0.65f, 0.0f});
    roof->transform()->SetLocalScale({0.7f, 0.3f, 0.7f});
    Paint(roof->AddComponent<Kinet::MeshRenderer>(), {0.45f, 0.30f, 0.25f, 1});
    GiveController(object->AddComponent<Kinet::Animator>(), kObjectController);
    Kinet::GameObject* dotted = Kinet::GameObject::Create("DottedOutline", object->transform());
    dotted->transform()->SetLocalPosition({0.0f, 1.2f, -1.3f});
    // The same tilt as the chapter camera, so the outline faces the viewer squarely.
    dotted->transform()->SetLocalEulerAngles({kCameraTilt, 0.0f, 0.0f});
    dotted->transform()->SetLocalScale({3.0f, 3.0f, 1.0f});
    auto* sprite = dotted->AddComponent<Kinet::SpriteRenderer>();
    sprite->SetSprite(outline);
    dotted->SetActive(false);
    Kinet::GameObject* sparkle = Kinet::GameObject::Create("Sparkle", object->transform());
    sparkle->transform()->SetLocalPosition({0.0f, 2.2f, 0.0f});
    sparkle->transform()->SetLocalEulerAngles({-90.0f, 0.0f, 0.0f});
    auto* particles = sparkle->AddComponent<Kinet::ParticleSystem>();
    // With 4 particles a second living 1.2 seconds, about five are alive at a time.
    particles->main().startLifetime = 1.2f;
    particles->main().startSpeed = 1.0f;
    particles->main().startSize = 0.25f;
    particles->main().startColor = {1.0f, 0.95f, 0.6f, 1.0f};
    particles->emission().rateOverTime = 4.0f;
    particles->shape().radius = 0.8f;
    return object;
}

// Builds a figure whose origin is at its feet, so InitPlayer can place it straight on the row's
// position. It has no parent because that position is in world space.
Kinet::Animator* MakeCharacter(const std::string& name, const Kinet::Color& color, float height,
                               const std::string& controller) {
    Kinet::GameObject* object = Kinet::GameObject::Create(name);
    Kinet::GameObject* body = Kinet::GameObject::Create("Body", object->transform());
    body->transform()->SetLocalPosition({0.0f, height * 0.5f, 0.0f});
    body->transform()->SetLocalScale({0.7f, height, 0.5f});
    Paint(body->AddComponent<Kinet::MeshRenderer>(), color);
    Kinet::GameObject* head = Kinet::GameObject::Create("Head", object->transform());
    // For a height of 0.9 the head's centre lies at 1.2; half its 0.55 size below that is 0.925,
    // just clear of the body.
    head->transform()->SetLocalPosition({0.0f, height + 0.3f, 0.0f});
    head->transform()->SetLocalScale({0.55f, 0.55f, 0.55f});
    Paint(head->AddComponent<Kinet::MeshRenderer>(), {0.98f, 0.84f, 0.70f, 1});
    auto* animator = object->AddComponent<Kinet::Animator>();
    GiveController(animator, controller);
    return animator;
}

// Registers a chapter scene the first time it is needed. False means the chapter has no JSON; a
// scene already registered is left as it is.
bool EnsureChapterScene(const std::string& name) {
    if (Kinet::SceneManager::HasScene(name)) return true;
    if (!TextAssets::Source().Exists("StoryScene/" + name + ".json")) return false;
    // The name is captured by value because the builder runs later, when the scene is loaded.
    Kinet::SceneManager::RegisterScene(name, [name](Kinet::Scene) { StoryScenes::BuildChapter(name); });
    return true;
}

}  // namespace

// Null for an unknown kind or a null object; BuildChapter reports that and leaves the scene
// without a controller.
StoryController* StoryScenes::AddController(const std::string& kind, Kinet::GameObject* object) {
    auto it = Kinds().find(kind);
    return it == Kinds().end() || object == nullptr ? nullptr : it->second(object);
}

// Reads and checks the JSON before creating anything, so a false result leaves the scene empty.
// True means the scenery was built, even if the controller kind was unknown.
bool StoryScenes::BuildChapter(const std::string& sceneName, const std::string& controllerKind) {
    const std::string address = "StoryScene/" + sceneName + ".json";
    auto asset = TextAssets::Source().Load(address);
    Json doc;
    try {
        if (!asset) throw std::runtime_error("no such asset");
        doc = Json::parse(SimpleEncrypt::Decrypt(std::move(asset->Bytes)));
        // A document without Objects passes, since the default is an empty array; an Objects value
        // of another type is refused. Both checks throw, so they end in the same log entry as a
        // parse error.
        if (!doc.is_object() || !doc.value("Objects", Json::array()).is_array())
            throw std::runtime_error("not a chapter scene object");
    } catch (const std::exception& e) {
        NuvixDebug::LogErrorFormat("story scene {0}: {1}", address, e.what());
        return false;
    }
    const Kinet::SpritePtr outline = UITexts::LoadSprite(kOutlineSprite);
    Kinet::GameObject* ground = Kinet::GameObject::Create("Ground");
    // Half of the 0.1 thickness lies below zero, which puts the top of the ground at y = 0, where
    // the objects and characters stand.
    ground->transform()->SetLocalPosition({0.0f, -0.05f, 3.0f});
    ground->transform()->SetLocalScale({30.0f, 0.1f, 16.0f});
    Paint(ground->AddComponent<Kinet::MeshRenderer>(), {0.80f, 0.88f, 0.70f, 1});
    Kinet::GameObject* root = Kinet::GameObject::Create("SceneObjRoot");
    int index = 0;
    // If Objects is missing, the lookup yields a null value and the loop runs zero times.
    for (const auto& entry : doc["Objects"]) {
        if (!entry.is_object() || !entry.value("Name", Json()).is_string()) {
            NuvixDebug::LogErrorFormat("story scene {0}: object {1} has no name; left out", address, index);
            // Entries left out are counted too, so the logged number matches the place in the JSON
            // and the later objects keep their colours.
            ++index;
            continue;
        }
        MakeLevelObject(entry["Name"].get<std::string>(), Vec3(entry.value("Position", Json()), glm::vec3(0.0f)),
                        root->transform(), outline, index++);
    }
    Kinet::Animator* boy = MakeCharacter("Boy", {0.30f, 0.55f, 0.90f, 1}, 0.9f, "Wave");
    Kinet::Animator* grandpa = MakeCharacter("Grandpa", {0.55f, 0.45f, 0.35f, 1}, 1.3f, "Nod");
    Kinet::GameObject* cameraObject = Kinet::GameObject::Create("Chapter Camera");
    // The angle whose tangent is 6 / 14, about 23.2 degrees, aims from 6 above and 14 in front
    // straight at the level's place.
    cameraObject->transform()->SetEulerAngles({kCameraTilt, 0.0f, 0.0f});
    auto* camera = cameraObject->AddComponent<Kinet::Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(6.0f);
    camera->SetBackgroundColor({0.62f, 0.80f, 0.95f, 1.0f});
    cameraObject->AddComponent<Kinet::CameraBrain>();
    Kinet::GameObject* rigObject = Kinet::GameObject::Create("Chapter Rig");
    rigObject->transform()->SetEulerAngles({kCameraTilt, 0.0f, 0.0f});
    auto* rig = rigObject->AddComponent<Kinet::VirtualCamera>();
    // The same size as the camera above, so the two agree from the start.
    rig->SetOrthographicSize(6.0f);
    // Only x and y go into the confiner, but Vec3 wants three numbers, so a pair such as [-14, -4]
    // falls back to the default.
    const glm::vec3 lo = Vec3(doc.value("ConfinerMin", Json()), {-14.0f, -4.0f, 0.0f});
    const glm::vec3 hi = Vec3(doc.value("ConfinerMax", Json()), {14.0f, 16.0f, 0.0f});
    rig->SetConfiner(Kinet::ConfinerRect{{lo.x, lo.y}, {hi.x, hi.y}});
    // A kind passed by the caller wins over the JSON's Controller entry, and the plain
    // StoryController is the last resort.
    const std::string kind =
        controllerKind.empty() ? doc.value("Controller", std::string("StoryController")) : controllerKind;
    Kinet::GameObject* controllerObject = Kinet::GameObject::Create("StoryController");
    StoryController* controller = AddController(kind, controllerObject);
    if (controller == nullptr) {
        NuvixDebug::LogErrorFormat("story scene {0}: no controller kind \"{1}\"", address, kind);
        return true;
    }
    // Set while the scene is being built, because Init reads the camera and the later steps search
    // for the level objects below this root.
    controller->MainCamera = Kinet::Ref<Kinet::Camera>(camera);
    controller->SceneObjRoot = Kinet::Ref<Kinet::GameObject>(root);
    // AntiqueStoreStoryController passes this test too, as it derives from TravelController. With
    // a plain StoryController the two figures stay where they were created.
    if (auto* travel = dynamic_cast<TravelController*>(controller)) {
        travel->BoyAnimator = Kinet::Ref<Kinet::Animator>(boy);
        travel->OldManAnimator = Kinet::Ref<Kinet::Animator>(grandpa);
    }
    return true;
}

void StoryScenes::Install() {
    // Registering again replaces the scenes with the same builders (a host that started anew).
    RegisterStoryTypes();
    // The Story scene holds a camera and the manager; chapters are loaded on top of it. The
    // manager gets the camera here so that EnableCamera has one to switch.
    Kinet::SceneManager::RegisterScene(SceneController::StoryScene, [](Kinet::Scene) {
        Kinet::GameObject* cameraObject = Kinet::GameObject::Create("Main Camera");
        cameraObject->SetTag("MainCamera");
        auto* camera = cameraObject->AddComponent<Kinet::Camera>();
        camera->SetBackgroundColor({0.62f, 0.80f, 0.95f, 1.0f});
        Kinet::GameObject* managerObject = Kinet::GameObject::Create("StoryManager");
        auto* manager = managerObject->AddComponent<StoryManager>();
        if (manager) manager->MainCamera = Kinet::Ref<Kinet::Camera>(camera);
    });
    // From here on LoadStoryChapter can have a chapter registered just before loading it.
    StoryManager::SceneRegistrar() = &EnsureChapterScene;
    GameApp::SetStoryHook(&StoryManager::LoadStory);
    // The level display's way back from a story level leads to its chapter.
    HudLevel::Current().goStory = [](int chapter) { StoryManager::GoStory(chapter); };
    // The home window sits below this library: its story entry and locked notice are handed here.
    UIMain::GoStory() = [](int chapter) { StoryManager::GoStory(chapter); };
    // The setters receive a plain UIWindow, so the cast picks out the matching type and a window
    // of another type is left alone.
    ManagedGuideWindows::StoryUnlockedSetter() = [](UIWindow* window, int chapter) {
        if (auto* unlocked = dynamic_cast<UIStoryUnlocked*>(window)) unlocked->SetUnlockedChapterID(chapter);
    };
    UIMain::UnlockLevelSetters()[UIMain::kStoryLockedWindow] = [](UIWindow* window, int level) {
        if (auto* notice = dynamic_cast<UIStoryLevelLocked*>(window)) notice->SetUnlockedLevelID(level);
    };
}

void StoryScenes::RegisterScriptCommands() {
    // A second call returns here, so the command is registered once.
    if (Kinet::Script::HasCommand("story")) return;
    Kinet::ScriptCommand command;
    command.usage = "CHAPTER";
    command.minArgs = 1;
    command.maxArgs = 1;
    // The check tests the argument without changing chapter, and run reads it with the same
    // bounds. They are wide on purpose of nothing more than parsing: LoadStory is what turns away
    // a chapter such as 0.
    command.check = [](const Kinet::ScriptArgs& a) { a.Integer(0, -1000000, 1000000, "CHAPTER"); };
    command.run = [](const Kinet::ScriptArgs& a) {
        StoryManager::GoStory(a.Integer(0, -1000000, 1000000, "CHAPTER"));
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("story", std::move(command));
}
