/*
 * Checks how touches find their widget and what follows: hit order, clicks, drags and scrolling,
 * group state and the press tint. The fixture gives each test an EventSystem; tests build widgets,
 * feed raw touches through Frame() and then look at the results. Touches are sent during the input
 * step and handled before Update in the same frame, so one Frame() call is one step of a gesture.
 * Expected positions are in pixels of a 1080 × 1920 screen with the origin at the lower left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kinet/camera.h"
#include "kinet/scene.h"
#include "kinet/time.h"
#include "ui_test_util.h"

namespace Kinet {
namespace {

// An immediate-mode window's raycaster: reports its own object over a fixed screen rectangle.
class WindowRaycaster final : public BaseRaycaster {
public:
    Rect area{0, 0, 0, 0};
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) override {
        // Hits are appended and a miss adds nothing, because the list is shared with the other
        // raycasters.
        if (!RectContains(area, data.position)) return;
        // Only the object is filled in; the remaining members keep their defaults, and the hit's
        // rank follows from those.
        RaycastResult r;
        r.gameObject = gameObject();
        results.push_back(r);
    }
};

class EventSystemTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        GameObject* o = GameObject::Create("EventSystem");
        events_ = o->AddComponent<EventSystem>();
    }
    // The name of the first hit at the screen's centre ("" for none).
    std::string TopAtCentre() {
        // Asks the raycasters directly, with no frame run since the widgets were built, so hits
        // must be right for objects made a moment ago.
        PointerEventData data;
        data.position = {540, 960};
        std::vector<RaycastResult> hits;
        events_->RaycastAll(data, hits);
        return hits.empty() ? "" : hits.front().gameObject->Name();
    }
    // One frame with `sources` reporting raw input in its input step.
    void Frame(const std::function<void()>& sources = {}) {
        // An id of 0 means that nothing was registered. The callback is removed after its frame,
        // or the same touch would be sent again in the next one.
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
public:
    Camera* MakeCamera() {
        GameObject* o = GameObject::Create("UICamera");
        o->transform()->SetPosition({0, 0, -100});
        Camera* camera = o->AddComponent<Camera>();
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(9.6f);
        return camera;
    }
    // No target graphic is set, yet the tint tests read the fade from this Image, so the button
    // must find the graphic on its own object. The listener keeps the pointer to clicks, so that
    // vector has to outlive the presses.
    Button* MakeButton(const std::string& name, Component* parent, glm::vec2 size, glm::vec2 position,
                       std::vector<std::string>* clicks) {
        Image* image = MakeImage(name, parent, size, position);
        Button* button = image->gameObject()->AddComponent<Button>();
        button->onClick.AddListener([clicks, name] { clicks->push_back(name); });
        return button;
    }

    EventSystem* events_ = nullptr;
};

// Each case builds its own scene and names the object expected on top at the centre.
TEST_F(EventSystemTest, RaycastOrder) {
    struct Case {
        const char* name;
        std::function<void(EventSystemTest&)> build;
        const char* top;
    };
    const Case cases[] = {
        {"overlay over a camera canvas drawn later",
         [](EventSystemTest& t) {
             // The camera canvas has order 50 and still loses: an overlay canvas comes first
             // whatever the numbers.
             Canvas* overlay = t.MakeCanvas("Overlay");
             MakeImage("OverlayImage", overlay, {200, 200});
             Canvas* ui = t.MakeCanvas("UI", 50);
             ui->SetRenderMode(RenderMode::ScreenSpaceCamera);
             ui->SetWorldCamera(t.MakeCamera());
             MakeImage("CameraImage", ui, {200, 200});
         },
         "OverlayImage"},
        {"override sorting 999 over a later sibling at 0",
         [](EventSystemTest& t) {
             // Toasts comes before Window in the hierarchy, so only the overriding order can lift
             // it.
             Canvas* root = t.MakeCanvas("Root");
             RectTransform* toasts = MakeRect("Toasts", root, {400, 400});
             Canvas* nested = toasts->gameObject()->AddComponent<Canvas>();
             nested->SetOverrideSorting(true);
             nested->SetSortingOrder(999);
             MakeImage("Toast", toasts, {200, 200});
             MakeImage("Window", root, {300, 300});
         },
         "Toast"},
        {"a nested canvas without override draws in order",
         [](EventSystemTest& t) {
             // The same 999 without the override has no effect, and the later sibling wins.
             Canvas* root = t.MakeCanvas("Root");
             RectTransform* panel = MakeRect("Panel", root, {400, 400});
             panel->gameObject()->AddComponent<Canvas>()->SetSortingOrder(999);
             MakeImage("InNested", panel, {200, 200});
             MakeImage("Later", root, {300, 300});
         },
         "Later"},
        {"later sibling on top",
         [](EventSystemTest& t) {
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("First", root, {200, 200});
             MakeImage("Second", root, {200, 200});
         },
         "Second"},
        {"a child above its parent",
         [](EventSystemTest& t) {
             Canvas* root = t.MakeCanvas("Root");
             Image* parent = MakeImage("Parent", root, {400, 400});
             MakeImage("Child", parent, {100, 100});
         },
         "Child"},
        {"raycast target off lets the one below take it",
         [](EventSystemTest& t) {
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Below", root, {200, 200});
             MakeImage("Decoration", root, {200, 200})->raycastTarget = false;
         },
         "Below"},
        {"alpha 0 still blocks",
         [](EventSystemTest& t) {
             // The image covers the whole screen but cannot be seen; drawing nothing does not stop
             // it from taking hits.
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Below", root, {200, 200});
             MakeImage("RaycastMask", root, {1080, 1920})->SetColor(Color(0, 0, 0, 0));
         },
         "RaycastMask"},
        {"a group that does not block raycasts passes touches through",
         [](EventSystemTest& t) {
             // The image in the group is later and would win if its group blocked raycasts.
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Below", root, {200, 200});
             RectTransform* panel = MakeRect("Panel", root, {400, 400});
             panel->gameObject()->AddComponent<CanvasGroup>()->blocksRaycasts = false;
             MakeImage("InGroup", panel, {200, 200});
         },
         "Below"},
        {"a mask clips hits outside its rect",
         [](EventSystemTest& t) {
             // Measured from the centre, the mask spans x 250 to 350. The image is shifted back by
             // 300 and spans -500 to 500, so the centre is inside the image but outside the mask.
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Below", root, {200, 200});
             RectTransform* viewport = MakeRect("Viewport", root, {100, 100}, {300, 0});
             viewport->gameObject()->AddComponent<RectMask2D>();
             // Spans the centre, but its mask does not.
             MakeImage("Clipped", viewport, {1000, 100}, {-300, 0});
         },
         "Below"},
        {"inside the mask it is hit",
         [](EventSystemTest& t) {
             // Here the mask spans -50 to 50, and the centre passes both tests.
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Below", root, {200, 200});
             RectTransform* viewport = MakeRect("Viewport", root, {100, 100});
             viewport->gameObject()->AddComponent<RectMask2D>();
             MakeImage("Shown", viewport, {1000, 100});
         },
         "Shown"},
        {"a canvas with its raycaster off lets touches through",
         [](EventSystemTest& t) {
             Canvas* lower = t.MakeCanvas("Lower", 0);
             MakeImage("LowerImage", lower, {200, 200});
             Canvas* upper = t.MakeCanvas("Upper", 10);
             MakeImage("UpperImage", upper, {200, 200});
             upper->GetComponent<GraphicRaycaster>()->SetEnabled(false);
         },
         "LowerImage"},
        {"a custom raycaster above a camera canvas",
         [](EventSystemTest& t) {
             // The area spans 500 to 600 by 900 to 1000 and holds the point (540, 960). The
             // canvas's order of 100 does not put it ahead.
             Canvas* ui = t.MakeCanvas("UI", 100);
             ui->SetRenderMode(RenderMode::ScreenSpaceCamera);
             ui->SetWorldCamera(t.MakeCamera());
             MakeImage("CameraImage", ui, {200, 200});
             GameObject::Create("ConsoleWindow")->AddComponent<WindowRaycaster>()->area = Rect{500, 900, 100, 100};
         },
         "ConsoleWindow"},
        {"higher sorting order first",
         [](EventSystemTest& t) {
             // The higher canvas is made first, so creation order alone would give the wrong
             // answer.
             Canvas* high = t.MakeCanvas("High", 5);
             MakeImage("HighImage", high, {200, 200});
             Canvas* low = t.MakeCanvas("Low", 1);
             MakeImage("LowImage", low, {200, 200});
         },
         "HighImage"},
        {"inactive and disabled graphics are not hit",
         [](EventSystemTest& t) {
             // Covers both ways to switch off: the whole object inactive, and just the component
             // disabled.
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Below", root, {200, 200});
             MakeImage("Hidden", root, {200, 200})->gameObject()->SetActive(false);
             MakeImage("Disabled", root, {200, 200})->SetEnabled(false);
         },
         "Below"},
        {"nothing under the point",
         [](EventSystemTest& t) {
             Canvas* root = t.MakeCanvas("Root");
             MakeImage("Aside", root, {100, 100}, {300, 300});
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.build(*this);
        EXPECT_EQ(TopAtCentre(), c.top);
        // Clears the scene but keeps the event system. The removal is immediate because no frame
        // runs between cases, and leftovers would be hit in the next one.
        for (GameObject* root : SceneManager::GetActiveScene().GetRootGameObjects()) {
            if (root != events_->gameObject()) Object::DestroyImmediate(root);
        }
    }
}

TEST_F(EventSystemTest, ClickNeedsDownAndUpOnTheSameObjectWithoutADrag) {
    Canvas* root = MakeCanvas();
    std::vector<std::string> clicks;
    MakeButton("Play", root, {200, 100}, {0, 0}, &clicks);
    // The list reaches from 800 to 200 below the centre and the Play button only 50 below it, so
    // the two never compete for a touch.
    RectTransform* view = MakeRect("List", root, {600, 600}, {0, -500});
    auto* scroll = view->gameObject()->AddComponent<ScrollRect>();
    // First in order, the backdrop lies under the content and leaves the cards on top for hits.
    MakeImage("ViewportImage", view, {600, 600})->gameObject()->transform()->SetAsFirstSibling();
    RectTransform* content = MakeRect("Content", view, {600, 1200});
    scroll->SetContent(content);
    scroll->horizontal = false;
    MakeButton("Card", content, {300, 100}, {0, 0}, &clicks);
    Host::RunFrames(1);
    // The card sits at the content's centre. The point is taken after a frame has run, and a null
    // camera fits the overlay canvas.
    const glm::vec2 card = RectTransformUtility::WorldToScreenPoint(nullptr, content->transform()->Position());

    struct Case {
        const char* name;
        glm::vec2 down;
        std::vector<glm::vec2> moves;
        std::vector<std::string> clicks;
    };
    // The wobble ends about 9 pixels from the press and still counts as a tap. Play's move of
    // about 45 pixels also keeps its click, since nothing above it handles drags. The card loses
    // its click after 40 pixels because the list begins to drag, even though the finger returns to
    // within 5.
    const Case cases[] = {
        {"tap", {540, 960}, {}, {"Play"}},
        {"small wobble under the threshold", {540, 960}, {{545, 963}, {548, 965}}, {"Play"}},
        {"slide off the button", {540, 960}, {{900, 1500}}, {}},
        {"off and back onto it without a drag handler", {540, 960}, {{560, 1000}, {541, 961}}, {"Play"}},
        {"tap on a card in the list", card, {}, {"Card"}},
        {"drag the list over a card", card, {card + glm::vec2(0, 40), card + glm::vec2(0, 5)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        Frame([&] { Input::TouchDown(0, c.down); });
        for (const glm::vec2 m : c.moves) Frame([&] { Input::TouchMove(0, m); });
        Frame([&] { Input::TouchUp(0); });
        // One frame without input, so that anything trailing the release is counted too.
        Frame();
        EXPECT_EQ(clicks, c.clicks);
        // Puts the content back in the middle and stops any glide; otherwise the card would no
        // longer be at the point worked out above.
        scroll->SetVerticalNormalizedPosition(0.5f);
        scroll->StopMovement();
        Host::RunFrames(1);
    }
}

TEST_F(EventSystemTest, DragMovesTheScrollContentAndClickHandlersRunBeforeUpdate) {
    Canvas* root = MakeCanvas();
    RectTransform* view = MakeRect("List", root, {600, 600});
    auto* scroll = view->gameObject()->AddComponent<ScrollRect>();
    MakeImage("Back", view, {600, 600});
    RectTransform* content = MakeRect("Content", view, {600, 1800});
    // With pivot and anchors at the top edge, an anchored y of 0 is the top of the list and grows
    // as the content moves up, to 1800 - 600 = 1200 at the bottom.
    content->SetPivot({0.5f, 1});
    content->SetAnchorMin({0.5f, 1});
    content->SetAnchorMax({0.5f, 1});
    content->SetAnchoredPosition({0, 0});
    scroll->SetContent(content);
    scroll->movementType = ScrollRect::MovementType::Clamped;
    scroll->inertia = false;
    Host::RunFrames(1);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f, 1e-4f);
    Frame([] { Input::TouchDown(0, {540, 900}); });
    Frame([] { Input::TouchMove(0, {540, 1000}); });
    Frame([] { Input::TouchMove(0, {540, 1200}); });
    // The drag starts where it passed the threshold, not where the finger went down.
    EXPECT_NEAR(content->anchoredPosition().y, 200, 1e-3f);
    // The move from 1000 to 1200 covers 200 of the 1200 available, leaving about 0.833.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f - 200.0f / 1200.0f, 1e-4f);
    // Clamped at the bottom.
    Frame([] { Input::TouchMove(0, {540, 2400}); });
    // From 1000 to 2400 would be 1400, which is cut to 1200.
    EXPECT_NEAR(content->anchoredPosition().y, 1200, 1e-3f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.0f, 1e-4f);
    Frame([] { Input::TouchUp(0); });

    // The frame a touch begins on a widget, Update already knows.
    struct Probe : Component {
        EventSystem* events = nullptr;
        std::vector<bool> seen;
        // Records one value per frame, as seen by Update after the input step.
        void Update() override { seen.push_back(events->IsPointerOverGameObject(0)); }
    };
    auto* probe = GameObject::Create("Probe")->AddComponent<Probe>();
    probe->events = events_;
    Frame();
    Frame([] { Input::TouchDown(0, {540, 960}); });
    Frame([] { Input::TouchUp(0); });
    Frame([] { Input::TouchDown(0, {10, 10}); });
    Frame([] { Input::TouchUp(0); });
    // Idle, down on the list, up, down in the corner, up. The release frame still reports true, so
    // Update can tell that the lifted finger was on a widget. The corner point (10, 10) lies
    // outside the list.
    EXPECT_EQ(probe->seen, (std::vector<bool>{false, true, true, false, false}));
    // Finger 1 was not used, so pointers are told apart by id.
    EXPECT_TRUE(!events_->IsPointerOverGameObject(1));
}

TEST_F(EventSystemTest, ReleasedDragsGlideOnAndOverscrollSpringsBack) {
    Canvas* root = MakeCanvas();
    RectTransform* view = MakeRect("List", root, {600, 600});
    auto* scroll = view->gameObject()->AddComponent<ScrollRect>();
    MakeImage("Back", view, {600, 600});
    RectTransform* content = MakeRect("Content", view, {600, 3000});
    content->SetPivot({0.5f, 1});
    content->SetAnchorMin({0.5f, 1});
    content->SetAnchorMax({0.5f, 1});
    content->SetAnchoredPosition({0, 0});
    scroll->SetContent(content);
    scroll->horizontal = false;
    Host::RunFrames(1);
    // A fling: the content keeps moving after the finger lifts, ever slower, and stops.
    Frame([] { Input::TouchDown(0, {540, 700}); });
    // Seven moves, from 740 to 1100, give the list a steady upward speed to carry on with.
    for (int y = 740; y <= 1100; y += 60) Frame([y] { Input::TouchMove(0, {540, static_cast<float>(y)}); });
    Frame([] { Input::TouchUp(0); });
    const float released = content->anchoredPosition().y;
    Host::RunFrames(5);
    const float later = content->anchoredPosition().y;
    // Without inertia the position would stay where the finger left it.
    EXPECT_GT(later, released + 1.0f);
    const float speed = scroll->velocity().y;
    Host::RunFrames(5);
    EXPECT_LT(scroll->velocity().y, speed);
    Host::RunFor(10.0);
    // An exact zero, so the glide has to end and not just fade ever further.
    EXPECT_EQ(scroll->velocity().y, 0.0f);

    // Pulled past the top, it springs back to it.
    scroll->SetVerticalNormalizedPosition(1.0f);
    // Lets the jump to the top settle before the next touch begins.
    Host::RunFrames(1);
    Frame([] { Input::TouchDown(0, {540, 900}); });
    for (int y = 860; y >= 500; y -= 60) Frame([y] { Input::TouchMove(0, {540, static_cast<float>(y)}); });
    // The finger goes 360 pixels down after its first move. Asking for only 50 keeps the check
    // independent of how strongly the list resists.
    EXPECT_LT(content->anchoredPosition().y, -50.0f);
    Frame([] { Input::TouchUp(0); });
    Host::RunFor(2.0);
    // Two seconds are enough to return, within half a unit.
    EXPECT_NEAR(content->anchoredPosition().y, 0.0f, 0.5f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f, 1e-3f);
}

// Alpha and interaction both pass down through nested groups, and ignoreParentGroups cuts off
// both.
TEST_F(EventSystemTest, GroupsMultiplyAlphaAndSwitchInteractionOff) {
    Canvas* root = MakeCanvas();
    RectTransform* outer = MakeRect("Outer", root, {800, 800});
    auto* outerGroup = outer->gameObject()->AddComponent<CanvasGroup>();
    outerGroup->alpha = 0.5f;
    RectTransform* inner = MakeRect("Inner", outer, {600, 600});
    auto* innerGroup = inner->gameObject()->AddComponent<CanvasGroup>();
    innerGroup->alpha = 0.5f;
    std::vector<std::string> clicks;
    Button* button = MakeButton("Button", inner, {200, 200}, {0, 0}, &clicks);
    Image* image = button->GetComponent<Image>();
    image->SetColor(Color(1, 1, 1, 0.8f));

    // In the last case the outer group is off and at 0.2, but the inner one ignores it and keeps
    // its own 0.5 and its clicks.
    struct Case {
        const char* name;
        float outerAlpha;
        bool outerInteractable, innerInteractable, ignoreParents;
        float alpha;
        bool interactable;
    } cases[] = {
        {"nested groups multiply", 0.5f, true, true, false, 0.25f, true},
        {"outer group off", 0.5f, false, true, false, 0.25f, false},
        {"inner group off", 0.5f, true, false, false, 0.25f, false},
        {"ignoring parents", 0.2f, false, true, true, 0.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outerGroup->alpha = c.outerAlpha;
        outerGroup->interactable = c.outerInteractable;
        innerGroup->interactable = c.innerInteractable;
        innerGroup->ignoreParentGroups = c.ignoreParents;
        Host::RunFor(0.2);  // past the tint's 0.1 s fade
        EXPECT_NEAR(image->InheritedAlpha(), c.alpha, 1e-5f);
        // Group alpha times the image's own 0.8: 0.25 × 0.8 = 0.2 for a working button. A disabled
        // one is also multiplied by its disabled tint, which is why the fade has to be over by
        // now.
        EXPECT_NEAR(image->DrawColor().a, c.alpha * 0.8f * (c.interactable ? 1.0f : button->colors.disabledColor.a), 1e-4f);
        EXPECT_EQ(button->IsInteractable(), c.interactable);
        EXPECT_EQ(button->CurrentState(), c.interactable ? Selectable::State::Normal : Selectable::State::Disabled);
        clicks.clear();
        Frame([] { Input::TouchDown(0, {540, 960}); });
        Frame([] { Input::TouchUp(0); });
        // The button still lies under the finger when its group is off; it just does not click.
        EXPECT_EQ(clicks.size(), c.interactable ? 1u : 0u);
    }
}

TEST_F(EventSystemTest, APressFadesTheTintOnUnscaledTime) {
    Canvas* root = MakeCanvas();
    std::vector<std::string> clicks;
    Button* button = MakeButton("Play", root, {200, 200}, {0, 0}, &clicks);
    Image* image = button->GetComponent<Image>();
    // With game time stopped, a fade on scaled time would not move at all.
    Time::SetTimeScale(0.0f);
    Frame([] { Input::TouchDown(0, {540, 960}); });
    // The state changes in the frame of the touch, ahead of the colour.
    EXPECT_EQ(button->CurrentState(), Selectable::State::Pressed);
    EXPECT_NEAR(image->tintColor().r, 1.0f, 1e-4f);  // the fade starts in the next frame
    // Halfway through the 0.1 s fade, the tint must lie strictly between white and the pressed
    // colour.
    Host::RunFor(0.05);
    EXPECT_GT(image->tintColor().r, button->colors.pressedColor.r + 0.01f);
    EXPECT_LT(image->tintColor().r, 1.0f);
    Host::RunFor(0.1);
    EXPECT_NEAR(image->tintColor().r, button->colors.pressedColor.r, 1e-4f);
    Frame([] { Input::TouchUp(0); });
    Host::RunFor(0.2);
    EXPECT_NEAR(image->tintColor().r, 1.0f, 1e-4f);
    // The click arrives although time stands still.
    EXPECT_EQ(clicks.size(), 1u);
    // The time scale is global and would slow later tests.
    Time::SetTimeScale(1.0f);
}

TEST_F(EventSystemTest, ReplacedClickEventKeepsOnlyNewListeners) {
    Canvas* root = MakeCanvas();
    std::vector<std::string> clicks;
    Button* button = MakeButton("Play", root, {200, 200}, {0, 0}, &clicks);
    // Moving takes the "Play" listener along; the fresh event assigned next starts with none, so
    // the old listener runs only if something invokes kept.
    ButtonClickedEvent kept = std::move(button->onClick);
    button->onClick = ButtonClickedEvent{};
    // Captures by reference, so kept must stay alive as long as the button can be pressed.
    button->onClick.AddListener([&] {
        clicks.push_back("rerouted");
        kept.Invoke();
    });
    button->Press();
    // "rerouted" comes first, as it is pushed before the old event is invoked. A third entry would
    // mean that the old listener had stayed on the button.
    EXPECT_EQ(clicks, (std::vector<std::string>{"rerouted", "Play"}));
    button->onClick.RemoveAllListeners();
    clicks.clear();
    button->Press();
    EXPECT_TRUE(clicks.empty());
}

}  // namespace
}  // namespace Kinet
