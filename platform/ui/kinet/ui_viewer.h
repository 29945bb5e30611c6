#pragma once
// The widget side of an asset viewer: a root canvas (scaled like the game's, 1080 x 1920
// matching width or height), an event system, and "click: <path> frame=<n>" lines for the
// buttons of a shown instance.
#include <string>

namespace Kinet {

class Camera;
class Canvas;
class EventSystem;
class GameObject;
class Transform;

struct UiStage {
    Canvas* canvas = nullptr;
    EventSystem* events = nullptr;
};

class UiViewer {
public:
    // A root canvas in front of `camera` (an overlay without one) and an event system.
    static UiStage CreateStage(Camera* camera = nullptr);
    // Where an instance of `address` belongs: under the stage's canvas when the prefab's root is
    // a widget without a canvas of its own, else at the scene root.
    static Transform* ParentFor(const UiStage& stage, const std::string& address);
    // Prints "click: <path from the instance's root> frame=<frame count>" for each click of a
    // button under `instance`.
    static void TraceClicks(GameObject* instance);
};

}  // namespace Kinet
