/*
 * Checks the numbers that layout groups, content size fitters, images and scroll rects produce.
 * Each test builds a small tree of rects under a canvas and gives its parts sizes through sprites,
 * a fake text, layout elements or plain values. Apart from the native size test, they then run a
 * layout pass, either at once with ForceRebuildLayoutImmediate or through the canvas update inside
 * Host::RunFrames. Rects read before that pass still hold their old values, so the order of
 * change, pass and check matters. Expected positions are worked out by hand and mostly compared
 * from the parent's lower-left corner.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ui_test_util.h"

namespace Kinet {
namespace {

class LayoutTest : public UiFixture {};

// Takes the size in pixels. Dividing by 100 and setting 100 pixels per unit cancel out, so a 40 x
// 60 sprite gives an image a preferred size of 40 x 60. The border runs left, bottom, right, top.
SpritePtr MakeSprite(float w, float h, glm::vec4 border = glm::vec4(0.0f)) {
    auto s = std::make_shared<Sprite>();
    s->size = glm::vec2(w, h) / 100.0f;
    s->pixelsPerUnit = 100.0f;
    s->border = border;
    return s;
}

// Stands in for a text: its preferred size is what it was told.
class FakeText final : public Component, public ILayoutElement {
public:
    // Writing this directly changes the preferred size without asking for a layout pass. Use Set
    // when the next canvas update has to notice.
    glm::vec2 size{0.0f};
    void Set(glm::vec2 s) {
        size = s;
        LayoutRebuilder::MarkLayoutForRebuild(GetComponent<RectTransform>());
    }
    float minWidth() const override { return 0; }
    float preferredWidth() const override { return size.x; }
    float flexibleWidth() const override { return -1; }
    float minHeight() const override { return 0; }
    float preferredHeight() const override { return size.y; }
    float flexibleHeight() const override { return -1; }
    int layoutPriority() const override { return 0; }
};

// A rect's lower-left corner and size in its parent's rect, from the parent's lower-left corner.
Rect InParent(const RectTransform& rt) {
    const Rect parent = rt.ParentRect()->rect();
    const Rect r = rt.rect();
    const glm::vec3 p = rt.transform()->LocalPosition();
    return Rect{p.x + r.x - parent.x, p.y + r.y - parent.y, r.width, r.height};
}

TEST_F(LayoutTest, ThreeDigitImagesInARowSizedByTheirSprites) {
    Canvas* canvas = MakeCanvas();
    RectTransform* row = MakeRect("Digits", canvas, {10, 10});
    auto* group = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
    group->SetSpacing(4);
    group->SetChildForceExpandWidth(false);
    group->SetChildForceExpandHeight(false);
    group->SetChildAlignment(TextAnchor::MiddleCenter);
    auto* fitter = row->gameObject()->AddComponent<ContentSizeFitter>();
    fitter->SetHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
    fitter->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    const float widths[] = {40, 28, 40};
    for (int i = 0; i < 3; ++i) {
        Image* digit = MakeImage("Digit" + std::to_string(i), row, {1, 1});
        digit->SetSprite(MakeSprite(widths[i], i == 1 ? 50 : 60));
    }
    Host::RunFrames(1);
    // The width is 40 + 28 + 40 plus two gaps of 4, and the height is that of the tallest digit.
    // The row's pivot is at its centre, so the rect starts at minus half of each.
    ExpectRect(row->rect(), -58, -30, 116, 60);
    const Rect first = InParent(*row->transform()->GetChild(0)->gameObject()->GetComponent<RectTransform>());
    const Rect second = InParent(*row->transform()->GetChild(1)->gameObject()->GetComponent<RectTransform>());
    const Rect third = InParent(*row->transform()->GetChild(2)->gameObject()->GetComponent<RectTransform>());
    ExpectRect(first, 0, 0, 40, 60);
    ExpectRect(second, 44, 5, 28, 50);  // centred vertically
    // 40 + 4 + 28 + 4 = 76.
    ExpectRect(third, 76, 0, 40, 60);

    // One digit fewer: the next canvas update lays the row out again.
    row->transform()->GetChild(2)->gameObject()->SetActive(false);
    Host::RunFrames(1);
    // An inactive child gives up its width and its gap: 40 + 4 + 28 = 72.
    EXPECT_NEAR(row->rect().width, 72, 1e-3f);
}

TEST_F(LayoutTest, ThirteenCellsInAFourColumnGrid) {
    Canvas* canvas = MakeCanvas();
    RectTransform* grid = MakeRect("Grid", canvas, {500, 10});
    // With the pivot on the top edge, the fitter's new height extends downwards and the top stays
    // where it was.
    grid->SetPivot({0.5f, 1});
    auto* layout = grid->gameObject()->AddComponent<GridLayoutGroup>();
    layout->SetCellSize({100, 120});
    layout->SetSpacing({10, 20});
    layout->SetPadding(RectOffset{15, 15, 5, 5});
    layout->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
    layout->SetConstraintCount(4);
    layout->SetChildAlignment(TextAnchor::UpperCenter);
    // The width is not fitted, so it stays 500 and leaves spare room for the centring checked
    // below.
    grid->gameObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    for (int i = 0; i < 13; ++i) MakeRect("Cell" + std::to_string(i), grid, {1, 1});
    LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
    // 4 rows: 5 + 4 x 140 - 20 + 5.
    EXPECT_NEAR(grid->rect().height, 550, 1e-3f);
    struct Cell {
        int index;
        // Distances from the grid's top-left corner. Columns step by 100 + 10 and rows by 120 +
        // 20, so cell 5 is in column 1 of row 1 at 35 + 110 = 145 and 5 + 140 = 145. Cell 12 is
        // alone in the last row and still starts at the first column, because the block of four
        // columns is centred, not each row.
        float left, top;
    } cells[] = {{0, 35, 5}, {3, 365, 5}, {5, 145, 145}, {12, 35, 425}};  // centred: (500 - 30 - 430) / 2 + 15
    for (const auto& c : cells) {
        SCOPED_TRACE(c.index);
        const auto* rt = grid->transform()->GetChild(c.index)->gameObject()->GetComponent<RectTransform>();
        const Rect r = InParent(*rt);
        EXPECT_NEAR(r.x, c.left, 1e-3f);
        // InParent measures upwards from the bottom, so the cell's top edge is subtracted from the
        // grid height to get a distance from the top.
        EXPECT_NEAR(550 - (r.y + r.height), c.top, 1e-3f);
        EXPECT_NEAR(r.width, 100, 1e-3f);
        EXPECT_NEAR(r.height, 120, 1e-3f);
    }
}

TEST_F(LayoutTest, AFitterOnATextFollowsItsPreferredSize) {
    Canvas* canvas = MakeCanvas();
    RectTransform* label = MakeRect("Label", canvas, {10, 10});
    label->SetPivot({0, 0.5f});
    auto* text = label->gameObject()->AddComponent<FakeText>();
    // Set is not needed here, because the forced rebuild that follows reads the size anyway.
    text->size = {237, 40};
    auto* fitter = label->gameObject()->AddComponent<ContentSizeFitter>();
    fitter->SetHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
    LayoutRebuilder::ForceRebuildLayoutImmediate(label);
    EXPECT_NEAR(label->rect().width, 237, 1e-3f);
    EXPECT_NEAR(label->rect().height, 10, 1e-3f);  // vertical left alone
    // A longer text marks its layout; the canvas update before drawing applies it.
    text->Set({300, 40});
    // Still the old width: marking a layout does not rebuild it on the spot.
    EXPECT_NEAR(label->rect().width, 237, 1e-3f);
    Host::RunFrames(1);
    EXPECT_NEAR(label->rect().width, 300, 1e-3f);
    // A layout element overrides what the text says.
    auto* element = label->gameObject()->AddComponent<LayoutElement>();
    // The test requests no rebuild here, so it relies on the next frame picking up the new element
    // and its width.
    element->SetPreferredWidth(120);
    Host::RunFrames(1);
    EXPECT_NEAR(label->rect().width, 120, 1e-3f);
}

TEST_F(LayoutTest, VerticalGroupSharesSpaceByFlexibleSizes) {
    Canvas* canvas = MakeCanvas();
    RectTransform* column = MakeRect("Column", canvas, {300, 600});
    auto* group = column->gameObject()->AddComponent<VerticalLayoutGroup>();
    // The order is left, right, top, bottom: 10 on each side, 20 above and nothing below.
    group->SetPadding(RectOffset{10, 10, 20, 0});
    group->SetSpacing(10);
    group->SetChildForceExpandHeight(false);
    RectTransform* header = MakeRect("Header", column, {1, 1});
    header->gameObject()->AddComponent<LayoutElement>()->SetPreferredHeight(100);
    RectTransform* body = MakeRect("Body", column, {1, 1});
    auto* bodyElement = body->gameObject()->AddComponent<LayoutElement>();
    bodyElement->SetPreferredHeight(100);
    // The spare height is 600 - 20 - 100 - 10 - 100 = 370. The body alone has a flexible height,
    // so it takes all of that on top of its preferred 100, while the header stays at 100.
    bodyElement->SetFlexibleHeight(1);
    RectTransform* ignored = MakeRect("Badge", column, {30, 30}, {100, 100});
    // An ignored child keeps its own size and position and takes neither height nor a gap from the
    // column. Otherwise the body could not reach the bottom edge.
    ignored->gameObject()->AddComponent<LayoutElement>()->SetIgnoreLayout(true);
    Host::RunFrames(1);
    // Measured from the bottom: 600 - 20 - 100 = 480. The width is 300 less the side padding.
    ExpectRect(InParent(*header), 10, 480, 280, 100);
    // The body takes what is left: 600 - 20 - 100 - 10.
    ExpectRect(InParent(*body), 10, 0, 280, 470);
    EXPECT_NEAR(ignored->anchoredPosition().x, 100, 1e-3f);
    EXPECT_NEAR(ignored->rect().width, 30, 1e-3f);
}

TEST_F(LayoutTest, NativeSizeAndTheOverrideSprite) {
    Canvas* canvas = MakeCanvas();
    Image* image = MakeImage("Icon", canvas, {10, 10});
    image->SetSprite(MakeSprite(64, 32));
    image->SetNativeSize();
    ExpectRect(image->rectTransform()->rect(), -32, -16, 64, 32);
    image->SetOverrideSprite(MakeSprite(20, 40));
    // The override sprite replaces the image's own sprite for size queries. Clearing it below
    // brings back the 64 of the first sprite, which was kept all along.
    EXPECT_NEAR(image->preferredWidth(), 20, 1e-4f);
    image->SetNativeSize();
    ExpectRect(image->rectTransform()->rect(), -10, -20, 20, 40);
    image->SetOverrideSprite(nullptr);
    EXPECT_NEAR(image->preferredWidth(), 64, 1e-4f);
    // A sliced image prefers its borders.
    image->SetSprite(MakeSprite(64, 32, {6, 4, 10, 8}));
    image->type = Image::Type::Sliced;
    // Left plus right border, 6 + 10. The height below is bottom plus top, 4 + 8. The sprite's 64
    // x 32 no longer counts.
    EXPECT_NEAR(image->preferredWidth(), 16, 1e-4f);
    EXPECT_NEAR(image->preferredHeight(), 12, 1e-4f);
    // Fill amounts stay in [0, 1].
    image->SetFillAmount(1.5f);
    EXPECT_EQ(image->fillAmount(), 1.0f);
    image->SetFillAmount(-0.5f);
    EXPECT_EQ(image->fillAmount(), 0.0f);
}

TEST_F(LayoutTest, ChapterListScrollPositions) {
    // Three chapters and the one after: each card fills the view, and 1 - (k - 1) / 3 brings card k to the top.
    Canvas* canvas = MakeCanvas();
    RectTransform* view = MakeRect("StoryScrollRect", canvas, {600, 400});
    auto* scroll = view->gameObject()->AddComponent<ScrollRect>();
    view->gameObject()->AddComponent<RectMask2D>();
    RectTransform* content = MakeRect("StoryPanelContent", view, {600, 0});
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0.5f, 1});
    // The anchors span the view's width and the size delta is added to that span, so 0 gives 600.
    // Keeping the 600 passed to MakeRect would make the content 1200 wide.
    content->SetSizeDelta({0, 0});
    auto* column = content->gameObject()->AddComponent<VerticalLayoutGroup>();
    column->SetChildForceExpandHeight(false);
    content->gameObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    std::vector<RectTransform*> cards;
    for (int k = 1; k <= 4; ++k) {
        RectTransform* card = MakeRect("Card" + std::to_string(k), content, {1, 1});
        card->gameObject()->AddComponent<LayoutElement>()->SetPreferredHeight(400);
        cards.push_back(card);
    }
    scroll->SetContent(content);
    scroll->horizontal = false;
    LayoutRebuilder::ForceRebuildLayoutImmediate(content);
    EXPECT_NEAR(content->rect().height, 1600, 1e-3f);
    // Position 1 is the top of the content and 0 is the bottom.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f, 1e-5f);
    const float positions[] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f};
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        // The content can travel 1600 - 400 = 1200. At 2/3 it has moved up by (1 - 2/3) x 1200 =
        // 400, exactly one card, so card 2 meets the top of the view.
        scroll->SetVerticalNormalizedPosition(positions[k - 1]);
        EXPECT_NEAR(scroll->verticalNormalizedPosition(), positions[k - 1], 1e-5f);
        // Card k's top edge is the view's top edge.
        const glm::vec3 top = cards[static_cast<std::size_t>(k - 1)]->GetWorldCorners()[1];
        EXPECT_NEAR(top.y, view->GetWorldCorners()[1].y, 1e-2f);
    }
    // Lets the scroll rect go through a few frames of its own: the last position set must hold
    // without drifting.
    Host::RunFrames(3);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace Kinet
