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

// Describes each component as named properties with a getter and a setter. The names are the keys
// prefab files use under "fields", so renaming one makes existing files fail in DecodeFields with
// "has no field". Camera enums travel as ints and are clamped before the cast: a clearFlags of 7
// is stored as 2 and -3 as 0. The culling mask keeps its bits through the int conversion, which is
// how -1 selects all 32 layers.
void registerComponents() {
    // Prefab files reach these through the "transform" key, which the builder turns into a
    // component entry named "Transform". Rotation is given as Euler angles here, while CloneTree
    // copies the quaternion directly and skips these properties for live copies.
    Serialized<Transform>()
        .Property<glm::vec3>("localPosition", [](const Transform& t) { return t.LocalPosition(); },
                             [](Transform& t, glm::vec3 v) { t.SetLocalPosition(v); })
        .Property<glm::vec3>("localEulerAngles", [](const Transform& t) { return t.LocalEulerAngles(); },
                             [](Transform& t, glm::vec3 v) { t.SetLocalEulerAngles(v); })
        .Property<glm::vec3>("localScale", [](const Transform& t) { return t.LocalScale(); },
                             [](Transform& t, glm::vec3 v) { t.SetLocalScale(v); });

    // This registration has to come before the mesh decoder is replaced below, because that code
    // looks the type and its "mesh" field up again and uses both results without a null check.
    Serialized<MeshRenderer>()
        .Property<std::string>("mesh", [](const MeshRenderer& r) { return r.MeshName(); },
                               [](MeshRenderer& r, std::string v) { r.SetMeshName(std::move(v)); })
        .Property<MaterialPtr>("material", [](const MeshRenderer& r) { return r.SharedMaterial(); },
                               [](MeshRenderer& r, MaterialPtr v) { r.SetSharedMaterial(std::move(v)); });
    // Only the built-in meshes exist.
    auto* mesh = const_cast<FieldInfo*>(SerializedTypes::Find(std::type_index(typeid(MeshRenderer)))->Field("mesh"));
    // The generated decoder is copied out before it is replaced, so the wrapper can still call it.
    // Calling mesh->decode from inside the wrapper would make it call itself without end.
    auto decode = mesh->decode;
    // The check sits in the decoder rather than in SetMeshName, so a bad name in a prefab stops
    // the load in DecodeFields instead of showing up when the prefab is instantiated.
    mesh->decode = [decode](const nlohmann::json& j, DecodeContext& c) {
        // An empty name passes, and a value that is not a string is left for the generated decoder
        // to judge. A name such as "Sphere" throws FieldError, whose text starts with a verb
        // because DecodeFields puts the address, object path and "MeshRenderer.mesh" in front of
        // it.
        if (j.is_string() && !j.get<std::string>().empty() && !IsBuiltinMesh(j.get<std::string>()))
            throw FieldError("names mesh \"" + j.get<std::string>() + "\"; the built-in meshes are \"Cube\" and \"Quad\"");
        return decode(j, c);
    };

    // Sprite and material are shared pointers to assets, so objects made from one prefab refer to
    // the same sprite and material instances, while the colour is a plain value held by each
    // renderer.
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

    // Particle systems: the main settings flat, then emission, shape, alpha over lifetime, trails
    // and the materials. Bursts are [time, count] pairs; enums are their numbers.
    using PS = ParticleSystem;
    // These setters mostly write straight into the module structs, so the range limits live here:
    // stopAction is clamped to 0..3, simulationSpace and shapeType to 0..1, and maxParticles and
    // rateOverTime are raised to at least 0. Other numbers, such as duration or startSize, are
    // stored as given. The seed crosses as an int with the same bits, so -1 in a file reaches
    // SetRandomSeed as 4294967295.
    Serialized<PS>("ParticleSystem")
        .Property<float>("duration", [](const PS& p) { return p.main().duration; }, [](PS& p, float v) { p.main().duration = v; })
        .Property<bool>("loop", [](const PS& p) { return p.main().loop; }, [](PS& p, bool v) { p.main().loop = v; })
        .Property<float>("startLifetime", [](const PS& p) { return p.main().startLifetime; },
                         [](PS& p, float v) { p.main().startLifetime = v; })
        .Property<Color>("startColor", [](const PS& p) { return p.main().startColor; }, [](PS& p, Color v) { p.main().startColor = v; })
        .Property<bool>("playOnAwake", [](const PS& p) { return p.main().playOnAwake; }, [](PS& p, bool v) { p.main().playOnAwake = v; })
        .Property<bool>("useUnscaledTime", [](const PS& p) { return p.main().useUnscaledTime; },
                        [](PS& p, bool v) { p.main().useUnscaledTime = v; })
        .Property<int>("stopAction", [](const PS& p) { return static_cast<int>(p.main().stopAction); },
                       [](PS& p, int v) { p.main().stopAction = static_cast<ParticleSystemStopAction>(std::clamp(v, 0, 3)); })
        .Property<float>("startSpeed", [](const PS& p) { return p.main().startSpeed; }, [](PS& p, float v) { p.main().startSpeed = v; })
        .Property<float>("startSize", [](const PS& p) { return p.main().startSize; }, [](PS& p, float v) { p.main().startSize = v; })
        .Property<float>("gravityModifier", [](const PS& p) { return p.main().gravityModifier; },
                         [](PS& p, float v) { p.main().gravityModifier = v; })
        .Property<int>("simulationSpace", [](const PS& p) { return static_cast<int>(p.main().simulationSpace); },
                       [](PS& p, int v) { p.main().simulationSpace = static_cast<ParticleSystemSimulationSpace>(std::clamp(v, 0, 1)); })
        .Property<int>("maxParticles", [](const PS& p) { return p.main().maxParticles; },
                       [](PS& p, int v) { p.main().maxParticles = std::max(0, v); })
        .Property<int>("randomSeed", [](const PS& p) { return static_cast<int>(p.randomSeed()); },
                       [](PS& p, int v) { p.SetRandomSeed(static_cast<std::uint32_t>(v)); })
        .Property<bool>("emission", [](const PS& p) { return p.emission().enabled; }, [](PS& p, bool v) { p.emission().enabled = v; })
        .Property<float>("rateOverTime", [](const PS& p) { return p.emission().rateOverTime; },
                         [](PS& p, float v) { p.emission().rateOverTime = std::max(0.0f, v); })
        .Property<std::vector<glm::vec2>>(
            "bursts",
            [](const PS& p) {
                // Packs time into x and count into y, the same order the setter unpacks. The count
                // passes through a float, which is exact for whole numbers up to 16777216.
                std::vector<glm::vec2> out;
                for (const auto& b : p.emission().bursts) out.emplace_back(b.time, static_cast<float>(b.count));
                return out;
            },
            [](PS& p, std::vector<glm::vec2> v) {
                // The new list replaces the old one as a whole; without the clear, setting the
                // field twice would add the second list to the first.
                p.emission().bursts.clear();
                // The count is cut toward zero and then held at 0 or more: [0.5, 20] gives count
                // 20 at time 0.5, [1, 2.9] gives count 2, and [1, -4] gives count 0.
                for (const auto& b : v) p.emission().bursts.push_back({b.x, std::max(0, static_cast<int>(b.y))});
            })
        .Property<bool>("shape", [](const PS& p) { return p.shape().enabled; }, [](PS& p, bool v) { p.shape().enabled = v; })
        .Property<int>("shapeType", [](const PS& p) { return static_cast<int>(p.shape().shapeType); },
                       [](PS& p, int v) { p.shape().shapeType = static_cast<ParticleSystemShapeType>(std::clamp(v, 0, 1)); })
        .Property<float>("shapeRadius", [](const PS& p) { return p.shape().radius; }, [](PS& p, float v) { p.shape().radius = v; })
        .Property<float>("shapeAngle", [](const PS& p) { return p.shape().angle; }, [](PS& p, float v) { p.shape().angle = v; })
        .Property<bool>("alphaOverLifetime", [](const PS& p) { return p.colorOverLifetime().enabled; },
                        [](PS& p, bool v) { p.colorOverLifetime().enabled = v; })
        .Property<float>("startAlpha", [](const PS& p) { return p.colorOverLifetime().startAlpha; },
                         [](PS& p, float v) { p.colorOverLifetime().startAlpha = v; })
        .Property<float>("endAlpha", [](const PS& p) { return p.colorOverLifetime().endAlpha; },
                         [](PS& p, float v) { p.colorOverLifetime().endAlpha = v; })
        .Property<bool>("trails", [](const PS& p) { return p.trails().enabled; }, [](PS& p, bool v) { p.trails().enabled = v; })
        .Property<Color>("trailColor", [](const PS& p) { return p.trails().colorOverLifetime; },
                         [](PS& p, Color v) { p.trails().colorOverLifetime = v; })
        .Property<float>("trailLifetime", [](const PS& p) { return p.trails().lifetime; }, [](PS& p, float v) { p.trails().lifetime = v; })
        .Property<float>("trailWidth", [](const PS& p) { return p.trails().widthMultiplier; },
                         [](PS& p, float v) { p.trails().widthMultiplier = v; })
        .Property<MaterialPtr>("material", [](const PS& p) { return p.renderer().material; },
                               [](PS& p, MaterialPtr v) { p.renderer().material = std::move(v); })
        .Property<MaterialPtr>("trailMaterial", [](const PS& p) { return p.renderer().trailMaterial; },
                               [](PS& p, MaterialPtr v) { p.renderer().trailMaterial = std::move(v); });

    // Both values go through the collider's accessors rather than its members, so whatever
    // SetCenter and SetSize do on a change also happens when a prefab's fields are applied.
    Serialized<BoxCollider>()
        .Property<glm::vec3>("center", [](const BoxCollider& b) { return b.Center(); },
                             [](BoxCollider& b, glm::vec3 v) { b.SetCenter(v); })
        .Property<glm::vec3>("size", [](const BoxCollider& b) { return b.Size(); },
                             [](BoxCollider& b, glm::vec3 v) { b.SetSize(v); });

    // A controller is handed to SetController, while speed is bound by member pointer and stored
    // directly, with no Animator method running for it.
    Serialized<Animator>()
        .Property<AnimatorControllerPtr>("controller", [](const Animator& a) { return a.runtimeAnimatorController(); },
                                         [](Animator& a, AnimatorControllerPtr v) { a.SetController(std::move(v)); })
        .Field("speed", &Animator::speed);

    // All three are bound by member pointer, so they are stored as they come; setting clip does
    // not add it to clips.
    Serialized<Animation>()
        .Field("clip", &Animation::clip)
        .Field("clips", &Animation::clips)
        .Field("playAutomatically", &Animation::playAutomatically);
}

// Ties each asset type to its file extensions and a loader. The image extensions are listed for
// three types, so the requested type decides the loader, not the extension alone: one .png address
// can be loaded as a Texture2D, a Texture or a Sprite.
void registerAssets() {
    // LoadCached<Prefab> in BuildNested comes back through this loader, so Prefab::Load can be
    // entered again while an outer prefab is still being built.
    Assets::RegisterType<Prefab>("Prefab", {".prefab"}, [](const std::string& a) { return Prefab::Load(a); });
    Assets::RegisterType<Texture2D>("Texture2D", {".png", ".jpg", ".jpeg"}, detail::LoadTexture2D);
    // A texture field holds the same instance as a Texture2D load of that address.
    Assets::RegisterType<Texture>("Texture", {".png", ".jpg", ".jpeg"}, [](const std::string& a) {
        // Going through the cache is what makes the two types share an instance; calling the
        // loader directly could produce a second texture for the same file. The cast keeps the
        // shared reference count. The lambda runs at load time, so the order of the two
        // registrations does not matter.
        return std::static_pointer_cast<Texture>(Assets::LoadCached<Texture2D>(a));
    });
    Assets::RegisterType<Sprite>("Sprite", {".png", ".jpg", ".jpeg"}, detail::LoadSprite);
    Assets::RegisterType<Material>("Material", {".mat"}, detail::LoadMaterial);
    // CheckSceneAsset calls the prefab, clip, controller and material loaders itself and does not
    // consult this table, so a new extension registered here stays unchecked until it gets a
    // branch there.
    Assets::RegisterType<AnimationClip>("AnimationClip", {".anim"}, [](const std::string& a) { return AnimationClip::Load(a); });
    Assets::RegisterType<AnimatorController>("AnimatorController", {".controller"},
                                             [](const std::string& a) { return AnimatorController::Load(a); });
}

}  // namespace

// Call this before loading scene assets: a component type that is not registered yet makes
// AddComponent fail with "unknown component type".
void RegisterSceneTypes() {
    // A function-local static runs its initializer once, even with several threads calling, and
    // the others wait until it is done. If registration throws, the static stays unset and the
    // next call runs it again.
    static const bool once = [] {
        registerComponents();
        registerAssets();
        return true;
    }();
    (void)once;
}

}  // namespace Kinet
