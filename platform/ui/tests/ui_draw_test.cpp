// Screenshot points: colours at points computed from the layout, never whole images.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "kinet/camera.h"
#include "kinet/graphics.h"
#include "kinet/particle_system.h"
#include "kinet/texture.h"
#include "kinet/window.h"
#include "ui_test_util.h"

namespace Kinet {
namespace {

// Tests build a canvas on a 200 x 320 screen, run frames, then read single pixels back. An overlay
// canvas is centred on (100, 160) with y running up, so an image placed at {20, 30} has its centre
// on pixel (120, 190).
class UiDrawTest : public UiFixture {
protected:
    // The base call comes first because it sets a 1080 x 1920 screen, which the second SetScreen
    // must replace before the window opens. A failed ASSERT returns from this function, so the
    // graphics calls after a failed Open are skipped.
    void BeforeBoot() override {
        UiFixture::BeforeBoot();
        Application::SetScreen(200, 320, 160.0f);
        WindowOptions options;
        options.headless = true;
        std::string error;
        ASSERT_TRUE(Window::Open(options, &error)) << error;
        Graphics::Install();
        Graphics::SetDrawing(DrawMode::EveryFrame);
        ASSERT_TRUE(Graphics::EnsureReady(&error)) << error;
    }
    void TearDown() override {
        Graphics::Uninstall();
        Window::Close();
        UiFixture::TearDown();
    }
    // Flooring picks the pixel that holds a fractional point, such as one from WorldToScreenPoint;
    // unlike a bare cast it takes -0.5 to -1, not to 0.
    static std::array<int, 4> Pixel(float x, float y) {
        auto p = Graphics::ReadScreenPixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
        return {p[0], p[1], p[2], p[3]};
    }
    // Compares red, green and blue and leaves alpha out. The tolerance is inclusive and per
    // channel: at 2, a wanted 128 accepts 126 to 130, so a half blend of 127.5 may round either
    // way.
    static ::testing::AssertionResult Near(std::array<int, 4> got, std::array<int, 3> want, int tolerance = 2) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[static_cast<std::size_t>(i)] - want[static_cast<std::size_t>(i)]) > tolerance)
                return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2]
                                                     << ") want (" << want[0] << ", " << want[1] << ", " << want[2] << ")";
        return ::testing::AssertionSuccess();
    }
    static constexpr std::array<int, 3> kRed{255, 0, 0}, kBlack{0, 0, 0}, kWhite{255, 255, 255}, kBlue{0, 0, 255};
};

// A 12 x 12 picture: a 4-pixel blue ring around white, sliced by a 4-pixel border.
SpritePtr RingSprite() {
    auto texture = std::make_shared<Texture2D>(12, 12, "ring");
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // Texels 4 to 7 on both axes are white. The ring is as wide as the border set below,
            // so slicing cuts exactly where the colour changes.
            const bool ring = x < 4 || y < 4 || x >= 8 || y >= 8;
            texture->SetPixel(x, y, ring ? Color(0, 0, 1, 1) : Color(1, 1, 1, 1));
        }
    texture->Apply();
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture;
    sprite->size = {0.12f, 0.12f};
    sprite->pixelsPerUnit = 100;
    sprite->border = {4, 4, 4, 4};
    return sprite;
}

TEST_F(UiDrawTest, AnImageCentreHasItsColour) {
    Canvas* canvas = MakeCanvas();
    Image* image = MakeImage("Red", canvas, {60, 40}, {20, 30});
    image->SetColor(Color(1, 0, 0, 1));
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(120, 190), kRed));
    EXPECT_TRUE(Near(Pixel(60, 190), kBlack));
    EXPECT_TRUE(Near(Pixel(120, 140), kBlack));
}

// The two images share size and sprite content and differ in type and place. Simple scales the
// ring's 4 of 12 texels to 40 pixels across and 26.7 up, whereas Sliced keeps the border at its
// own size.
TEST_F(UiDrawTest, SlicedCornersKeepTheirSize) {
    Canvas* canvas = MakeCanvas();
    Image* sliced = MakeImage("Sliced", canvas, {120, 80}, {0, 60});
    sliced->SetSprite(RingSprite());
    sliced->type = Image::Type::Sliced;
    Image* simple = MakeImage("Simple", canvas, {120, 80}, {0, -60});
    simple->SetSprite(RingSprite());
    Host::RunFrames(1);
    // Lower-left corners at (40, 180) and (40, 60); 30 pixels in, the sliced image shows its
    // centre while the simple one, its ring stretched to a third, is still blue.
    EXPECT_TRUE(Near(Pixel(41, 181), kBlue, 12));
    EXPECT_TRUE(Near(Pixel(70, 210), kWhite, 12));
    EXPECT_TRUE(Near(Pixel(41, 220), kBlue, 12));   // the left edge stretches along
    EXPECT_TRUE(Near(Pixel(100, 220), kWhite, 12));
    // 30 pixels up is already past the 26.7-pixel bottom band, so it is the 40-pixel left band
    // that makes this blue.
    EXPECT_TRUE(Near(Pixel(70, 90), kBlue, 12));
}

TEST_F(UiDrawTest, TiledImagesRepeatTheSpriteAtItsSize) {
    // 20 x 20 pixels: the left half red, the right half blue; 20 canvas units at 100 per unit.
    auto texture = std::make_shared<Texture2D>(20, 20, "halves");
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) texture->SetPixel(x, y, x < 10 ? Color(1, 0, 0, 1) : Color(0, 0, 1, 1));
    texture->Apply();
    auto halves = std::make_shared<Sprite>();
    halves->texture = texture;
    halves->size = {0.2f, 0.2f};
    Canvas* canvas = MakeCanvas();
    Image* tiled = MakeImage("Tiled", canvas, {50, 20}, {0, 40});  // x 75..125, y 190..210
    tiled->SetSprite(halves);
    tiled->type = Image::Type::Tiled;
    Image* bordered = MakeImage("Bordered", canvas, {120, 80}, {0, -60});  // lower-left (40, 60)
    bordered->SetSprite(RingSprite());
    bordered->type = Image::Type::Tiled;
    Host::RunFrames(1);
    // Tiles start at the left edge, x 75, and change colour every 10 pixels: red to 85, blue to
    // 95, red to 105. The points sit mid-band, and the 50-pixel width cuts the third tile after
    // its red half, so 130 is outside.
    const struct {
        float x;
        std::array<int, 3> colour;
    } row[] = {{80, kRed}, {90, kBlue}, {100, kRed}, {110, kBlue}, {120, kRed}, {130, kBlack}};
    for (const auto& p : row) EXPECT_TRUE(Near(Pixel(p.x, 200), p.colour, 12)) << "x " << p.x;
    EXPECT_TRUE(Near(Pixel(41, 61), kBlue, 12)) << "a corner keeps its size";
    EXPECT_TRUE(Near(Pixel(41, 100), kBlue, 12)) << "the left edge repeats along";
    EXPECT_TRUE(Near(Pixel(70, 90), kWhite, 12)) << "the centre repeats the sprite's middle";
}

// The bar spans x 20 to 180, so a half fill ends at x 100. The clock spans 50 to 150 on both axes,
// and its points at x 70 and 130 lie on either side of its centre line.
TEST_F(UiDrawTest, AFillOfHalfLeavesHalfClear) {
    Canvas* canvas = MakeCanvas();
    Image* bar = MakeImage("Bar", canvas, {160, 60}, {0, 80});
    bar->SetColor(Color(1, 0, 0, 1));
    bar->type = Image::Type::Filled;
    bar->fillMethod = Image::FillMethod::Horizontal;
    bar->SetFillAmount(0.5f);
    Image* clock = MakeImage("Clock", canvas, {100, 100}, {0, -60});
    clock->SetColor(Color(1, 0, 0, 1));
    clock->type = Image::Type::Filled;
    clock->fillMethod = Image::FillMethod::Radial360;
    clock->fillOrigin = 0;  // from the bottom, clockwise: through the left to the top
    clock->SetFillAmount(0.5f);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(60, 240), kRed));
    EXPECT_TRUE(Near(Pixel(140, 240), kBlack));
    EXPECT_TRUE(Near(Pixel(70, 100), kRed));
    EXPECT_TRUE(Near(Pixel(130, 100), kBlack));
    bar->SetFillAmount(0.0f);
    // Half of a half-turn about the bottom edge's middle, clockwise from the left: the left half.
    clock->fillMethod = Image::FillMethod::Radial180;
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(60, 240), kBlack));
    // The pivot has moved from the centre to (100, 50), but half the sweep still covers the left
    // side, so both points want the same colours as under Radial360.
    EXPECT_TRUE(Near(Pixel(70, 100), kRed));
    EXPECT_TRUE(Near(Pixel(130, 100), kBlack));
    // A quarter turn about the lower-left corner, clockwise from the top edge: half of it
    // lies above the diagonal.
    clock->fillMethod = Image::FillMethod::Radial90;
    Host::RunFrames(1);
    // The pivot is now (50, 50). This point is 10 right and 80 up from it, above the diagonal; the
    // next is 90 right and 20 up, below it.
    EXPECT_TRUE(Near(Pixel(60, 130), kRed));
    EXPECT_TRUE(Near(Pixel(140, 70), kBlack));
}

// The group's alpha applies to the image inside the panel, not to the white sibling drawn before
// it. Black at 0.5 over white gives 255 * 0.5 = 127.5, and (10, 10) lies outside the black square,
// so it stays white.
TEST_F(UiDrawTest, AGroupAtHalfOverWhiteBlends) {
    Canvas* canvas = MakeCanvas();
    MakeImage("White", canvas, {200, 320});
    RectTransform* panel = MakeRect("Panel", canvas, {200, 320});
    panel->gameObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
    MakeImage("Black", panel, {100, 100})->SetColor(Color(0, 0, 0, 1));
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(100, 160), {128, 128, 128}, 2));
    EXPECT_TRUE(Near(Pixel(10, 10), kWhite));
}

// The mask window is x 70 to 130, y 130 to 190, while the content covers x 10 to 190, y 70 to 250.
// Both black points lie inside the content and 10 pixels beyond the window, so clipping is what
// blackens them.
TEST_F(UiDrawTest, AMaskHidesWhatLiesOutside) {
    Canvas* canvas = MakeCanvas();
    RectTransform* viewport = MakeRect("Viewport", canvas, {60, 60});
    viewport->gameObject()->AddComponent<RectMask2D>();
    MakeImage("Content", viewport, {180, 180})->SetColor(Color(1, 0, 0, 1));
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(100, 160), kRed));
    EXPECT_TRUE(Near(Pixel(75, 135), kRed));
    EXPECT_TRUE(Near(Pixel(100, 200), kBlack));
    EXPECT_TRUE(Near(Pixel(140, 160), kBlack));
}

// The canvas is fitted to the camera's view, so layout alone gives the expected point, as on an
// overlay canvas: (100 - 50, 160 + 100) = (50, 260).
TEST_F(UiDrawTest, ACameraCanvasDrawsThroughItsCamera) {
    GameObject* camObject = GameObject::Create("UICamera");
    camObject->transform()->SetPosition({0, 0, -10});
    Camera* camera = camObject->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    Canvas* canvas = MakeCanvas();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(5);
    Image* image = MakeImage("Red", canvas, {40, 40}, {-50, 100});
    image->SetColor(Color(1, 0, 0, 1));
    Host::RunFrames(1);
    const glm::vec2 at = RectTransformUtility::WorldToScreenPoint(camera, image->transform()->Position());
    EXPECT_NEAR(at.x, 50, 1e-2f);
    EXPECT_NEAR(at.y, 260, 1e-2f);
    EXPECT_TRUE(Near(Pixel(at.x, at.y), kRed));
    // The image reaches 20 pixels from its centre, so this point is 10 past its edge. The test
    // sets no background colour on the camera, so it checks just that the pixel is not red.
    EXPECT_FALSE(Near(Pixel(at.x + 30, at.y), kRed));
}


// A flat picture of one colour.
SpritePtr FlatSprite(const Color& color, glm::vec2 size) {
    // The caller's size has no tie to the 2 x 2 texture. Under a canvas it counts in canvas units,
    // so {60, 60} is a 60-unit square.
    auto texture = std::make_shared<Texture2D>(2, 2, "flat");
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) texture->SetPixel(x, y, color);
    texture->Apply();
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture;
    sprite->size = size;
    return sprite;
}

// One still particle of `size` at the system's origin, alive for the whole test.
ParticleSystem* MakeSpark(const std::string& name, Component* parent, glm::vec2 position, float size, const Color& color) {
    GameObject* o = GameObject::Create(name, parent->transform());
    o->transform()->SetLocalPosition(glm::vec3(position, 0.0f));
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->main().startSpeed = 0.0f;
    ps->main().startSize = size;
    // Lifetime and duration far outlast the few frames a test runs, so the particle does not die
    // and, were the system to loop, no second burst would join it.
    ps->main().startLifetime = 100.0f;
    ps->main().duration = 100.0f;
    ps->main().startColor = color;
    // With no steady rate, the burst of one at time 0 is the sole source; tests assert a
    // particleCount() of exactly 1.
    ps->emission().rateOverTime = 0.0f;
    ps->emission().bursts = {{0.0f, 1}};
    ps->shape().enabled = false;
    ps->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);  // replay with the settings above
    ps->Play();
    return ps;
}

// Half alpha makes a double draw measurable: once over black gives 127.5, while a second draw by
// the camera would give 127.5 + 0.5 * 127.5 = 191, far outside the tolerance of 3.
TEST_F(UiDrawTest, ASpriteUnderACameraCanvasDrawsOnceThoughItsCameraSeesItsLayer) {
    GameObject* camObject = GameObject::Create("UICamera");
    camObject->transform()->SetPosition({0, 0, -10});
    Camera* camera = camObject->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    // Clearing to solid black gives the blend a known background and keeps one frame's red from
    // adding to the next.
    camera->SetClearFlags(CameraClearFlags::SolidColor);
    camera->SetBackgroundColor(Color(0, 0, 0, 1));
    camera->SetCullingMask(~0u);  // holds the sprite's layer as well as the canvas's
    Canvas* canvas = MakeCanvas();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(5);
    GameObject* coin = GameObject::Create("Coin", canvas->transform());
    coin->AddComponent<SpriteRenderer>()->SetSprite(FlatSprite(Color(1, 0, 0, 1), {60, 60}));
    coin->GetComponent<SpriteRenderer>()->SetColor(Color(1, 0, 0, 0.5f));
    Host::RunFrames(2);
    const glm::vec2 at = RectTransformUtility::WorldToScreenPoint(camera, coin->transform()->Position());
    EXPECT_TRUE(Near(Pixel(at.x, at.y), {128, 0, 0}, 3)) << "half red over black, drawn once";
    // The canvas draws it in hierarchy order: an image after it covers it.
    MakeImage("Cover", canvas, {20, 20})->SetColor(Color(0, 0, 1, 1));
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(at.x, at.y), kBlue));
    // 20 pixels out is past the cover's half width of 10 yet inside the sprite's 30.
    EXPECT_TRUE(Near(Pixel(at.x + 20, at.y), {128, 0, 0}, 3));
}

// The spark is 80 across and centred on (100, 160), under a 20-pixel image. So x 85 is on the
// spark but 5 pixels clear of the image, and (100, 230) is 70 up, beyond the spark's radius of 40.
TEST_F(UiDrawTest, ParticlesUnderACanvasDrawInHierarchyOrder) {
    Canvas* canvas = MakeCanvas();
    ParticleSystem* spark = MakeSpark("Spark", canvas, {0, 0}, 80, Color(1, 0, 0, 1));
    Image* cover = MakeImage("Cover", canvas, {20, 20});
    cover->SetColor(Color(0, 0, 1, 1));
    Host::RunFrames(2);
    ASSERT_EQ(spark->particleCount(), 1);
    EXPECT_TRUE(Near(Pixel(100, 160), kBlue)) << "the image comes after the particles";
    EXPECT_TRUE(Near(Pixel(85, 160), kRed)) << "the spot's solid middle, beside the image";
    EXPECT_TRUE(Near(Pixel(100, 230), kBlack)) << "outside the spot";
    cover->transform()->SetSiblingIndex(0);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(Pixel(100, 160), kRed)) << "now the particles come after the image";
}

TEST_F(UiDrawTest, ParticlesUnderACameraCanvasAreNotDrawnByTheCamera) {
    GameObject* camObject = GameObject::Create("UICamera");
    camObject->transform()->SetPosition({0, 0, -10});
    Camera* camera = camObject->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    camera->SetClearFlags(CameraClearFlags::SolidColor);
    camera->SetBackgroundColor(Color(0, 0, 0, 1));
    camera->SetCullingMask(~0u);
    Canvas* canvas = MakeCanvas();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(5);
    ParticleSystem* spark = MakeSpark("Spark", canvas, {0, 0}, 80, Color(1, 0, 0, 0.5f));
    // Under a mask that hides it: the camera must not draw it either.
    RectTransform* viewport = MakeRect("Viewport", canvas, {10, 10}, {-80, 0});
    viewport->gameObject()->AddComponent<RectMask2D>();
    // The offset of 80 cancels the viewport's -80, so this spark shares its centre with the other.
    // It spans x 60 to 140 while the mask window is x 15 to 25, so it is hidden whole; opaque
    // green drawn there would show in the sampled pixel, whether under or over the half red.
    ParticleSystem* hidden = MakeSpark("Hidden", viewport, {80, 0}, 80, Color(0, 1, 0, 1));
    Host::RunFrames(2);
    ASSERT_EQ(spark->particleCount(), 1);
    // Without this check, a particle that was never emitted would pass for one that was masked.
    ASSERT_EQ(hidden->particleCount(), 1);
    const glm::vec2 at = RectTransformUtility::WorldToScreenPoint(camera, spark->transform()->Position());
    EXPECT_TRUE(Near(Pixel(at.x, at.y), {128, 0, 0}, 3)) << "half red over black, drawn once and not green";
}

}  // namespace
}  // namespace Kinet
