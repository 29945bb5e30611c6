/*
 * Draws the editor's simulated ads from plain records. The client bridge changes a record, and a
 * follower component copies it onto the prefab instance in each late update; button presses travel
 * the other way, through weak references to the bridge. All instances sit under one lazily made
 * canvas, each below its own holder object. The holder stays active while the ad is hidden, and it
 * removes itself and the instance once the record is gone or marked destroyed. Views must be
 * enabled before the first bind, since enabling registers the widget types.
 */
#include "mediation/clients/editor_ad_views.h"

#include "kinet/assets.h"
#include "kinet/canvas.h"
#include "kinet/console.h"
#include "kinet/event_system.h"
#include "kinet/graphic.h"
#include "kinet/prefab.h"
#include "kinet/rect_transform.h"
#include "kinet/selectable.h"
#include "kinet/ui.h"
#include "kinet/ui_text.h"

namespace Vendrix::Core::Styles::Editor {

namespace {

bool g_enabled = false;
// Stage() builds a new canvas when this reference no longer yields a live one.
Kinet::Ref<Kinet::Canvas> g_stage;

// Above every window of the game, as the real plugin's ad views are.
constexpr int kStageOrder = 30000;

template <typename T>
T* Part(Kinet::GameObject* root, std::string_view path) {
    // An empty path means the root itself. A missing child and a missing component both give null,
    // so callers need a single check.
    Kinet::Transform* t = path.empty() ? root->transform() : root->transform()->Find(path);
    return t == nullptr ? nullptr : t->gameObject()->GetComponent<T>();
}

Kinet::GameObject* Instantiate(const char* address) {
    auto prefab = Kinet::Resources::Load<Kinet::Prefab>(address);
    if (!prefab) return nullptr;
    Kinet::Canvas* stage = EditorAdViews::Stage();
    Kinet::GameObject* instance = prefab->Instantiate(stage->transform());
    // The instance starts hidden so that it cannot appear with the prefab's placeholder content;
    // the follower shows it once it has been drawn.
    if (instance != nullptr) instance->SetActive(false);
    return instance;
}

void OnClick(Kinet::GameObject* root, std::string_view path, std::function<void()> action) {
    if (auto* button = Part<Kinet::Button>(root, path)) {
        button->onClick.AddListener(std::move(action));
    } else {
        // A prefab without the button is reported and binding goes on, so the other buttons still
        // work.
        Kinet::Debug::LogError("Ad page: no button at " + std::string(path));
    }
}

void SetActive(Kinet::GameObject* object, bool active) {
    // Followers call this every frame, so the object is touched only when its state really
    // changes.
    if (object != nullptr && object->ActiveSelf() != active) object->SetActive(active);
}

Kinet::Color Tint(const Color& c) { return Kinet::Color(c.r, c.g, c.b, c.a); }

// Keeps an instance in step with its record; destroys its holder with the record. It lives on
// an active holder above the instance, so it runs while the instance is hidden.
template <typename Record>
class Follower : public Kinet::Component {
public:
    // Weak, so the follower does not keep a record alive that the bridge has dropped.
    std::weak_ptr<Record> record;
    Kinet::Ref<Kinet::GameObject> instance;

    void LateUpdate() override { Apply(); }
    void Apply() {
        auto held = record.lock();
        Kinet::GameObject* root = instance.Get();
        // A dropped record, one marked destroyed and a lost instance all end the same way.
        // Destroying the holder takes the instance with it, as the instance is its child.
        if (!held || held->destroyed || root == nullptr) {
            Kinet::Object::Destroy(gameObject());
            return;
        }
        // Drawing comes before activation, so an ad that becomes visible already shows its current
        // content.
        Draw(*held, root);
        SetActive(root, held->active);
    }

protected:
    virtual void Draw(const Record& record, Kinet::GameObject* root) = 0;
};

// Copies position, size, colour and detail-page state onto the banner prefab. Parts the prefab
// lacks are skipped.
class BannerFollower final : public Follower<BannerView> {
protected:
    void Draw(const BannerView& view, Kinet::GameObject* root) override {
        if (auto* rect = Part<Kinet::RectTransform>(root, "BannerView")) {
            // Both anchors get the same point, so the banner hangs from one spot of the stage,
            // such as 0.5, 0 for the middle of the lower edge.
            rect->SetAnchorMin({view.anchorX, view.anchorY});
            rect->SetAnchorMax({view.anchorX, view.anchorY});
            rect->SetSizeDelta({view.width, view.height});
            rect->SetAnchoredPosition({view.positionX, view.positionY});
        }
        if (auto* image = Part<Kinet::Image>(root, "BannerView")) {
            // Colour is compared first because this runs every frame; the setter is called only
            // when the record has changed.
            if (!(image->color() == Tint(view.color))) image->SetColor(Tint(view.color));
        }
        if (auto* close = Part<Kinet::Button>(root, "BannerDetailPage/Button")) {
            if (close->interactable() != view.closeButtonInteractable) close->SetInteractable(view.closeButtonInteractable);
        }
        if (auto* page = root->transform()->Find("BannerDetailPage")) SetActive(page->gameObject(), view.detailPageShown);
    }
};

// Keeps the two labels of a full-screen page equal to the record; the description is the one the
// countdown rewrites.
class PageFollower final : public Follower<FullScreenPage> {
protected:
    void Draw(const FullScreenPage& page, Kinet::GameObject* root) override {
        // The pairs hold pointers into the record to avoid copying the texts each frame. Apply
        // keeps the record locked for the whole call, so they stay valid.
        for (auto [path, text] : {std::pair{"Panel/AdContent", &page.adContentText},
                                  std::pair{"Panel/AdDescription", &page.adDescriptionText}}) {
            if (auto* label = Part<Kinet::Text>(root, path)) {
                if (label->text() != *text) label->SetText(*text);
            }
        }
    }
};

// A stretched holder for one instance, carrying its follower.
Kinet::GameObject* Keeper(Kinet::GameObject* instance, const char* name) {
    Kinet::GameObject* keeper = Kinet::GameObject::Create(name, EditorAdViews::Stage()->transform());
    keeper->SetLayer(5);
    auto* rect = keeper->AddComponent<Kinet::RectTransform>();
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetSizeDelta({0, 0});
    // Moves the instance from the stage to the holder, which is what lets the holder's removal
    // clear both.
    instance->transform()->SetParent(keeper->transform(), false);
    return keeper;
}

}  // namespace

void EditorAdViews::Enable(bool on) {
    if (on) {
        // The widget types are registered before the flag is raised, because code that sees the
        // flag may instantiate prefabs at once.
        Kinet::RegisterUiTypes();
        Kinet::RegisterTextWidget();
    }
    // Switching off stops new views from being bound by the bridges; followers already running
    // carry on until their records end.
    g_enabled = on;
}

bool EditorAdViews::Enabled() { return g_enabled; }

Kinet::Canvas* EditorAdViews::Stage() {
    if (Kinet::Canvas* canvas = g_stage.Get()) return canvas;
    Kinet::GameObject* root = Kinet::GameObject::Create("SimulatedAdCanvas");
    root->SetLayer(5);
    root->AddComponent<Kinet::RectTransform>();
    auto* canvas = root->AddComponent<Kinet::Canvas>();
    canvas->SetSortingOrder(kStageOrder);
    auto* scaler = root->AddComponent<Kinet::CanvasScaler>();
    scaler->uiScaleMode = Kinet::CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1080.0f, 1920.0f};
    root->AddComponent<Kinet::GraphicRaycaster>();
    // The canvas has to outlive scene changes, since a banner may stay on screen across them.
    Kinet::Object::DontDestroyOnLoad(root);
    g_stage = canvas;
    return canvas;
}

Kinet::GameObject* EditorAdViews::BindBanner(std::shared_ptr<BannerView> view,
                                             std::weak_ptr<EditorBannerAdClientBridge> bridge, std::string unitId) {
    Kinet::GameObject* instance = Instantiate(BannerView::PrefabPath);
    // Without a record there is nothing to follow, so the instance is returned hidden and without
    // click handlers.
    if (instance == nullptr || !view) return instance;
    // The handler holds the bridge weakly: a button pressed after the bridge is gone does nothing,
    // and the view does not extend the bridge's life.
    OnClick(instance, "BannerView", [bridge, unitId] {
        if (auto b = bridge.lock()) b->ClickBanner(unitId);
    });
    OnClick(instance, "BannerDetailPage/Button", [bridge, unitId] {
        if (auto b = bridge.lock()) b->CloseDetailPage(unitId);
    });
    auto* follower = Keeper(instance, "SimulatedBanner")->AddComponent<BannerFollower>();
    follower->record = view;
    follower->instance = instance;
    // Applied once by hand, so the instance matches its record on return instead of after the next
    // late update.
    follower->Apply();
    return instance;
}

// Works like BindBanner, but the handlers carry no unit id: the bridge takes it from the page
// currently shown.
Kinet::GameObject* EditorAdViews::BindPage(std::shared_ptr<FullScreenPage> page,
                                           std::weak_ptr<EditorFullScreenAdClientBridge> bridge) {
    Kinet::GameObject* instance = Instantiate(FullScreenPage::PrefabPath);
    if (instance == nullptr || !page) return instance;
    OnClick(instance, "Panel/TriggerFailToShowButton", [bridge] {
        if (auto b = bridge.lock()) b->PressFailToShow();
    });
    OnClick(instance, "Panel/TriggerClickButton", [bridge] {
        if (auto b = bridge.lock()) b->PressClick();
    });
    OnClick(instance, "Panel/CloseButton", [bridge] {
        if (auto b = bridge.lock()) b->PressClose();
    });
    auto* follower = Keeper(instance, "SimulatedFullScreenPage")->AddComponent<PageFollower>();
    follower->record = page;
    follower->instance = instance;
    follower->Apply();
    return instance;
}

}  // namespace Vendrix::Core::Styles::Editor
