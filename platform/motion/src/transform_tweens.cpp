/*
 * Builds tweens that animate a Transform, a float of a material or a camera's orthographic size.
 * The factories hold their target through a handle that is looked up again at each read or write,
 * and link the tween to a liveness test, so a target that goes away midway is skipped instead of
 * touched. Bind carries this pattern for the plain Transform properties, while PathTweener
 * evaluates a curve and is registered by DOLocalPath itself.
 */
#include "kinet/transform_tweens.h"

#include <optional>

#include "kinet/camera.h"
#include "kinet/path.h"

namespace Kinet {
namespace {

// Checked every frame for every tween, so it reads the reference count
// instead of locking; main thread only, where nothing frees objects meanwhile.
template <typename T>
Tween::Liveness AliveWhile(const Ref<T>& ref) {
    const Object* object = ref.Get();
    // An empty reference yields a link that is dead from the start.
    if (object == nullptr) return [] { return false; };
    // The order of the two tests matters: the raw pointer may be followed only once the weak
    // handle shows that the object still exists. The second test catches an object that is marked
    // destroyed while something still refers to it.
    return [weak = ref.Weak(), object] { return !weak.expired() && !object->IsDestroyed(); };
}

// Wraps get and set in closures that first resolve the Transform, so the small lambdas passed in
// below can take a plain reference. When the Transform is gone, reading gives T{} and writing does
// nothing.
template <typename T, typename Get, typename Set>
std::shared_ptr<Tweener<T>> Bind(Transform& transform, const T& end, float duration, Get get,
                                 Set set) {
    Ref<Transform> ref(&transform);
    auto tween = Tweens::To<T>(
        [ref, get]() -> T {
            Transform* t = ref.Get();
            return t ? get(*t) : T{};
        },
        [ref, set](const T& value) {
            if (Transform* t = ref.Get()) set(*t, value);
        },
        end, duration);
    // SetLink adds to a list, so a link the caller sets later joins this one and does not replace
    // it.
    tween->SetLink(AliveWhile(ref));
    return tween;
}

// Moves a Transform's local position along a Catmull-Rom curve that begins where the Transform
// stands when the tween starts, not where it stood when the tween was made. Any delay or earlier
// motion is thus taken into account.
class PathTweener final : public Tween {
public:
    PathTweener(Transform& transform, std::vector<glm::vec3> waypoints, float duration,
                int resolution)
        : Tween(duration),
          transform_(&transform),
          waypoints_(std::move(waypoints)),
          resolution_(resolution) {}

protected:
    // Runs once, before the first Apply. The current position goes in front of the waypoints, so
    // two waypoints make a curve of three points.
    void Startup() override {
        std::vector<glm::vec3> points;
        points.reserve(waypoints_.size() + 1);
        Transform* t = transform_.Get();
        // The zero point only fills the slot when the Transform is gone; Apply then writes
        // nothing.
        points.push_back(t ? t->LocalPosition() : glm::vec3(0.0f));
        points.insert(points.end(), waypoints_.begin(), waypoints_.end());
        path_.emplace(std::move(points), resolution_);
    }
    // The unnamed flag is ignored because a path has no child callbacks to hold back.
    void Apply(float cycleTime, bool) override {
        Transform* t = transform_.Get();
        if (!t || !path_) return;
        // A tween without length goes straight to its end, which also avoids a division by zero.
        float progress = duration_ > 0.0f ? cycleTime / duration_ : 1.0f;
        t->SetLocalPosition(path_->Evaluate(Eased(progress)));
    }

private:
    Ref<Transform> transform_;
    std::vector<glm::vec3> waypoints_;
    int resolution_;
    // Empty until Startup has run, which is why Apply tests it.
    std::optional<CatmullRomPath> path_;
};

}  // namespace

std::shared_ptr<Tweener<glm::vec3>> DOMove(Transform& transform, const glm::vec3& end,
                                           float duration) {
    return Bind<glm::vec3>(
        transform, end, duration, [](Transform& t) { return t.Position(); },
        [](Transform& t, const glm::vec3& v) { t.SetPosition(v); });
}

std::shared_ptr<Tweener<glm::vec3>> DOLocalMove(Transform& transform, const glm::vec3& end,
                                                float duration) {
    return Bind<glm::vec3>(
        transform, end, duration, [](Transform& t) { return t.LocalPosition(); },
        [](Transform& t, const glm::vec3& v) { t.SetLocalPosition(v); });
}

// The angles become a quaternion before the tween exists, so whole turns are lost: 360 degrees
// about one axis is the same rotation as 0, and 450 the same as 90.
std::shared_ptr<Tweener<glm::quat>> DOLocalRotate(Transform& transform,
                                                  const glm::vec3& endEulerDegrees,
                                                  float duration) {
    return DOLocalRotateQuaternion(transform, EulerToQuat(endEulerDegrees), duration);
}

std::shared_ptr<Tweener<glm::quat>> DOLocalRotateQuaternion(Transform& transform,
                                                            const glm::quat& end, float duration) {
    return Bind<glm::quat>(
        transform, end, duration, [](Transform& t) { return t.LocalRotation(); },
        [](Transform& t, const glm::quat& q) { t.SetLocalRotation(q); });
}

std::shared_ptr<Tweener<glm::vec3>> DOScale(Transform& transform, const glm::vec3& end,
                                            float duration) {
    return Bind<glm::vec3>(
        transform, end, duration, [](Transform& t) { return t.LocalScale(); },
        [](Transform& t, const glm::vec3& v) { t.SetLocalScale(v); });
}

// The one factor is used on all three axes: 2 becomes (2, 2, 2).
std::shared_ptr<Tweener<glm::vec3>> DOScale(Transform& transform, float end, float duration) {
    return DOScale(transform, glm::vec3(end), duration);
}

TweenPtr DOLocalPath(Transform& transform, std::vector<glm::vec3> waypoints, float duration,
                     int resolution) {
    auto tween =
        std::make_shared<PathTweener>(transform, std::move(waypoints), duration, resolution);
    // The link is set before registration, so the tween is complete when the manager receives it.
    tween->SetLink(AliveWhile(Ref<Transform>(&transform)));
    RegisterTween(tween);
    return tween;
}

std::shared_ptr<Tweener<float>> DOFloat(const MaterialPtr& material, const std::string& property,
                                        float end, float duration) {
    // A weak pointer, so that a running tween does not keep the material alive. Each access locks
    // it for the length of the call.
    std::weak_ptr<Material> weak = material;
    auto tween = Tweens::To<float>(
        [weak, property] {
            auto m = weak.lock();
            return m ? m->GetFloat(property) : 0.0f;
        },
        [weak, property](const float& v) {
            if (auto m = weak.lock()) m->SetFloat(property, v);
        },
        end, duration);
    // Expiry is the whole test here, unlike AliveWhile, which also asks for a destroyed mark. A
    // null material counts as expired at once.
    tween->SetLink([weak] { return !weak.expired(); });
    return tween;
}

// Follows the same pattern as Bind, which is written for Transform only.
std::shared_ptr<Tweener<float>> DOOrthoSize(Camera& camera, float end, float duration) {
    Ref<Camera> ref(&camera);
    auto tween = Tweens::To<float>(
        [ref] {
            Camera* c = ref.Get();
            return c ? c->OrthographicSize() : 0.0f;
        },
        [ref](const float& v) {
            if (Camera* c = ref.Get()) c->SetOrthographicSize(v);
        },
        end, duration);
    tween->SetLink(AliveWhile(ref));
    return tween;
}

}  // namespace Kinet
