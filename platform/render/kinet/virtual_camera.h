#pragma once
// The virtual camera rig: VirtualCamera objects say where an orthographic camera should be
// (their position and orthographic size) within a confiner rectangle; the CameraBrain on the
// real camera takes, every LateUpdate, the pose and size of the enabled rig with the highest
// priority, limited so that the whole view stays inside that rig's confiner.
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "kinet/objects.h"

namespace Kinet {

class Camera;

// A world-space rectangle in the xy plane.
struct ConfinerRect {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
};

class VirtualCamera final : public Component {
public:
    int Priority() const { return priority_; }
    void SetPriority(int priority) { priority_ = priority; }
    float OrthographicSize() const { return orthographicSize_; }
    void SetOrthographicSize(float size) { orthographicSize_ = size; }
    const std::optional<ConfinerRect>& Confiner() const { return confiner_; }
    void SetConfiner(std::optional<ConfinerRect> confiner) { confiner_ = confiner; }

    // Where the rig puts a camera of this aspect: its position, x and y limited so that the
    // view (size high, size × aspect wide on each side) stays inside the confiner; centred on
    // the confiner along an axis where the view is larger than it.
    glm::vec3 ConfinedPosition(float aspect) const;
    // The final position of the rig's last computed camera state (its brain's camera's aspect).
    glm::vec3 State() const;

    // The live rig: the enabled one with the highest priority (the first enabled among equals).
    static VirtualCamera* Live();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class CameraBrain;
    int priority_ = 10;
    float orthographicSize_ = 5.0f;
    std::optional<ConfinerRect> confiner_;
    float lastAspect_ = 0.0f;  // 0: never driven; the screen's aspect is used
};

// Makes VirtualCamera ("priority", "orthographicSize", "confined", "confinerMin",
// "confinerMax") and CameraBrain loadable from scene assets (after RegisterSceneTypes).
void RegisterRenderTypes();

class CameraBrain final : public Component {
public:
    // The rig that drove the camera in the last LateUpdate (null when none).
    VirtualCamera* ActiveVirtualCamera() const { return active_.Get(); }
    // The camera's final position after the limits, as of the last LateUpdate.
    glm::vec3 State() const { return state_; }

protected:
    void LateUpdate() override;

private:
    Ref<VirtualCamera> active_;
    glm::vec3 state_{0.0f};
};

}  // namespace Kinet
