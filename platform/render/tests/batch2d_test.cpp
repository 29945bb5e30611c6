#include <gtest/gtest.h>

#include <vector>

#include "kinet/batch2d.h"
#include "kinet/pixel_texture.h"
#include "render_test_util.h"

namespace Kinet {
namespace {

class Batch2DTest : public RenderFixture {};

// No camera: the frame is black; an overlay canvas draws its quads in submission order, each
// clipped to its rectangle.
TEST_F(Batch2DTest, OverlayCanvasDrawsInOrderWithClipping) {
    auto canvas = std::make_shared<Canvas2D>();
    canvas->overlay = true;
    canvas->batch.AddRect({10, 10}, {50, 50}, Color(1, 0, 0, 1));
    canvas->batch.AddRect({30, 30}, {70, 70}, Color(0, 0, 1, 1));  // over the red
    canvas->batch.AddRect({0, 100}, {90, 150}, Color(0, 1, 0, 1), nullptr, {0, 0}, {1, 1},
                          ClipRect::FromMinMax({20, 0}, {40, 1000}));
    Render2D::AddCanvas(canvas);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(15, 15), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(40, 40), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(Pixel(30, 120), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(10, 120), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(60, 120), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(80, 5), {0, 0, 0, 255}));
}

// An 8-bit texture given top row first tints white by its coverage; uv (0, 0) is its bottom.
TEST_F(Batch2DTest, AlphaTextureTopRowFirst) {
    auto texture = std::make_shared<PixelTexture>(2, 2, PixelFormat::Alpha8, "atlas");
    texture->SetFilter(TextureFilter::Point);
    const std::vector<std::uint8_t> rows = {255, 255, 0, 0};  // top row full, bottom row empty
    texture->SetPixels(rows, RowOrder::TopFirst);
    auto canvas = std::make_shared<Canvas2D>();
    canvas->overlay = true;
    canvas->batch.AddRect({0, 0}, {90, 160}, Color(1, 1, 0, 1), texture);
    Render2D::AddCanvas(canvas);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(45, 140), {255, 255, 0, 255}));
    EXPECT_TRUE(Near(Pixel(45, 20), {0, 0, 0, 255}));

    // A changed version is uploaded again.
    texture->SetPixels(std::vector<std::uint8_t>{0, 0, 255, 255}, RowOrder::TopFirst);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(45, 140), {0, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(45, 20), {255, 255, 0, 255}));
}

// Canvas hooks run before the cameras, GUI hooks after the overlay canvases; a freed canvas
// stops drawing.
TEST_F(Batch2DTest, HooksAndCanvasLifetime) {
    std::vector<std::string> order;
    auto canvas = std::make_shared<Canvas2D>();
    canvas->overlay = true;
    Render2D::AddCanvas(canvas);
    auto canvasHook = Render2D::AddCanvasHook([&] {
        order.push_back("canvas");
        canvas->batch.Clear();
        canvas->batch.AddRect({0, 0}, {90, 160}, Color(1, 0, 0, 1));
    });
    auto guiHook = Render2D::AddGuiHook([&](Batch2D& batch) {
        order.push_back("gui");
        batch.AddRect({0, 0}, {45, 160}, Color(0, 1, 0, 0.5f));
    });
    Host::RunFrames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"canvas", "gui"}));
    EXPECT_TRUE(Near(Pixel(20, 80), {128, 128, 0, 255}, 3));
    EXPECT_TRUE(Near(Pixel(70, 80), {255, 0, 0, 255}));
    Render2D::RemoveHook(canvasHook);
    Render2D::RemoveHook(guiHook);
    canvas.reset();
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(70, 80), {0, 0, 0, 255}));
}

// The screenshot is a PNG of the screen's size, top row first; an unwritable one fails.
TEST_F(Batch2DTest, ScreenshotSizeAndRowOrder) {
    auto canvas = std::make_shared<Canvas2D>();
    canvas->overlay = true;
    canvas->batch.AddRect({0, 80}, {90, 160}, Color(1, 1, 1, 1));  // the top half white
    Render2D::AddCanvas(canvas);
    Host::RunFrames(1);
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels = Graphics::ReadScreen(&w, &h);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    EXPECT_EQ(pixels[0], 255);                                        // first row: the top
    EXPECT_EQ(pixels[(static_cast<std::size_t>(h) - 1) * w * 4], 0);  // last row: the bottom

    std::string error;
    EXPECT_FALSE(Graphics::WriteScreenshot("/nonexistent-folder/shot.png", &error));
    EXPECT_FALSE(error.empty());
    Graphics::RequestScreenshot("/nonexistent-folder/shot.png");
    Host::RunFrames(1);
    EXPECT_TRUE(Graphics::ScreenshotFailed());
}

}  // namespace
}  // namespace Kinet
