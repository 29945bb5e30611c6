/*
 * Checks how a RectTransform turns anchors, pivot, size delta and anchored position into a rect
 * and a local position, and how those values read back. The tests resize and reparent rects, move
 * them with tweens, scale them, and map points between the screen and rects on two kinds of
 * canvas. Most geometry checks run on plain rects without a canvas and read the results straight
 * after the setters, so the rects must be up to date without a frame. Tests with tweens advance
 * time through Host::RunFor, and those that depend on canvas scale or placement call
 * Canvas::ForceUpdateCanvases first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kinet/camera.h"
#include "kinet/transform_tweens.h"
#include "ui_test_util.h"

namespace Kinet {
namespace {

class RectTransformTest : public UiFixture {};

// One row of inputs and the values expected from them. The size is the anchor span times the
// parent size, plus the size delta. The local position is the anchor point, taken at the pivot's
// fraction between the two anchors, plus the anchored position. For the top-right row that is 200
// - 10 = 190 and 100 - 20 = 80.
struct RectCase {
    const char* name;
    glm::vec2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Rect rect;             // local, relative to the pivot
    glm::vec2 local;       // local position in a 400 x 200 parent with its pivot at the centre
    // The lower-left corner measured from the minimum anchor and the upper-right corner from the
    // maximum anchor. In the centred row, 10 - 50 = -40 and 10 + 50 = 60 across.
    glm::vec2 offsetMin, offsetMax;
};

TEST_F(RectTransformTest, AnchorsPivotAndOffsetsGiveRectAndLocalPosition) {
    const RectCase cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, 20},
         {-50, -25, 100, 50}, {10, 20}, {-40, -5}, {60, 45}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20},
         {0, 0, 100, 50}, {-190, -80}, {10, 20}, {110, 70}},
        {"top-right, pivot top-right", {1, 1}, {1, 1}, {1, 1}, {100, 50}, {-10, -20},
         {-100, -50, 100, 50}, {190, 80}, {-110, -70}, {-10, -20}},
        {"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0},
         {-190, -80, 380, 160}, {0, 0}, {10, 20}, {-10, -20}},
        {"stretched across the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 60}, {0, -5},
         {-200, -60, 400, 60}, {0, 95}, {0, -65}, {0, -5}},
    };
    // A rect without a parent is as large as its size delta, and its centred pivot makes its edges
    // -200 to 200 and -100 to 100.
    RectTransform* parent = MakeRect("Parent", nullptr, {400, 200});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* rt = MakeRect(c.name, parent, {100, 100});
        rt->SetAnchorMin(c.anchorMin);
        rt->SetAnchorMax(c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetSizeDelta(c.sizeDelta);
        rt->SetAnchoredPosition(c.anchoredPosition);
        ExpectRect(rt->rect(), c.rect.x, c.rect.y, c.rect.width, c.rect.height);
        EXPECT_NEAR(rt->transform()->LocalPosition().x, c.local.x, 1e-3f);
        EXPECT_NEAR(rt->transform()->LocalPosition().y, c.local.y, 1e-3f);
        EXPECT_NEAR(rt->offsetMin().x, c.offsetMin.x, 1e-3f);
        EXPECT_NEAR(rt->offsetMin().y, c.offsetMin.y, 1e-3f);
        EXPECT_NEAR(rt->offsetMax().x, c.offsetMax.x, 1e-3f);
        EXPECT_NEAR(rt->offsetMax().y, c.offsetMax.y, 1e-3f);

        // Setting the offsets back gives the same rect and place.
        RectTransform* copy = MakeRect(std::string(c.name) + " by offsets", parent, {100, 100});
        copy->SetAnchorMin(c.anchorMin);
        copy->SetAnchorMax(c.anchorMax);
        copy->SetPivot(c.pivot);
        copy->SetOffsetMin(c.offsetMin);
        copy->SetOffsetMax(c.offsetMax);
        ExpectRect(copy->rect(), c.rect.x, c.rect.y, c.rect.width, c.rect.height);
        EXPECT_NEAR(copy->anchoredPosition().x, c.anchoredPosition.x, 1e-3f);
        EXPECT_NEAR(copy->anchoredPosition().y, c.anchoredPosition.y, 1e-3f);
    }
}

TEST_F(RectTransformTest, ParentResizeKeepsAnchoredPositionsAndStretchesChildren) {
    RectTransform* parent = MakeRect("Parent", nullptr, {400, 200});
    RectTransform* corner = MakeRect("Corner", parent, {50, 50});
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    corner->SetAnchoredPosition({-30, -30});
    RectTransform* fill = MakeRect("Fill", parent, {0, 0});
    fill->SetAnchorMin({0, 0});
    fill->SetAnchorMax({1, 1});
    RectTransform* inner = MakeRect("Inner", fill, {10, 10});
    inner->SetAnchorMin({0, 0});
    inner->SetAnchorMax({0, 0});
    inner->SetAnchoredPosition({5, 5});

    parent->SetSizeDelta({600, 300});
    EXPECT_NEAR(corner->anchoredPosition().x, -30, 1e-3f);
    // The top-right anchor moves from (200, 100) to (300, 150), and the unchanged offset of -30 is
    // applied from there.
    EXPECT_NEAR(corner->transform()->LocalPosition().x, 270, 1e-3f);
    EXPECT_NEAR(corner->transform()->LocalPosition().y, 120, 1e-3f);
    ExpectRect(fill->rect(), -300, -150, 600, 300);
    // The grandchild follows its stretched parent's corner.
    EXPECT_NEAR(inner->transform()->LocalPosition().x, -295, 1e-3f);
    EXPECT_NEAR(inner->transform()->LocalPosition().y, -145, 1e-3f);
}

TEST_F(RectTransformTest, ReparentingKeepsTheAnchoredPositionOrTheWorldPosition) {
    RectTransform* small = MakeRect("Small", nullptr, {200, 100});
    RectTransform* large = MakeRect("Large", nullptr, {400, 300});
    // Moved off the origin so that local and world positions differ. With both parents at one
    // place, the world position check at the end would prove less.
    large->transform()->SetPosition({50, 40, 0});
    RectTransform* corner = MakeRect("Corner", small, {20, 20});
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    corner->SetAnchoredPosition({-10, -20});
    RectTransform* fill = MakeRect("Fill", small, {-20, -20});
    fill->SetAnchorMin({0, 0});
    fill->SetAnchorMax({1, 1});
    RectTransform* dot = MakeRect("Dot", fill, {4, 4});
    dot->SetAnchorMin({0, 0});
    dot->SetAnchorMax({0, 0});
    dot->SetAnchoredPosition({2, 2});

    // Local values kept: the corner sits at the large parent's top-right corner.
    corner->transform()->SetParent(large->transform(), false);
    EXPECT_NEAR(corner->anchoredPosition().x, -10, 1e-3f);
    EXPECT_NEAR(corner->anchoredPosition().y, -20, 1e-3f);
    // The large parent's top-right corner is at (200, 150) from its pivot, so the corner lands at
    // 200 - 10 and 150 - 20.
    EXPECT_NEAR(corner->transform()->LocalPosition().x, 190, 1e-3f);
    EXPECT_NEAR(corner->transform()->LocalPosition().y, 130, 1e-3f);
    // A stretched rect takes the new parent's size, and its children follow.
    fill->transform()->SetParent(large->transform(), false);
    ExpectRect(fill->rect(), -190, -140, 380, 280);
    // The fill's new lower-left corner (-190, -140) plus the dot's own (2, 2).
    EXPECT_NEAR(dot->transform()->LocalPosition().x, -188, 1e-3f);
    EXPECT_NEAR(dot->transform()->LocalPosition().y, -138, 1e-3f);

    // World position kept: the anchored position is read against the new parent.
    const glm::vec3 world = corner->transform()->Position();
    corner->transform()->SetParent(small->transform(), true);
    EXPECT_NEAR(glm::distance(corner->transform()->Position(), world), 0.0f, 1e-3f);
    // The corner stands at 50 + 190 = 240 across and 40 + 130 = 170 up. The small parent has its
    // top-right anchor at (100, 50) in world space, so the anchored position becomes (140, 120).
    EXPECT_NEAR(corner->anchoredPosition().x, world.x - 100, 1e-3f);
    EXPECT_NEAR(corner->anchoredPosition().y, world.y - 50, 1e-3f);
}

TEST_F(RectTransformTest, LocalMovesAreReadBackAsAnchoredPosition) {
    RectTransform* parent = MakeRect("Parent", nullptr, {400, 200});
    RectTransform* child = MakeRect("Child", parent, {50, 50});
    child->SetAnchorMin({0, 0});
    child->SetAnchorMax({0, 0});
    child->SetAnchoredPosition({10, 10});
    DOLocalMove(*child->transform(), glm::vec3(0, 0, 0), 0.5f);
    Host::RunFor(1.0);
    // The tween writes the local position, not the anchored one. The lower-left anchor is at
    // (-200, -100) from the parent's centre, so a child at the centre reads back as (200, 100).
    EXPECT_NEAR(child->anchoredPosition().x, 200, 1e-3f);
    EXPECT_NEAR(child->anchoredPosition().y, 100, 1e-3f);
    auto tween = DOAnchorPos(*child, glm::vec2(20, 30), 0.5f);
    Host::RunFor(1.0);
    // The same relation the other way: -200 + 20 = -180 and -100 + 30 = -70.
    EXPECT_NEAR(child->transform()->LocalPosition().x, -180, 1e-3f);
    EXPECT_NEAR(child->transform()->LocalPosition().y, -70, 1e-3f);
}

TEST_F(RectTransformTest, FadesDriveGroupsAndGraphicsAndStopWithThem) {
    Canvas* canvas = MakeCanvas();
    RectTransform* panel = MakeRect("Panel", canvas, {100, 100});
    auto* group = panel->gameObject()->AddComponent<CanvasGroup>();
    Image* image = MakeImage("Image", panel, {50, 50});
    image->SetColor(Color(1, 0, 0, 1));
    DOFade(*group, 0.0f, 0.5f);
    DOFade(*image, 0.25f, 0.5f);
    // Stops partway through the 0.5 second fades, to show that the alpha passes through values in
    // between.
    Host::RunFor(0.3);
    EXPECT_GT(group->alpha, 0.0f);
    EXPECT_LT(group->alpha, 1.0f);
    Host::RunFor(0.5);
    // Exact comparison: a finished fade must land on its end value, not merely near it. The red
    // channel must come through untouched as well.
    EXPECT_EQ(group->alpha, 0.0f);
    EXPECT_EQ(image->color().a, 0.25f);
    EXPECT_EQ(image->color().r, 1.0f);
    // A fade whose graphic is destroyed is killed, never stepped.
    auto fade = DOFade(*image, 1.0f, 0.5f);
    Object::Destroy(image->gameObject());
    // Shorter than the fade's 0.5 seconds, so the tween cannot be inactive simply because it ran
    // out.
    Host::RunFor(0.2);
    EXPECT_FALSE(fade->IsActive());
}

TEST_F(RectTransformTest, WorldCornersFollowScaleAndPosition) {
    RectTransform* rt = MakeRect("R", nullptr, {100, 50});
    rt->transform()->SetLocalPosition({200, 300, 0});
    rt->transform()->SetLocalScale({2, 2, 1});
    const auto corners = rt->GetWorldCorners();
    // The 100 x 50 rect doubles to 200 x 100 around its centre at (200, 300). Corners run from the
    // lower left through upper left and upper right to the lower right.
    EXPECT_NEAR(corners[0].x, 100, 1e-3f);
    EXPECT_NEAR(corners[0].y, 250, 1e-3f);
    EXPECT_NEAR(corners[2].x, 300, 1e-3f);
    EXPECT_NEAR(corners[2].y, 350, 1e-3f);
    EXPECT_NEAR(corners[1].y, 350, 1e-3f);
    EXPECT_NEAR(corners[3].x, 300, 1e-3f);
}

TEST_F(RectTransformTest, ScalerMatchesTheReferenceResolution) {
    // The window manager's rule: match height (1) when H / W < the reference's 16 / 9, else width (0).
    struct Case {
        const char* name;
        int w, h;
        // 0 scales by width / 1080 and 1 by height / 1920. In between the two are blended by
        // powers, not averaged: half way, the ratios 2 and 1 give the square root of 2, not 1.5.
        // The canvas size is the screen size divided by that factor.
        float match;
        float factor;
        float canvasW, canvasH;
    } cases[] = {
        {"tall 2.17", 1080, 2344, 0.0f, 1.0f, 1080, 2344},
        {"wide 1.33", 1536, 2048, 1.0f, 2048.0f / 1920.0f, 1536.0f * 1920.0f / 2048.0f, 1920},
        {"exactly 16/9", 720, 1280, 0.0f, 720.0f / 1080.0f, 1080, 1920},
        {"half way", 2160, 1920, 0.5f, std::sqrt(2.0f), 2160 / std::sqrt(2.0f), 1920 / std::sqrt(2.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Application::SetScreen(c.w, c.h, 160.0f);
        Canvas* canvas = MakeCanvas();
        auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
        scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
        scaler->referenceResolution = {1080, 1920};
        const float ratio = scaler->referenceResolution.y / scaler->referenceResolution.x;
        // The half way row skips the rule, which would have chosen 1 for it. The strict comparison
        // sends an exact 16/9 screen to width, though both ratios are 2/3 there and either choice
        // gives the same canvas.
        scaler->matchWidthOrHeight = c.match == 0.5f ? 0.5f : (static_cast<float>(c.h) / c.w < ratio ? 1.0f : 0.0f);
        EXPECT_EQ(scaler->matchWidthOrHeight, c.match);
        // The scaler's fields are set directly, so the update has to run before the scale factor
        // and canvas rect are read.
        Canvas::ForceUpdateCanvases();
        EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4f);
        const Rect r = canvas->GetComponent<RectTransform>()->rect();
        EXPECT_NEAR(r.width, c.canvasW, 0.05f);
        EXPECT_NEAR(r.height, c.canvasH, 0.05f);
        // The canvas covers the screen: its top-right corner is the screen's.
        const auto corners = canvas->GetComponent<RectTransform>()->GetWorldCorners();
        EXPECT_NEAR(corners[2].x, static_cast<float>(c.w), 0.05f);
        EXPECT_NEAR(corners[2].y, static_cast<float>(c.h), 0.05f);
        // Removes the canvas and its scaler at once, so they are gone before the next row changes
        // the screen size.
        Object::DestroyImmediate(canvas->gameObject());
    }
}

TEST_F(RectTransformTest, ScreenPointsMapIntoRectsOnOverlayAndCameraCanvases) {
    // Overlay: world units are pixels.
    Canvas* overlay = MakeCanvas("Overlay");
    RectTransform* box = MakeRect("Box", overlay, {200, 100}, {100, -200});
    Canvas::ForceUpdateCanvases();
    // Filled in by each mapping call below. Those calls use ASSERT_TRUE so that a failed one ends
    // the test before this value is read.
    glm::vec2 local;
    // An overlay canvas needs no camera, hence the null. The box's centre is the screen centre
    // plus its anchored position: 540 + 100 = 640 and 960 - 200 = 760.
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*box, {640, 760}, nullptr, local));
    EXPECT_NEAR(local.x, 0, 1e-2f);
    EXPECT_NEAR(local.y, 0, 1e-2f);
    // The box covers 540 to 740 across and 710 to 810 up. This point is 5 pixels inside the right
    // and top edges, and the next one is 5 past the right edge.
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*box, {735, 805}));
    EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(*box, {745, 760}));

    // A camera canvas at plane distance 10 in front of an orthographic UI camera.
    GameObject* camObject = GameObject::Create("UICamera");
    camObject->transform()->SetPosition({0, 0, -50});
    Camera* camera = camObject->AddComponent<Camera>();
    camera->SetOrthographic(true);
    // Half the height of the view in world units. The 1920 pixel high screen therefore shows 19.2
    // units, or 100 pixels to a unit.
    camera->SetOrthographicSize(9.6f);
    Canvas* ui = MakeCanvas("UI");
    ui->SetRenderMode(RenderMode::ScreenSpaceCamera);
    ui->SetWorldCamera(camera);
    ui->SetPlaneDistance(10);
    RectTransform* target = MakeRect("Target", ui, {100, 100}, {-300, 500});
    Canvas::ForceUpdateCanvases();
    // The camera's z of -50 plus the plane distance of 10.
    EXPECT_NEAR(ui->transform()->Position().z, -40, 1e-3f);
    // The rect's centre sits at its screen point, and the screen point maps back to its centre.
    const glm::vec2 screen = RectTransformUtility::WorldToScreenPoint(camera, target->transform()->Position());
    // Counted from the screen centre: 540 - 300 = 240 and 960 + 500 = 1460.
    EXPECT_NEAR(screen.x, 240, 1e-2f);
    EXPECT_NEAR(screen.y, 1460, 1e-2f);
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*target, {250, 1440}, camera, local));
    // The point lies 250 - 240 = 10 right of the target's centre and 1460 - 1440 = 20 below it.
    // The result is in canvas units, not world units, where 10 pixels would be 0.1.
    EXPECT_NEAR(local.x, 10, 1e-2f);
    EXPECT_NEAR(local.y, -20, 1e-2f);
    // A screen point in the canvas's own rect (relative to its centre).
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*ui->GetComponent<RectTransform>(),
                                                                         {0, 0}, camera, local));
    // The screen's lower-left corner is half of 1080 x 1920 away from the centre of the canvas.
    EXPECT_NEAR(local.x, -540, 1e-2f);
    EXPECT_NEAR(local.y, -960, 1e-2f);
}

}  // namespace
}  // namespace Kinet
