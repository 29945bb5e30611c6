// The engine's own serialized components and asset types.
#include "kinet/animation.h"
#include "kinet/camera.h"
#include "kinet/particle_system.h"
#include "kinet/physics.h"
#include "kinet/prefab.h"
#include "kinet/renderer.h"
#include "kinet/serialized.h"
#include "kinet/texture.h"

#include <algorithm>
#include <cstdint>

namespace Kinet {
namespace {

void registerComponents() {
    Serialized<Transform>()
        .Property<glm::vec3>("localPosition", [](const Transform& t) { return t.LocalPosition(); },
                             [](Transform& t, glm::vec3 v) { t.SetLocalPosition(v); })
        .Property<glm::vec3>("localEulerAngles", [](const Transform& t) { return t.LocalEulerAngles(); },
                             [](Transform& t, glm::vec3 v) { t.SetLocalEulerAngles(v); })
        .Property<glm::vec3>("localScale", [](const Transform& t) { return t.LocalScale(); },
                             [](Transform& t, glm::vec3 v) { t.SetLocalScale(v); });

    Serialized<MeshRenderer>()
        .Property<std::string>("mesh", [](const MeshRenderer& r) { return r.MeshName(); },
                               [](MeshRenderer& r, std::string v) { r.SetMeshName(std::move(v)); })
        .Property<MaterialPtr>("material", [](const MeshRenderer& r) { return r.SharedMaterial(); },
                               [](MeshRenderer& r, MaterialPtr v) { r.SetSharedMaterial(std::move(v)); });
    // Only the built-in meshes exist.
    auto* mesh = const_cast<FieldInfo*>(SerializedTypes::Find(std::type_index(typeid(MeshRenderer)))->Field("mesh"));
    auto decode = mesh->decode;
    mesh->decode = [decode](const nlohmann::json& j, DecodeContext& c) {
        if (j.is_string() && !j.get<std::string>().empty() && !IsBuiltinMesh(j.get<std::string>()))
            throw FieldError("names mesh \"" + j.get<std::string>() + "\"; the built-in meshes are \"Cube\" and \"Quad\"");
        return decode(j, c);
    };

    Serialized<SpriteRenderer>()
        .Property<SpritePtr>("sprite", [](const SpriteRenderer& r) { return r.GetSprite(); },
                             [](SpriteRenderer& r, SpritePtr v) { r.SetSprite(std::move(v)); })
        .Property<Color>("color", [](const SpriteRenderer& r) { return r.GetColor(); },
                         [](SpriteRenderer& r, Color v) { r.SetColor(v); })
        .Property<MaterialPtr>("material", [](const SpriteRenderer& r) { return r.SharedMaterial(); },
                               [](SpriteRenderer& r, MaterialPtr v) { r.SetSharedMaterial(std::move(v)); });

    // Clear flags: 0 solid colour, 1 depth only, 2 nothing; render type: 0 base, 1 overlay;
    // culling mask: the layer bits (-1: every layer).
    Serialized<Camera>()
        .Property<float>("fieldOfView", [](const Camera& c) { return c.FieldOfView(); },
                         [](Camera& c, float v) { c.SetFieldOfView(v); })
        .Property<bool>("orthographic", [](const Camera& c) { return c.Orthographic(); },
                        [](Camera& c, bool v) { c.SetOrthographic(v); })
        .Property<float>("orthographicSize", [](const Camera& c) { return c.OrthographicSize(); },
                         [](Camera& c, float v) { c.SetOrthographicSize(v); })
        .Property<float>("nearClipPlane", [](const Camera& c) { return c.NearClipPlane(); },
                         [](Camera& c, float v) { c.SetNearClipPlane(v); })
        .Property<float>("farClipPlane", [](const Camera& c) { return c.FarClipPlane(); },
                         [](Camera& c, float v) { c.SetFarClipPlane(v); })
        .Property<float>("depth", [](const Camera& c) { return c.Depth(); }, [](Camera& c, float v) { c.SetDepth(v); })
        .Property<int>("clearFlags", [](const Camera& c) { return static_cast<int>(c.ClearFlags()); },
                       [](Camera& c, int v) { c.SetClearFlags(static_cast<CameraClearFlags>(std::clamp(v, 0, 2))); })
        .Property<Color>("backgroundColor", [](const Camera& c) { return c.BackgroundColor(); },
                         [](Camera& c, Color v) { c.SetBackgroundColor(v); })
        .Property<int>("cullingMask", [](const Camera& c) { return static_cast<int>(c.CullingMask()); },
                       [](Camera& c, int v) { c.SetCullingMask(static_cast<std::uint32_t>(v)); })
        .Property<int>("renderType", [](const Camera& c) { return static_cast<int>(c.RenderType()); },
                       [](Camera& c, int v) { c.SetRenderType(static_cast<CameraRenderType>(std::clamp(v, 0, 1))); });

    Serialized<BoxCollider>()
        .Property<glm::vec3>("center", [](const BoxCollider& b) { return b.Center(); },
                             [](BoxCollider& b, glm::vec3 v) { b.SetCenter(v); })
        .Property<glm::vec3>("size", [](const BoxCollider& b) { return b.Size(); },
                             [](BoxCollider& b, glm::vec3 v) { b.SetSize(v); });

    Serialized<Animator>()
        .Property<AnimatorControllerPtr>("controller", [](const Animator& a) { return a.runtimeAnimatorController(); },
                                         [](Animator& a, AnimatorControllerPtr v) { a.SetController(std::move(v)); })
        .Field("speed", &Animator::speed);

    Serialized<Animation>()
        .Field("clip", &Animation::clip)
        .Field("clips", &Animation::clips)
        .Field("playAutomatically", &Animation::playAutomatically);
}

void registerAssets() {
    Assets::RegisterType<Prefab>("Prefab", {".prefab"}, [](const std::string& a) { return Prefab::Load(a); });
    Assets::RegisterType<Texture2D>("Texture2D", {".png", ".jpg", ".jpeg"}, detail::LoadTexture2D);
    // A texture field holds the same instance as a Texture2D load of that address.
    Assets::RegisterType<Texture>("Texture", {".png", ".jpg", ".jpeg"}, [](const std::string& a) {
        return std::static_pointer_cast<Texture>(Assets::LoadCached<Texture2D>(a));
    });
    Assets::RegisterType<Sprite>("Sprite", {".png", ".jpg", ".jpeg"}, detail::LoadSprite);
    Assets::RegisterType<Material>("Material", {".mat"}, detail::LoadMaterial);
    Assets::RegisterType<AnimationClip>("AnimationClip", {".anim"}, [](const std::string& a) { return AnimationClip::Load(a); });
    Assets::RegisterType<AnimatorController>("AnimatorController", {".controller"},
                                             [](const std::string& a) { return AnimatorController::Load(a); });
}

}  // namespace

void RegisterSceneTypes() {
    static const bool once = [] {
        registerComponents();
        registerAssets();
        return true;
    }();
    (void)once;
}

}  // namespace Kinet
