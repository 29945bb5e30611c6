#pragma once
// The event system: turns the frame's touches into pointer events on widgets. It runs in the
// frame's EarlyUpdate step, after the input is published and before any Update, so click
// handlers run before Updates and IsPointerOverGameObject answers for the current frame.
// Pointer ids are finger ids (the desktop mouse is finger 0).
//
// Each enabled raycaster reports hits under a pointer; the hits are ordered by raycaster
// priority (overlay canvases and custom raycasters above camera canvases), then sorting order
// (higher first), then depth (drawn later first), and the first one takes the event. An event
// goes to the nearest object, from the hit upwards, with a component that handles it; every
// such component on that object gets it.
//
// down and up go to the pressed object; a click needs down and up on the same object with no
// drag begun between them; a drag begins once the pointer is pixelDragThreshold from where it
// went down, on the nearest drag handler, and a press on another object is released then.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "kinet/objects.h"

namespace Kinet {

class Camera;
class BaseRaycaster;
class Canvas;

struct RaycastResult {
    GameObject* gameObject = nullptr;
    BaseRaycaster* module = nullptr;
    float distance = 0.0f;
    int sortingOrder = 0;
    int depth = 0;
    int index = 0;  // order among the raycasters' results, the last tie-break
    glm::vec2 screenPosition{0.0f};
    glm::vec3 worldPosition{0.0f};
    bool isValid() const { return gameObject != nullptr; }
};

struct PointerEventData {
    int pointerId = 0;
    glm::vec2 position{0.0f};
    glm::vec2 delta{0.0f};
    glm::vec2 pressPosition{0.0f};
    // The camera of the raycaster that was hit on press (null for overlays).
    Camera* pressEventCamera = nullptr;
    Camera* enterEventCamera = nullptr;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    GameObject* pointerEnter = nullptr;
    GameObject* pointerPress = nullptr;
    GameObject* rawPointerPress = nullptr;
    GameObject* pointerDrag = nullptr;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& data) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& data) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& data) = 0;
};
class IInitializePotentialDragHandler {
public:
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& data) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& data) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& data) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& data) = 0;
};

class ExecuteEvents {
public:
    // Calls `handle` on every active, enabled component of `target` that is an H; returns
    // whether there was one.
    template <typename H, typename F>
    static bool Execute(GameObject* target, F&& handle) {
        if (target == nullptr || !IsAlive(target) || !target->ActiveInHierarchy()) return false;
        bool any = false;
        // Over a snapshot: a handler may add or remove components.
        for (Component* c : target->Components()) {
            auto* h = dynamic_cast<H*>(c);
            if (h == nullptr || !IsAlive(c) || !c->IsActiveAndEnabled()) continue;
            any = true;
            handle(*h);
        }
        return any;
    }
    // The object, from `start` upwards, with an active, enabled H; null when none.
    template <typename H>
    static GameObject* GetEventHandler(GameObject* start) {
        for (GameObject* o = start; o != nullptr; o = o->ParentObject()) {
            if (!IsAlive(o)) return nullptr;
            for (Component* c : o->Components()) {
                if (dynamic_cast<H*>(c) != nullptr && c->IsActiveAndEnabled()) return o;
            }
        }
        return nullptr;
    }
    template <typename H, typename F>
    static GameObject* ExecuteHierarchy(GameObject* start, F&& handle) {
        GameObject* target = GetEventHandler<H>(start);
        if (target != nullptr) Execute<H>(target, std::forward<F>(handle));
        return target;
    }
};

// Reports what lies under a pointer.
class BaseRaycaster : public Component {
public:
    // Appends hits under the pointer; their order among themselves does not matter.
    virtual void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) = 0;
    virtual Camera* eventCamera() const { return nullptr; }
    // Higher first: overlay canvases and custom raycasters 1, camera canvases 0.
    virtual int sortOrderPriority() const { return 1; }

    // Enabled raycasters on active objects, in enable order.
    static const std::vector<BaseRaycaster*>& All();

protected:
    BaseRaycaster() = default;
    void OnEnable() override;
    void OnDisable() override;
};

// Hits the graphics of its canvas (and of nested canvases without a raycaster of their own)
// that are raycast targets, inside every RectMask2D above them and under no CanvasGroup
// that blocks raycasts; their alpha does not matter.
class GraphicRaycaster final : public BaseRaycaster {
public:
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) override;
    Camera* eventCamera() const override;
    int sortOrderPriority() const override;
    Canvas* canvas() const;
};

class EventSystem final : public Component {
public:
    // The first enabled event system.
    static EventSystem* current();

    int pixelDragThreshold = 10;

    // Whether the pointer (finger) was over a widget in this frame's processing; -1 is the
    // mouse, that is finger 0.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    // Every hit under the pointer, in order (canvases are brought up to date first).
    void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results);
    // The hits without the canvas update (benchmarks, custom input).
    static void RaycastAllNow(const PointerEventData& data, std::vector<RaycastResult>& results);

    // Processes the frame's touches now (the EarlyUpdate step calls it).
    void Process();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Pointer {
        PointerEventData data;
        // What the raw pointers in `data` stand for across frames.
        Ref<GameObject> press, rawPress, drag;
        bool down = false;
        int lastFrame = -1;
    };
    Pointer* PointerFor(int fingerId);
    void Press(Pointer& p);
    void Drag(Pointer& p);
    void Release(Pointer& p, bool canceled);

    std::vector<Pointer> pointers_;
    std::vector<RaycastResult> hits_;
    std::uint64_t callback_ = 0;
};

}  // namespace Kinet
