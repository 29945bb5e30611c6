/*
 * Places root canvases on the screen or in front of their camera, then flattens the active
 * hierarchies into one shared frame of entries and masks, which graphic raycasts read.
 * ForceUpdateCanvases drives this: roots are placed first so the walk sees their new size and
 * matrix, and dirty layout causes a rebuild and a second walk. The first canvas enabled installs a
 * LateUpdate callback and a render hook, and disabling the last one removes both. The frame holds
 * raw pointers and copied matrices and rects, so it describes the scene only as of the last walk.
 */
#include "kinet/canvas.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "kinet/batch2d.h"
#include "kinet/camera.h"
#include "kinet/event_system.h"
#include "kinet/graphic.h"
#include "kinet/host.h"
#include "kinet/layout.h"
#include "kinet/particle_system.h"
#include "kinet/screen.h"
#include "kinet/selectable.h"
#include "kinet/time.h"
#include "src/ui_internal.h"

namespace Kinet {
namespace {

// Shared by all canvases. A callback or hook id of 0 means not registered, and `enabled` keeps the
// order of enabling, which is also the order in which roots are walked.
struct Canvases {
    std::vector<Canvas*> enabled;
    Host::CallbackId callback = 0;
    Render2D::HookId hook = 0;
    int lateFrame = -1;  // the frame whose LateUpdate step last brought the canvases up to date
};

Canvases& canvases() {
    static Canvases c;
    return c;
}

template <typename T>
T* Enabled(const GameObject* o) {
    T* c = o->GetComponent<T>();
    return c != nullptr && c->Enabled() ? c : nullptr;
}

glm::mat4 LocalMatrix(const Transform& t) {
    return glm::translate(glm::mat4(1.0f), t.LocalPosition()) * glm::mat4_cast(t.LocalRotation()) *
           glm::scale(glm::mat4(1.0f), t.LocalScale());
}

// Fits a root canvas to the screen. The rect is the screen size divided by the scale factor and
// the transform multiplies it back: at factor 2, a 2160 x 3840 screen gives a 1080 x 1920 rect
// with world scale 2.
void PlaceRoot(Canvas& canvas) {
    GameObject* o = canvas.gameObject();
    RectTransform* rt = o->GetComponent<RectTransform>();
    if (rt == nullptr) rt = o->AddComponent<RectTransform>();
    if (rt == nullptr) return;
    const int w = Screen::width(), h = Screen::height();
    if (auto* scaler = Enabled<CanvasScaler>(o)) {
        canvas.SetScaleFactor(scaler->ComputeScaleFactor(w, h));
        canvas.SetReferencePixelsPerUnit(scaler->referencePixelsPerUnit);
    }
    // A world-space canvas takes the scaler's values but keeps its own rect and transform.
    if (canvas.renderMode() == RenderMode::WorldSpace) return;
    const float s = canvas.scaleFactor();
    rt->SetAnchorMin(glm::vec2(0.0f));
    rt->SetAnchorMax(glm::vec2(0.0f));
    rt->SetPivot(glm::vec2(0.5f));
    rt->SetSizeDelta(glm::vec2(static_cast<float>(w) / s, static_cast<float>(h) / s));

    Transform* t = canvas.transform();
    // Without a camera one world unit is one pixel and the canvas lies at z = 0; GraphicRaycaster
    // builds its cameraless ray on the same convention.
    glm::vec3 position(static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f, 0.0f);
    glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
    float worldScale = s;
    if (const Camera* camera = canvas.EventCamera()) {
        const Transform* ct = camera->transform();
        const float d = canvas.planeDistance();
        position = ct->Position() + ct->Forward() * d;
        rotation = ct->Rotation();
        const float height = static_cast<float>(std::max(1, camera->PixelHeight()));
        // World units covered by one screen pixel at the plane distance. With an orthographic size
        // of 5 and a height of 1000 pixels this is 2 * 5 / 1000 = 0.01.
        const float unitsPerPixel = camera->Orthographic()
                                        ? 2.0f * camera->OrthographicSize() / height
                                        : 2.0f * d * std::tan(glm::radians(camera->FieldOfView()) * 0.5f) / height;
        worldScale = unitsPerPixel * s;
    }
    if (t->Position() != position) t->SetPosition(position);
    if (t->Rotation() != rotation) t->SetRotation(rotation);
    // The scale wanted is a world scale, so the parent's is divided out: world scale 2 under a
    // parent scaled by 4 gives a local scale of 0.5.
    glm::vec3 parentScale(1.0f);
    if (t->Parent() != nullptr) parentScale = t->Parent()->LossyScale();
    const glm::vec3 local = glm::vec3(worldScale) / parentScale;
    if (t->LocalScale() != local) t->SetLocalScale(local);
    rt->ResetAnchorReference();
}

// What a node inherits from its ancestors. It is passed by value, so a change made at one node
// reaches its subtree but not its siblings. A mask of -1 means unclipped; other values index the
// frame's masks.
struct WalkState {
    Canvas* drawCanvas = nullptr;
    int drawIndex = 0;
    int sortingOrder = 0;
    Canvas* raycastCanvas = nullptr;
    float alpha = 1.0f;
    bool blocks = true;
    int mask = -1;
    glm::mat4 localToWorld{1.0f};
};

struct Walker {
    detail::UiFrame& frame;
    std::vector<int>& depth;  // next depth per drawing canvas

    // Visits parents before children and siblings in order, adding at most one entry per object.
    // Matrices are multiplied on the way down, so only the root asks for its full world matrix.
    void Walk(GameObject* o, WalkState s, bool root) {
        Transform* t = o->transform();
        s.localToWorld = root ? t->LocalToWorldMatrix() : s.localToWorld * LocalMatrix(*t);
        if (Canvas* canvas = Enabled<Canvas>(o)) {
            // A nested canvas that does not override sorting stays in its ancestor's drawing
            // canvas and shares its depth counter; an overriding one starts again at depth 0.
            if (root || canvas->overrideSorting()) {
                s.drawCanvas = canvas;
                s.drawIndex = static_cast<int>(frame.drawCanvases.size());
                s.sortingOrder = canvas->sortingOrder();
                frame.drawCanvases.push_back(canvas);
                depth.push_back(0);
            }
            // A nested canvas without a raycaster leaves its graphics to the ancestor's. With one
            // it takes them over, even if that raycaster is disabled, in which case they receive
            // no hits.
            if (o->GetComponent<GraphicRaycaster>() != nullptr) s.raycastCanvas = canvas;
        }
        if (CanvasGroup* group = Enabled<CanvasGroup>(o)) {
            // Alphas multiply down the tree: 0.5 inside 0.5 gives 0.25. A group that ignores its
            // parents starts afresh and stays at 0.5.
            if (group->ignoreParentGroups) {
                s.alpha = group->alpha;
                s.blocks = group->blocksRaycasts;
            } else {
                s.alpha *= group->alpha;
                s.blocks = s.blocks && group->blocksRaycasts;
            }
        }
        if (LayoutGroup* layout = Enabled<LayoutGroup>(o)) {
            // Marked during the walk because ForceUpdateCanvases checks for dirty layout right
            // after it.
            if (layout->ChildrenChanged()) layout->SetDirty();
        }
        if (Selectable* selectable = Enabled<Selectable>(o)) selectable->RefreshTint();

        Graphic* graphic = Enabled<Graphic>(o);
        Component* renderer = nullptr;
        if (graphic == nullptr) {
            if (auto* sprite = Enabled<SpriteRenderer>(o)) renderer = sprite;
            else if (auto* particles = Enabled<ParticleSystem>(o)) renderer = particles;
        }
        const RectTransform* rt = o->GetComponent<RectTransform>();
        if (graphic != nullptr || renderer != nullptr) {
            detail::UiEntry e;
            e.graphic = graphic;
            e.renderer = renderer;
            e.localToWorld = s.localToWorld;
            e.worldToLocal = glm::inverse(s.localToWorld);
            if (rt != nullptr) e.rect = rt->rect();
            e.mask = s.mask;
            e.blocked = !s.blocks;
            e.groupAlpha = s.alpha;
            // Depth counts up in walk order within the drawing canvas, so a panel with two
            // childless buttons gets 0, 1 and 2, and later means nearer the front.
            e.depth = depth[static_cast<std::size_t>(s.drawIndex)]++;
            e.sortingOrder = s.sortingOrder;
            e.drawCanvas = s.drawCanvas;
            e.raycastCanvas = s.raycastCanvas;
            frame.entries.push_back(e);
        }
        // Runs after the object's own entry is added, so a mask clips its descendants but not its
        // own graphic.
        if (RectMask2D* mask = Enabled<RectMask2D>(o); mask != nullptr && rt != nullptr) {
            detail::UiMask m;
            m.mask = mask;
            m.localToWorld = s.localToWorld;
            m.worldToLocal = glm::inverse(s.localToWorld);
            m.rect = rt->rect();
            m.parent = s.mask;
            // The index is taken before the push, so a mask's parent has a lower index than the
            // mask and the climb in InsideMasks ends.
            s.mask = static_cast<int>(frame.masks.size());
            frame.masks.push_back(m);
        }
        // ActiveSelf is enough here, since WalkAll checked the root with ActiveInHierarchy and
        // inactive children are not entered.
        for (int i = 0; i < t->ChildCount(); ++i) {
            GameObject* child = t->GetChild(i)->gameObject();
            if (child->ActiveSelf() && !child->IsDestroyed()) Walk(child, s, false);
        }
    }
};

void WalkAll() {
    detail::UiFrame& frame = detail::Frame();
    frame.entries.clear();
    frame.masks.clear();
    frame.drawCanvases.clear();
    static std::vector<int> depth;
    depth.clear();
    Walker walker{frame, depth};
    for (Canvas* canvas : canvases().enabled) {
        // Nested canvases are reached through their root; walking them here too would add their
        // entries twice.
        if (!canvas->isRootCanvas() || !canvas->gameObject()->ActiveInHierarchy()) continue;
        walker.Walk(canvas->gameObject(), WalkState{}, true);
    }
}

}  // namespace

namespace detail {

UiFrame& Frame() {
    static UiFrame frame;
    return frame;
}

// True if the ray passes through the rect of `mask` and of each mask above it; -1 passes at once.
// Masks may lie in different planes, so the world ray is intersected with each one separately.
bool InsideMasks(const UiFrame& frame, int mask, const glm::vec3& origin, const glm::vec3& direction) {
    for (int m = mask; m >= 0; m = frame.masks[static_cast<std::size_t>(m)].parent) {
        const UiMask& k = frame.masks[static_cast<std::size_t>(m)];
        const glm::vec3 o = glm::vec3(k.worldToLocal * glm::vec4(origin, 1.0f));
        const glm::vec3 d = glm::vec3(k.worldToLocal * glm::vec4(direction, 0.0f));
        if (std::fabs(d.z) < 1e-9f) return false;
        const float along = -o.z / d.z;
        const glm::vec2 p = glm::vec2(o + d * along);
        if (!RectContains(k.rect, p)) return false;
    }
    return true;
}

}  // namespace detail

// ------------------------------------------------------------------ Canvas

bool Canvas::isRootCanvas() const {
    // Disabled canvases do not count, so disabling a parent canvas can turn a nested one into a
    // root.
    const GameObject* parent = gameObject()->ParentObject();
    for (; parent != nullptr; parent = parent->ParentObject()) {
        if (auto* c = parent->GetComponent<Canvas>(); c != nullptr && c->Enabled()) return false;
    }
    return true;
}

Canvas* Canvas::rootCanvas() const {
    Canvas* root = const_cast<Canvas*>(this);
    for (const GameObject* o = gameObject()->ParentObject(); o != nullptr; o = o->ParentObject()) {
        if (auto* c = o->GetComponent<Canvas>(); c != nullptr && c->Enabled()) root = c;
    }
    return root;
}

// An order of its own applies when overriding or when no enabled canvas is above; otherwise the
// nearest enabled ancestor is asked, which may in turn defer to its own.
int Canvas::EffectiveSortingOrder() const {
    if (overrideSorting_) return sortingOrder_;
    for (const GameObject* o = gameObject()->ParentObject(); o != nullptr; o = o->ParentObject()) {
        if (auto* c = o->GetComponent<Canvas>(); c != nullptr && c->Enabled()) return c->EffectiveSortingOrder();
    }
    return sortingOrder_;
}

// The root decides for nested canvases. A root in a camera mode with no camera set also returns
// null and so counts as an overlay.
Camera* Canvas::EventCamera() const {
    const Canvas* root = rootCanvas();
    if (root->renderMode_ == RenderMode::ScreenSpaceOverlay) return nullptr;
    return root->worldCamera_.Get();
}

bool Canvas::IsOverlay() const { return EventCamera() == nullptr; }

const std::vector<Canvas*>& Canvas::AllCanvases() { return canvases().enabled; }

void Canvas::OnEnable() {
    Canvases& c = canvases();
    c.enabled.push_back(this);
    if (c.callback == 0) {
        // Canvases stay current even where nothing draws (headless logic runs, tools).
        c.callback = Host::AddFrameCallback(FramePhase::LateUpdate, [] {
            Canvas::ForceUpdateCanvases();
            canvases().lateFrame = Time::frameCount();
        });
    }
    if (c.hook == 0) {
        c.hook = Render2D::AddCanvasHook([] {
            // Nothing moves between the LateUpdate step and the render step; a one-shot render
            // outside the frame brings the canvases up to date first.
            if (!Host::InFrame() || canvases().lateFrame != Time::frameCount()) Canvas::ForceUpdateCanvases();
            detail::FillBatches();
        });
    }
    detail::AttachDrawing(*this);
}

void Canvas::OnDisable() {
    Canvases& c = canvases();
    c.enabled.erase(std::remove(c.enabled.begin(), c.enabled.end(), this), c.enabled.end());
    detail::DetachDrawing(*this);
    if (c.enabled.empty() && c.callback != 0) {
        Host::RemoveFrameCallback(c.callback);
        c.callback = 0;
    }
    if (c.enabled.empty() && c.hook != 0) {
        Render2D::RemoveHook(c.hook);
        c.hook = 0;
    }
}

void Canvas::ForceUpdateCanvases() {
    for (Canvas* canvas : canvases().enabled) {
        if (canvas->isRootCanvas() && canvas->gameObject()->ActiveInHierarchy()) PlaceRoot(*canvas);
    }
    // The rebuild can move or resize rects already copied into the frame, hence the second walk.
    // Layout marked dirty during that second walk waits for the next update.
    WalkAll();
    if (LayoutRebuilder::HasDirty()) {
        LayoutRebuilder::RebuildDirty();
        WalkAll();
    }
}

// ------------------------------------------------------------------ CanvasScaler

float CanvasScaler::ComputeScaleFactor(int screenWidth, int screenHeight) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
    const float rw = referenceResolution.x > 0.0f ? referenceResolution.x : 1.0f;
    const float rh = referenceResolution.y > 0.0f ? referenceResolution.y : 1.0f;
    const float sw = static_cast<float>(screenWidth) / rw;
    const float sh = static_cast<float>(screenHeight) / rh;
    switch (screenMatchMode) {
        // Expand takes the smaller ratio, so the canvas is at least the reference size on both
        // axes; Shrink takes the larger, so it is at most that size.
        case ScreenMatchMode::Expand: return std::min(sw, sh);
        case ScreenMatchMode::Shrink: return std::max(sw, sh);
        case ScreenMatchMode::MatchWidthOrHeight:
        default: {
            const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
            // Blending logarithms makes doubling and halving cancel out: ratios 2 and 0.5 at match
            // 0.5 give 2^0 = 1, where a plain average would give 1.25. A match of 0 follows the
            // width and 1 the height.
            const float logW = std::log2(sw), logH = std::log2(sh);
            return std::exp2(logW + (logH - logW) * m);
        }
    }
}

}  // namespace Kinet
