#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <cstdlib>

#include "kinet/filesystem.h"
#include "kinet/graphics.h"
#include "kinet/prefab.h"
#include "kinet/text_system.h"
#include "kinet/text_testing.h"
#include "kinet/ui_text.h"
#include "ui_test_util.h"

namespace Kinet {
namespace {

// The shipped fonts, from the source tree (platform/ui/tests/assets is four levels below it).
std::string SourceAssets() {
    return (std::filesystem::path(ZORRIN_UI_TEST_ASSETS).parent_path().parent_path().parent_path().parent_path() / "assets").string();
}

class TextWidgetTest : public UiFixture {
protected:
    void BeforeBoot() override {
        UiFixture::BeforeBoot();
        TextSystem::Get().Reset();
        const std::string font = SourceAssets() + "/Fonts/Default.font";
        TextSystem::Get().SetDefaultFont(
            Font::FromData(FontAssetData::Parse(FileSystem::ReadAllText(font, FileSystem::kTextReadLimit), font)));
    }
    void TearDown() override {
        UiFixture::TearDown();
        TextSystem::Get().Reset();
    }
    Text* MakeText(Component* parent, const std::string& text, glm::vec2 size, glm::vec2 position = {}) {
        Text* t = MakeRect("Label", parent, size, position)->gameObject()->AddComponent<Text>();
        t->SetText(text);
        t->SetFontSize(30);
        return t;
    }
};

// textInfo is in pixels (× the canvas's scale factor), preferred sizes in canvas units.
TEST_F(TextWidgetTest, TextInfoIsInPixelsAndPreferredSizesInCanvasUnits) {
    Canvas* canvas = MakeCanvas();
    Text* text = MakeText(canvas, "Hello there, general reader", {200, 300});
    Canvas::ForceUpdateCanvases();
    const TextInfo one = text->textInfo();
    const float width1 = text->preferredWidth();
    const float height1 = text->preferredHeight();
    ASSERT_GE(one.lines.size(), 2u);  // wrapped at 200

    auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
    scaler->scaleFactor = 2.0f;
    Canvas::ForceUpdateCanvases();
    ASSERT_FLOAT_EQ(canvas->scaleFactor(), 2.0f);
    const TextInfo& two = text->textInfo();
    EXPECT_FLOAT_EQ(two.fontSize, 60.0f);
    EXPECT_EQ(two.lines.size(), one.lines.size());
    EXPECT_NEAR(two.lines[0].height, 2 * one.lines[0].height, 1e-3f);
    EXPECT_NEAR(text->preferredWidth(), width1, 0.02f * width1);
    EXPECT_NEAR(text->preferredHeight(), height1, 0.02f * height1);
}

// A fitter sizes the rect to the text: the width unwrapped, then the height at that width.
TEST_F(TextWidgetTest, AFitterSizesTheRectToTheText) {
    Canvas* canvas = MakeCanvas();
    Text* text = MakeText(canvas, "Later", {10, 10});
    auto* fitter = text->gameObject()->AddComponent<ContentSizeFitter>();
    fitter->SetHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
    fitter->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    LayoutRebuilder::ForceRebuildLayoutImmediate(text->rectTransform());
    const Rect r = text->rectTransform()->rect();
    EXPECT_NEAR(r.width, text->preferredWidth(), 1e-3f);
    EXPECT_GT(r.width, 40.0f);
    EXPECT_EQ(text->textInfo().lines.size(), 1u);
    EXPECT_NEAR(r.height, text->textInfo().height, 1e-3f);

    text->SetText("Later, much later");
    LayoutRebuilder::ForceRebuildLayoutImmediate(text->rectTransform());
    EXPECT_GT(text->rectTransform()->rect().width, r.width);
}

TEST_F(TextWidgetTest, APrefabSetsTheLabelsFields) {
    const auto root = std::filesystem::temp_directory_path() / ("zorrin-uitext-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    std::ofstream(root / "Label.prefab") << R"({"name": "Label", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [300, 80]}},
        {"type": "Text", "fields": {"text": "<b>Hi</b>", "fontSize": 24, "color": [1, 0, 0], "alignment": 4,
         "wrapping": false, "overflow": 1, "richText": false, "lineSpacing": 1.2, "fontStyle": 1}}]})";
    Assets::SetRoot(root.string());
    GameObject* o = Object::Instantiate(*Prefab::Load("Label.prefab"));
    Assets::UnloadUnusedAssets();
    Assets::SetRoot("");
    std::filesystem::remove_all(root);
    ASSERT_NE(o, nullptr);
    auto* t = o->GetComponent<Text>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text(), "<b>Hi</b>");
    EXPECT_FLOAT_EQ(t->fontSize(), 24.0f);
    EXPECT_EQ(t->color(), Color(1, 0, 0, 1));
    EXPECT_EQ(t->alignment(), TextAnchor::MiddleCenter);
    EXPECT_FALSE(t->wrapping());
    EXPECT_EQ(t->overflow(), TextOverflow::Ellipsis);
    EXPECT_FALSE(t->richText());
    EXPECT_FLOAT_EQ(t->lineSpacing(), 1.2f);
    EXPECT_EQ(t->fontStyle(), FontStyle::Bold);
    const TextInfo& info = t->textInfo();
    ASSERT_EQ(info.characters.size(), 9u);  // the tags are text
    EXPECT_TRUE(info.characters[0].visible);
    EXPECT_EQ(info.characters[0].color, Color(1, 0, 0, 1));
    EXPECT_TRUE(info.characters[0].bold);
}

// A typewriter writes the spans' tags whole and stops with its label.
TEST_F(TextWidgetTest, DOTextTypesRichTextInAndDiesWithItsLabel) {
    Canvas* canvas = MakeCanvas();
    Text* text = MakeText(canvas, "", {400, 100});
    auto tween = DOText(*text, "Hi <color=#FF0000>there</color>", 1.0f);
    tween->SetEase(Ease::Linear);
    Host::RunFrames(30);  // half of the 8 characters "Hi there"
    EXPECT_EQ(text->text(), "Hi <color=#FF0000>t</color>");
    EXPECT_EQ(text->textInfo().characters.at(18).color, Color(1, 0, 0, 1));
    Object::Destroy(text->gameObject());
    Host::RunFrames(40);  // the tween is killed, not stepped
    EXPECT_FALSE(tween->IsActive());
}

class TextWidgetScreenshot : public TextWidgetTest {
protected:
    void BeforeBoot() override {
        UiFixture::BeforeBoot();
        std::string error;
        ASSERT_TRUE(Testing::OpenTextDrawing(320, 200, SourceAssets() + "/Fonts/Default.font", &error)) << error;
    }
    void TearDown() override {
        Testing::CloseTextDrawing();
        TextWidgetTest::TearDown();
    }
    // Lit pixels inside and outside [x0, x1) × [y0, y1), and the brightest channel seen.
    struct Ink {
        int inside = 0, outside = 0, brightest = 0;
    };
    static Ink Count(float x0, float y0, float x1, float y1) {
        int w = 0, h = 0;
        const auto px = Graphics::ReadScreen(&w, &h);
        Ink ink;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &px[(static_cast<std::size_t>(row) * w + x) * 4];
                const int v = std::max({p[0], p[1], p[2]});
                if (v < 40) continue;
                const int y = h - 1 - row;
                ++(x >= x0 && x < x1 && y >= y0 && y < y1 ? ink.inside : ink.outside);
                ink.brightest = std::max(ink.brightest, v);
            }
        return ink;
    }
};

// On an overlay canvas scaled by 2, drawn by the canvas's own pass: the label's glyph pixels
// lie inside its rect on screen (give or take a glyph's side bearing), none outside a mask above
// it, and a group's alpha fades them.
TEST_F(TextWidgetScreenshot, GlyphPixelsLieInsideTheRectAndNoneOutsideAMask) {
    Canvas* canvas = MakeCanvas();
    canvas->gameObject()->AddComponent<CanvasScaler>()->scaleFactor = 2.0f;
    RectTransform* holder = MakeRect("Holder", canvas, {140, 60}, {0, 10});
    Text* text = MakeText(holder, "Tap to play, then tap again", {140, 60});
    text->SetFontSize(16);
    Canvas::ForceUpdateCanvases();
    const auto corners = text->rectTransform()->GetWorldCorners();  // overlay: world = screen pixels
    const glm::vec2 lo(corners[0]), hi(corners[2]);
    ASSERT_NEAR(hi.x - lo.x, 280.0f, 0.01f);
    ASSERT_GE(text->textInfo().lines.size(), 2u);
    auto frame = [](const char* name) {
        Host::RunFrames(1);
        // Where ZORRIN_TEXT_SHOTS names a folder, the frames are kept there to be looked at.
        if (const char* dir = std::getenv("ZORRIN_TEXT_SHOTS"))
            Graphics::WriteScreenshot(dir + std::string("/widget-") + name + ".png");
    };
    frame("open");
    const float bearing = 2;
    const Ink open = Count(lo.x - bearing, lo.y, hi.x + bearing, hi.y);
    EXPECT_GT(open.inside, 400);
    EXPECT_EQ(open.outside, 0);
    EXPECT_GT(open.brightest, 220);

    // A mask over the left half of the label.
    holder->SetSizeDelta({70, 60});
    holder->SetAnchoredPosition({-35, 10});
    text->rectTransform()->SetSizeDelta({140, 60});
    text->rectTransform()->SetAnchoredPosition({35, 0});
    holder->gameObject()->AddComponent<RectMask2D>();
    Canvas::ForceUpdateCanvases();
    const auto moved = text->rectTransform()->GetWorldCorners();
    ASSERT_NEAR(moved[0].x, lo.x, 0.01f);  // the text stays where it was
    frame("masked");
    const float mid = (lo.x + hi.x) / 2;
    const Ink masked = Count(lo.x - bearing, lo.y, mid, hi.y);
    EXPECT_GT(masked.inside, 150);
    EXPECT_EQ(masked.outside, 0);

    // Half alpha over black.
    auto* group = holder->gameObject()->AddComponent<CanvasGroup>();
    group->alpha = 0.5f;
    frame("faded");
    const Ink faded = Count(0, 0, 320, 200);
    EXPECT_GT(faded.inside, 100);
    EXPECT_LE(faded.brightest, 132);
}

}  // namespace
}  // namespace Kinet
