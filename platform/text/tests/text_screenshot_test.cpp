// Screenshot points: drawn labels, checked against their rectangles, never whole images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "kinet/camera.h"
#include "kinet/graphics.h"
#include "kinet/host_testing.h"
#include "kinet/text_draw.h"
#include "kinet/text_mesh.h"
#include "kinet/text_system.h"
#include "kinet/text_testing.h"
#include "text_test_util.h"

using namespace Kinet;

namespace {

class TextScreenshot : public HostFixture {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;

    void BeforeBoot() override {
        std::string error;
        ASSERT_TRUE(Testing::OpenTextDrawing(kWidth, kHeight, KinetTextTest::AssetsDir() + "/Fonts/Default.font", &error))
            << error;
    }
    void TearDown() override {
        Testing::CloseTextDrawing();
        HostFixture::TearDown();
    }

    // Where ZORRIN_TEXT_SHOTS names a folder, the frame is kept there to be looked at.
    static void Keep(const std::string& name) {
        if (const char* dir = std::getenv("ZORRIN_TEXT_SHOTS")) {
            std::string error;
            EXPECT_TRUE(Graphics::WriteScreenshot((std::filesystem::path(dir) / (name + ".png")).string(), &error)) << error;
        }
    }

    struct Ink {
        int inside = 0, outside = 0;
        int beyond = 0;  // lit pixels right of `maskX`
    };
    // Lit pixels (the frame is black but for the text) against a rectangle [x0, x1) × [y0, y1),
    // widened by `overhang` pixels left and right.
    static Ink Count(int x0, int y0, int x1, int y1, int maskX, int overhang = 0) {
        int w = 0, h = 0;
        const std::vector<std::uint8_t> px = Graphics::ReadScreen(&w, &h);
        Ink ink;
        for (int row = 0; row < h; ++row) {
            const int y = h - 1 - row;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &px[(static_cast<std::size_t>(row) * w + x) * 4];
                if (p[0] < 40 && p[1] < 40 && p[2] < 40) continue;
                const bool in = x >= x0 - overhang && x < x1 + overhang && y >= y0 && y < y1;
                ++(in ? ink.inside : ink.outside);
                if (x >= maskX) ++ink.beyond;
            }
        }
        return ink;
    }
};

// A label's glyph pixels lie inside its rect, and a mask over part of it leaves none outside the
// mask, in Latin, Arabic and Japanese.
TEST_F(TextScreenshot, ALabelsGlyphPixelsLieInsideItsRectAndNoneOutsideItsMask) {
    struct Case {
        const char* name;
        const char* text;
        const char* language;
    };
    const Case cases[] = {
        {"latin", "The quick brown fox jumps over the lazy dog", "en"},
        {"arabic", "مرحبا بالعالم، كيف حالك اليوم؟", "ar"},
        {"japanese", "今日はいい天気ですね。公園へ行きましょう。", "ja"},
    };
    const int x0 = 20, y0 = 40, x1 = 300, y1 = 170;  // the label's rect in screen pixels
    const int maskX = 200;
    // Lines are placed by their pen positions: a glyph's ink may stand out by its side bearing
    // (the "j" starting the second Latin line reaches a pixel or two left of the edge).
    const int bearing = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextSystem::Get().SetLanguage(c.language);
        TextLabel label;
        label.SetText(c.text);
        label.SetFontSize(28);
        label.SetColor(Color(1, 1, 1, 1));
        label.SetRect({static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)});
        ASSERT_GE(label.GetTextInfo().lines.size(), 2u);
        const glm::mat4 toScreen = glm::translate(glm::mat4(1.0f), glm::vec3(x0, y1, 0.0f));

        auto canvas = std::make_shared<Canvas2D>();
        canvas->overlay = true;
        DrawTextQuads(canvas->batch, label.Quads(), toScreen);
        Render2D::AddCanvas(canvas);
        Host::RunFrames(1);
        Keep(std::string("label-") + c.name);
        const Ink open = Count(x0, y0, x1, y1, maskX, bearing);
        EXPECT_GT(open.inside, 300);
        EXPECT_EQ(open.outside, 0);
        EXPECT_GT(open.beyond, 50);  // the text reaches past where the mask will end

        canvas->batch.Clear();
        DrawTextQuads(canvas->batch, label.Quads(), toScreen, ClipRect::FromMinMax({0, 0}, {maskX, kHeight}));
        Host::RunFrames(1);
        Keep(std::string("label-") + c.name + "-masked");
        const Ink masked = Count(x0, y0, x1, y1, maskX, bearing);
        EXPECT_GT(masked.inside, 150);
        EXPECT_EQ(masked.outside, 0);
        EXPECT_EQ(masked.beyond, 0);
        Render2D::RemoveCanvas(canvas);
    }
}

// A coloured span draws in its colour, the rest in the label's.
TEST_F(TextScreenshot, SpansDrawInTheirColours) {
    TextLabel label;
    label.SetText("<color=#FF0000>HHHH</color><color=#00FF00>HHHH</color>");
    label.SetFontSize(40);
    const glm::mat4 toScreen = glm::translate(glm::mat4(1.0f), glm::vec3(10, 150, 0.0f));
    auto canvas = std::make_shared<Canvas2D>();
    canvas->overlay = true;
    DrawTextQuads(canvas->batch, label.Quads(), toScreen);
    Render2D::AddCanvas(canvas);
    Host::RunFrames(1);
    const TextInfo& info = label.GetTextInfo();
    // The middle of the first H's left stem, and of the last H's.
    auto stem = [&](int character) {
        const auto& ch = info.characters[static_cast<std::size_t>(character)];
        const float y = 150 + (info.lines[0].baseline + 0.35f * 40);
        float best = -1;
        std::array<std::uint8_t, 4> pixel{};
        for (float x = 10 + ch.x; x < 10 + ch.x + ch.advance / 2; x += 1) {
            auto p = Graphics::ReadScreenPixel(static_cast<int>(x), static_cast<int>(y));
            if (p[0] + p[1] > best) {
                best = p[0] + p[1];
                pixel = p;
            }
        }
        return pixel;
    };
    const auto red = stem(15);    // the first H after the first tag
    const auto green = stem(45);  // the last H
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 40);
    EXPECT_GT(green[1], 200);
    EXPECT_LT(green[0], 40);
}

// A text mesh in front of a camera draws its glyphs around the projected origin, and nothing
// when its layer is culled.
TEST_F(TextScreenshot, ATextMeshDrawsWhereItsCameraSeesIt) {
    RegisterTextTypes();
    GameObject* eye = GameObject::Create("Camera");
    auto* camera = eye->AddComponent<Camera>();
    camera->SetBackgroundColor(Color(0, 0, 0, 1));
    eye->transform()->SetPosition({0, 0, -10});
    GameObject* sign = GameObject::Create("Sign");
    auto* mesh = sign->AddComponent<TextMesh>();
    mesh->SetText("HELLO");
    mesh->SetAnchor(TextAnchor::MiddleCenter);
    mesh->SetCharacterSize(0.3f);
    Host::RunFrames(1);
    Keep("textmesh");
    const glm::vec3 centre = camera->WorldToScreenPoint({0, 0, 0});
    const Bounds b = mesh->LocalBounds();
    const glm::vec3 lo = camera->WorldToScreenPoint(b.min());
    const glm::vec3 hi = camera->WorldToScreenPoint(b.max());
    const Ink ink = Count(static_cast<int>(lo.x) - 2, static_cast<int>(lo.y) - 2, static_cast<int>(hi.x) + 3,
                          static_cast<int>(hi.y) + 3, static_cast<int>(centre.x));
    EXPECT_GT(ink.inside, 100);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_GT(ink.beyond, 30);  // right of the centre too: the anchor centres it

    camera->SetCullingMask(~1u);  // the sign stands on layer 0
    Host::RunFrames(1);
    EXPECT_EQ(Count(0, 0, 0, 0, kWidth).outside, 0);
}

}  // namespace
