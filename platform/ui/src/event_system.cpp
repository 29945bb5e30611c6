/*
 * Turns touches into pointer-down, drag, up and click calls on scene objects. During EarlyUpdate
 * the current event system takes each touch, brings the canvases up to date, raycasts through the
 * enabled raycasters, sorts the hits and passes the front one through Press, Drag and Release. A
 * pointer's state lives in an entry per finger id that is reused by later touches. Handlers may
 * destroy objects, so the press and drag targets are kept as Refs and the raw pointers in the
 * event data are fetched again from them before use.
 */
#include "kinet/event_system.h"

#include <algorithm>
#include <cmath>

#include "kinet/camera.h"
#include "kinet/canvas.h"
#include "kinet/graphic.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/time.h"
#include "src/ui_internal.h"

namespace Kinet {
namespace {

std::vector<BaseRaycaster*>& raycasters() {
    static std::vector<BaseRaycaster*> all;
    return all;
}

std::vector<EventSystem*>& systems() {
    static std::vector<EventSystem*> all;
    return all;
}

// Sorts the frontmost hit first: raycaster priority, then sorting order, then depth, larger values
// winning. The index settles ties, which std::sort alone would leave in no fixed order.
bool Before(const RaycastResult& a, const RaycastResult& b) {
    if (a.module != b.module) {
        const int pa = a.module != nullptr ? a.module->sortOrderPriority() : 0;
        const int pb = b.module != nullptr ? b.module->sortOrderPriority() : 0;
        if (pa != pb) return pa > pb;
    }
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.index < b.index;
}

}  // namespace

// ------------------------------------------------------------------ raycasters

const std::vector<BaseRaycaster*>& BaseRaycaster::All() { return raycasters(); }

void BaseRaycaster::OnEnable() { raycasters().push_back(this); }

void BaseRaycaster::OnDisable() {
    auto& all = raycasters();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Canvas* GraphicRaycaster::canvas() const { return GetComponent<Canvas>(); }

Camera* GraphicRaycaster::eventCamera() const {
    const Canvas* c = canvas();
    return c != nullptr ? c->EventCamera() : nullptr;
}

// Overlay canvases rank above those seen through a camera, whatever their sorting orders.
int GraphicRaycaster::sortOrderPriority() const {
    const Canvas* c = canvas();
    return c == nullptr || c->IsOverlay() ? 1 : 0;
}

// Tests the entries of the last canvas walk, so callers need an up-to-date frame; RaycastAll sees
// to that.
void GraphicRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
    Canvas* c = canvas();
    if (c == nullptr || !c->IsActiveAndEnabled()) return;
    const Camera* camera = eventCamera();
    // Overlay canvases lie at z = 0 in pixel units, so a ray starting at z = -1000 along +z meets
    // them at the pointer's pixel position.
    const Ray ray = camera != nullptr ? camera->ScreenPointToRay(glm::vec3(data.position, 0.0f))
                                      : Ray(glm::vec3(data.position, -1000.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    const detail::UiFrame& frame = detail::Frame();
    for (const detail::UiEntry& e : frame.entries) {
        // Matching on the raycast canvas keeps a graphic from being reported by both a nested
        // raycaster and an outer one.
        if (e.raycastCanvas != c || e.graphic == nullptr || e.blocked || !e.graphic->raycastTarget) continue;
        const glm::vec3 o = glm::vec3(e.worldToLocal * glm::vec4(ray.origin, 1.0f));
        const glm::vec3 d = glm::vec3(e.worldToLocal * glm::vec4(ray.direction, 0.0f));
        // In local space the graphic is the plane z = 0. A ray parallel to it has no crossing, and
        // a negative distance lies behind the ray's start.
        if (std::fabs(d.z) < 1e-9f) continue;
        const float along = -o.z / d.z;
        if (along < 0.0f) continue;
        if (!RectContains(e.rect, glm::vec2(o + d * along))) continue;
        if (e.mask >= 0 && !detail::InsideMasks(frame, e.mask, ray.origin, ray.direction)) continue;
        RaycastResult r;
        r.gameObject = e.graphic->gameObject();
        r.module = this;
        r.sortingOrder = e.sortingOrder;
        r.depth = e.depth;
        r.screenPosition = data.position;
        r.worldPosition = ray.GetPoint(0.0f);
        results.push_back(r);
    }
}

// ------------------------------------------------------------------ event system

EventSystem* EventSystem::current() {
    // The system enabled earliest is in charge; when it is disabled, the next in the list takes
    // over.
    const auto& all = systems();
    return all.empty() ? nullptr : all.front();
}

void EventSystem::OnEnable() {
    systems().push_back(this);
    // Process holds a reference into this vector while handlers run; with the room reserved,
    // appending up to kMaxFingers pointers does not move the entries.
    pointers_.reserve(Input::kMaxFingers);
    hits_.reserve(64);
    Ref<EventSystem> self(this);
    // Each enabled system registers a callback, but the check against current() lets one of them
    // handle the touches, so events are not sent twice.
    callback_ = Host::AddFrameCallback(FramePhase::EarlyUpdate, [self] {
        EventSystem* es = self.Get();
        if (es != nullptr && es == current()) es->Process();
    });
}

void EventSystem::OnDisable() {
    auto& all = systems();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (callback_ != 0) Host::RemoveFrameCallback(callback_);
    callback_ = 0;
}

// A negative id stands for finger 0. The frame check matters because an entry keeps its last
// pointerEnter after the finger has lifted; until Process has handled the touch this frame, the
// answer is false.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    if (pointerId < 0) pointerId = 0;
    for (const Pointer& p : pointers_) {
        if (p.data.pointerId == pointerId) return p.lastFrame == Time::frameCount() && p.data.pointerEnter != nullptr;
    }
    return false;
}

void EventSystem::RaycastAllNow(const PointerEventData& data, std::vector<RaycastResult>& results) {
    results.clear();
    for (BaseRaycaster* r : raycasters()) {
        if (!r->IsActiveAndEnabled()) continue;
        const std::size_t start = results.size();
        r->Raycast(data, results);
        for (std::size_t i = start; i < results.size(); ++i) {
            if (results[i].module == nullptr) results[i].module = r;
            // The position in the combined list is unique, which gives Before a complete order.
            results[i].index = static_cast<int>(i);
        }
    }
    std::sort(results.begin(), results.end(), Before);
}

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) {
    // Objects may have moved since the last walk, and the raycasters read that walk's copies.
    Canvas::ForceUpdateCanvases();
    RaycastAllNow(data, results);
}

EventSystem::Pointer* EventSystem::PointerFor(int fingerId) {
    for (Pointer& p : pointers_)
        if (p.data.pointerId == fingerId) return &p;
    pointers_.emplace_back();
    pointers_.back().data.pointerId = fingerId;
    return &pointers_.back();
}

void EventSystem::Process() {
    const int frame = Time::frameCount();
    for (const Touch& touch : Input::touches()) {
        Pointer& p = *PointerFor(touch.fingerId);
        PointerEventData& d = p.data;
        // Objects held from earlier frames may be gone.
        d.pointerPress = p.press.Get();
        d.rawPointerPress = p.rawPress.Get();
        d.pointerDrag = p.drag.Get();
        p.lastFrame = frame;
        // On Began, d.position still holds where this finger's previous touch ended, so a
        // difference would show up as a jump.
        d.delta = touch.phase == TouchPhase::Began ? glm::vec2(0.0f) : touch.position - d.position;
        d.position = touch.position;
        RaycastAll(d, hits_);
        d.pointerCurrentRaycast = hits_.empty() ? RaycastResult{} : hits_.front();
        d.pointerEnter = d.pointerCurrentRaycast.gameObject;
        d.enterEventCamera = d.pointerCurrentRaycast.module ? d.pointerCurrentRaycast.module->eventCamera() : nullptr;
        // The steps are not exclusive. A touch that ends still gets a last Drag before its
        // Release, while a canceled one is released without it.
        if (touch.phase == TouchPhase::Began) Press(p);
        if (touch.phase != TouchPhase::Canceled) Drag(p);
        if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled)
            Release(p, touch.phase == TouchPhase::Canceled);
    }
}

// Picks the targets for the whole touch. Later steps use these, not whatever the finger is over,
// except that Release checks the object under it for a click.
void EventSystem::Press(Pointer& p) {
    PointerEventData& d = p.data;
    d.eligibleForClick = true;
    d.dragging = false;
    d.useDragThreshold = true;
    d.pressPosition = d.position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    d.pressEventCamera = d.enterEventCamera;
    GameObject* hit = d.pointerCurrentRaycast.gameObject;
    GameObject* press =
        ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(hit, [&](IPointerDownHandler& h) { h.OnPointerDown(d); });
    // If nothing takes the pointer-down, the click handler found for the hit becomes the press
    // target, so an object that only handles clicks can still be clicked.
    if (press == nullptr) press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit);
    d.pointerPress = press;
    d.rawPointerPress = hit;
    d.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(hit);
    if (d.pointerDrag != nullptr)
        ExecuteEvents::Execute<IInitializePotentialDragHandler>(
            d.pointerDrag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(d); });
    p.press = Ref<GameObject>(d.pointerPress);
    p.rawPress = Ref<GameObject>(d.rawPointerPress);
    p.drag = Ref<GameObject>(d.pointerDrag);
    p.down = true;
}

// Begins the drag once the pointer has moved far enough, then sends OnDrag. The frame that begins
// a drag delivers both calls.
void EventSystem::Drag(Pointer& p) {
    PointerEventData& d = p.data;
    d.pointerDrag = p.drag.Get();
    if (!p.down || d.pointerDrag == nullptr) return;
    if (!d.dragging) {
        const glm::vec2 moved = d.position - d.pressPosition;
        const float threshold = static_cast<float>(pixelDragThreshold);
        // Squared lengths avoid a root: with a threshold of 10, a move of (6, 8) gives 100 against
        // 100 and starts the drag. A handler that clears useDragThreshold in
        // OnInitializePotentialDrag starts it in the frame of the press.
        if (d.useDragThreshold && glm::dot(moved, moved) < threshold * threshold) return;
        ExecuteEvents::Execute<IBeginDragHandler>(d.pointerDrag, [&](IBeginDragHandler& h) { h.OnBeginDrag(d); });
        d.dragging = true;
        // A drag ends any hope of a click; a press on another object is let go.
        d.eligibleForClick = false;
        d.pointerPress = p.press.Get();
        // Clearing the press here keeps Release from sending a second pointer-up. When one object
        // is both pressed and dragged it stays pressed until release, but gets no click.
        if (d.pointerPress != nullptr && d.pointerPress != d.pointerDrag) {
            ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
            d.pointerPress = nullptr;
            d.rawPointerPress = nullptr;
            p.press.Reset();
            p.rawPress.Reset();
        }
    }
    d.pointerDrag = p.drag.Get();
    if (d.dragging && d.pointerDrag != nullptr)
        ExecuteEvents::Execute<IDragHandler>(d.pointerDrag, [&](IDragHandler& h) { h.OnDrag(d); });
}

// Sends pointer-up, then the click, then the end of the drag. A canceled touch skips only the
// click, so pressed and dragging objects can still reset themselves.
void EventSystem::Release(Pointer& p, bool canceled) {
    PointerEventData& d = p.data;
    d.pointerPress = p.press.Get();
    if (d.pointerPress != nullptr)
        ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
    // The click needs the same handler under the finger now as was pressed: sliding off a button
    // loses it, while moving between two children that both resolve to that button keeps it.
    GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(d.pointerCurrentRaycast.gameObject);
    // Fetched again because OnPointerUp may have destroyed the object.
    d.pointerPress = p.press.Get();
    if (!canceled && d.eligibleForClick && d.pointerPress != nullptr && d.pointerPress == clickHandler) {
        ++d.clickCount;
        ExecuteEvents::Execute<IPointerClickHandler>(d.pointerPress,
                                                     [&](IPointerClickHandler& h) { h.OnPointerClick(d); });
    }
    d.pointerDrag = p.drag.Get();
    if (d.dragging && d.pointerDrag != nullptr)
        ExecuteEvents::Execute<IEndDragHandler>(d.pointerDrag, [&](IEndDragHandler& h) { h.OnEndDrag(d); });
    d.pointerPress = d.rawPointerPress = d.pointerDrag = nullptr;
    p.press.Reset();
    p.rawPress.Reset();
    p.drag.Reset();
    d.dragging = false;
    d.eligibleForClick = false;
    p.down = false;
}

}  // namespace Kinet
