/*
 * Lets virtual cameras compete to drive a real one. Enabled rigs sit in one shared list; on each
 * LateUpdate the brain picks the live rig, confines its position for the real camera's aspect and
 * copies the position, rotation and orthographic size across. The types are also registered here
 * for serialization by property name.
 */
#include "kinet/virtual_camera.h"

#include <algorithm>
#include <vector>

#include "kinet/application.h"
#include "kinet/camera.h"
#include "kinet/serialized.h"

namespace Kinet {
namespace {

std::vector<Ref<VirtualCamera>>& Rigs() {
    static std::vector<Ref<VirtualCamera>> rigs;
    return rigs;
}

float ScreenAspect() {
    const int h = Application::screenHeight();
    return h > 0 ? static_cast<float>(Application::screenWidth()) / static_cast<float>(h) : 1.0f;
}

// Keeps a view of half-size half inside lo..hi. With 0..10 and half 3, 1 becomes 3 and 9 becomes
// 7. With half 6 the view is wider than the range, so it is centred at 5; that branch also keeps
// the bounds given to std::clamp in order.
float Limit(float at, float half, float lo, float hi) {
    if (hi - lo <= 2.0f * half) return (lo + hi) * 0.5f;
    return std::clamp(at, lo + half, hi - half);
}

}  // namespace

void VirtualCamera::OnEnable() {
    auto& rigs = Rigs();
    // Drops dead entries and any earlier entry of this rig, so it is listed once and moves to the
    // end.
    std::erase_if(rigs, [this](const Ref<VirtualCamera>& r) { return !r.IsAlive() || r.Get() == this; });
    rigs.emplace_back(this);
}

void VirtualCamera::OnDisable() {
    std::erase_if(Rigs(), [this](const Ref<VirtualCamera>& r) { return !r.IsAlive() || r.Get() == this; });
}

VirtualCamera* VirtualCamera::Live() {
    VirtualCamera* best = nullptr;
    for (const Ref<VirtualCamera>& ref : Rigs()) {
        VirtualCamera* rig = ref.Get();
        // The strict comparison lets the earlier entry win a tie, so among equal priorities the
        // rig enabled longest stays live.
        if (rig && rig->IsActiveAndEnabled() && (!best || rig->priority_ > best->priority_)) best = rig;
    }
    return best;
}

glm::vec3 VirtualCamera::ConfinedPosition(float aspect) const {
    glm::vec3 p = transform()->Position();
    if (!confiner_) return p;
    const float halfHeight = orthographicSize_;
    const float halfWidth = orthographicSize_ * aspect;
    p.x = Limit(p.x, halfWidth, confiner_->min.x, confiner_->max.x);
    p.y = Limit(p.y, halfHeight, confiner_->min.y, confiner_->max.y);
    return p;
}

// Uses the aspect of the camera that last showed this rig, and the screen's until a brain has
// driven it.
glm::vec3 VirtualCamera::State() const {
    return ConfinedPosition(lastAspect_ > 0.0f ? lastAspect_ : ScreenAspect());
}

void RegisterRenderTypes() {
    static const bool once = [] {
        // Scene types go first; the static initializer makes repeated calls harmless.
        RegisterSceneTypes();
        using VC = VirtualCamera;
        Serialized<VC>("VirtualCamera")
            .Property<int>("priority", [](const VC& v) { return v.Priority(); }, [](VC& v, int p) { v.SetPriority(p); })
            .Property<float>("orthographicSize", [](const VC& v) { return v.OrthographicSize(); },
                             [](VC& v, float s) { v.SetOrthographicSize(s); })
            .Property<bool>("confined", [](const VC& v) { return v.Confiner().has_value(); },
                            [](VC& v, bool on) {
                                // Switching on keeps a rectangle that is already set, so corners
                                // loaded earlier are not lost.
                                if (!on) v.SetConfiner(std::nullopt);
                                else if (!v.Confiner()) v.SetConfiner(ConfinerRect{});
                            })
            .Property<glm::vec2>("confinerMin", [](const VC& v) { return v.Confiner() ? v.Confiner()->min : glm::vec2(0.0f); },
                                 [](VC& v, glm::vec2 m) {
                                     // Setting either corner turns confinement on and keeps the
                                     // other corner, so the two may arrive in any order.
                                     ConfinerRect r = v.Confiner().value_or(ConfinerRect{});
                                     r.min = m;
                                     v.SetConfiner(r);
                                 })
            .Property<glm::vec2>("confinerMax", [](const VC& v) { return v.Confiner() ? v.Confiner()->max : glm::vec2(0.0f); },
                                 [](VC& v, glm::vec2 m) {
                                     ConfinerRect r = v.Confiner().value_or(ConfinerRect{});
                                     r.max = m;
                                     v.SetConfiner(r);
                                 });
        Serialized<CameraBrain>("CameraBrain");
        return true;
    }();
    (void)once;
}

void CameraBrain::LateUpdate() {
    Camera* camera = GetComponent<Camera>();
    VirtualCamera* rig = VirtualCamera::Live();
    active_ = Ref<VirtualCamera>(rig);
    // With nothing to follow, the camera is left as it is and the state reports where it stands.
    if (!camera || !rig) {
        state_ = transform()->Position();
        return;
    }
    // Stored on the rig so that its State() agrees with the position used here.
    rig->lastAspect_ = camera->Aspect();
    state_ = rig->ConfinedPosition(rig->lastAspect_);
    camera->SetOrthographicSize(rig->OrthographicSize());
    transform()->SetPositionAndRotation(state_, rig->transform()->Rotation());
}

}  // namespace Kinet
