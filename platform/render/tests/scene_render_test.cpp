/*
 * Renders small scenes through the whole host loop and checks chosen pixels against colours known
 * in advance. Each test builds cameras and objects, or loads them from an asset, runs frames, then
 * projects world points through the camera to find where to look. Samples are placed well inside
 * or outside the shapes, so edge pixels do not decide a result. Together they cover materials,
 * layers, camera stacking, render textures, projections, lighting and particles.
 */
#include <gtest/gtest.h>

#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "kinet/batch2d.h"
#include "kinet/camera.h"
#include "kinet/particle_system.h"
#include "kinet/renderer.h"
#include "kinet/prefab.h"
#include "kinet/serialized.h"
#include "kinet/texture.h"
#include "render_test_util.h"

namespace Kinet {
namespace {

class SceneRenderTest : public RenderFixture {
protected:
    // The rotation is left at its default, which looks along +z. From z = -12 the camera therefore
    // sees the faces of a unit cube at the origin that lie at z = -0.5, the depth used for many
    // samples below.
    Camera* MakeCamera(glm::vec3 position, Color background = Color(0, 0, 0, 1)) {
        auto* go = GameObject::Create("Camera");
        go->transform()->SetPosition(position);
        auto* camera = go->AddComponent<Camera>();
        camera->SetBackgroundColor(background);
        return camera;
    }
    // Each call makes a new object, but the material pointer may be shared between cubes, which
    // the property block tests rely on.
    MeshRenderer* MakeCube(glm::vec3 position, MaterialPtr material, int layer = 0) {
        auto* go = GameObject::Create("Cube");
        go->SetLayer(layer);
        go->transform()->SetPosition(position);
        auto* r = go->AddComponent<MeshRenderer>();
        r->SetMeshName("Cube");
        r->SetSharedMaterial(std::move(material));
        return r;
    }
    static MaterialPtr Unlit(Color color) {
        auto m = std::make_shared<Material>("unlit", "Unlit");
        m->SetColor("_BaseColor", color);
        return m;
    }
};

TEST_F(SceneRenderTest, UnlitRedCubeAtTheOrigin) {
    Camera* camera = MakeCamera({0, 0, -12}, Color(0, 0, 1, 1));
    MakeCube({0, 0, 0}, Unlit(Color::red()));
    Host::RunFrames(1);
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 0, -0.5f}), {255, 0, 0, 255}));
    // The cube reaches 0.5 from its centre, so 0.4 is near a corner yet still on the face, while
    // 1.5 and 3 below fall on the background.
    EXPECT_TRUE(Near(PixelAt(*camera, {0.4f, -0.4f, -0.5f}), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {1.5f, 0, 0}), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 3, 0}), {0, 0, 255, 255}));
}

TEST_F(SceneRenderTest, PropertyBlockOverridesTheSharedMaterial) {
    Camera* camera = MakeCamera({0, 0, -12});
    MaterialPtr shared = Unlit(Color::red());
    MakeCube({-1, 0, 0}, shared);
    MeshRenderer* green = MakeCube({1, 0, 0}, shared);
    MaterialPropertyBlock block;
    block.SetColor("_BaseColor", Color(0, 1, 0, 1));
    green->SetPropertyBlock(block);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(PixelAt(*camera, {-1, 0, -0.5f}), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {1, 0, -0.5f}), {0, 255, 0, 255}));
    // The block must colour its own renderer only; writing through to the material would also turn
    // the left cube green.
    EXPECT_EQ(shared->GetColor("_BaseColor"), Color::red());
}

// Many renderers of one mesh and material go in one draw; each keeps its own block colour,
// seen from any side.
TEST_F(SceneRenderTest, ManyCubesKeepTheirColours) {
    Camera* camera = MakeCamera({0, 0, -12}, Color(0, 0, 0, 1));
    MaterialPtr shared = Unlit(Color::white());
    const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        // Centres run from -2.4 to 2.4 in steps of 1.2, which leaves a gap of 0.2 between unit
        // cubes.
        MeshRenderer* r = MakeCube({-2.4f + 1.2f * i, 0, 0}, shared);
        // Quarter turns bring a different side to the camera but leave the cube's outline
        // unchanged, so the sample at z = -0.5 stays on the surface.
        r->transform()->SetRotation(glm::angleAxis(glm::radians(90.0f * i), glm::vec3(0, 1, 0)));
        MaterialPropertyBlock block;
        block.SetColor("_BaseColor", colours[i]);
        r->SetPropertyBlock(block);
    }
    Host::RunFrames(1);
    for (int i = 0; i < 5; ++i) {
        const Color& c = colours[i];
        EXPECT_TRUE(Near(PixelAt(*camera, {-2.4f + 1.2f * i, 0, -0.5f}),
                         {static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255), 255}))
            << i;
    }
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 2, 0}), {0, 0, 0, 255}));
}

TEST_F(SceneRenderTest, CullingMaskHidesOtherLayers) {
    Camera* camera = MakeCamera({0, 0, -12}, Color(0, 0, 1, 1));
    // Every layer except 8, so of two equal red cubes only the one on layer 0 may show.
    camera->SetCullingMask(~(1u << 8));
    MakeCube({-1, 0, 0}, Unlit(Color::red()), 8);
    MakeCube({1, 0, 0}, Unlit(Color::red()), 0);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(PixelAt(*camera, {-1, 0, -0.5f}), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {1, 0, -0.5f}), {255, 0, 0, 255}));
}

// A UI-style overlay camera stacked on the base clears depth only and draws its sprite over
// the base camera's cube; the base's clear colour shows elsewhere.
TEST_F(SceneRenderTest, OverlayCameraStackDrawsSpriteOverBase) {
    Camera* base = MakeCamera({0, 0, -12}, Color(0, 0, 1, 1));
    // The masks split the scene: the base sees the cube on layer 0, the overlay only the sprite on
    // layer 5.
    base->SetCullingMask(1u << 0);
    Camera* overlay = MakeCamera({0, 0, -12});
    overlay->SetRenderType(CameraRenderType::Overlay);
    overlay->SetClearFlags(CameraClearFlags::Depth);
    overlay->SetCullingMask(1u << 5);
    // The overlay is drawn as part of the base camera's stack.
    base->CameraStack().push_back(Ref<Camera>(overlay));
    MakeCube({0, 0, 0}, Unlit(Color::red()));

    auto texture = std::make_shared<Texture2D>(1, 1, "white");
    texture->SetPixel(0, 0, Color::white());
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture;
    sprite->size = {0.5f, 0.5f};
    auto* go = GameObject::Create("Sprite");
    go->SetLayer(5);
    go->transform()->SetPosition({0.25f, 0.25f, 3});  // behind the cube, drawn after its depth is cleared
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->SetSprite(sprite);
    sr->SetColor(Color(0, 1, 0, 1));
    Host::RunFrames(1);
    // From 15 units away this point projects to about 0.23 on the cube's front face, 11.5 units
    // away. The cube covers it, so green appears only if the overlay ignores the base's depth.
    EXPECT_TRUE(Near(PixelAt(*base, {0.3f, 0.3f, 3}), {0, 255, 0, 255}));
    // Outside the sprite but on the cube: the overlay must not have cleared the base's colour.
    EXPECT_TRUE(Near(PixelAt(*base, {-0.3f, -0.3f, -0.5f}), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(*base, {0, 3, 0}), {0, 0, 255, 255}));
}

// A capture camera stays off; one Render() draws the board into its target texture, which an
// overlay canvas then shows. A render texture never rendered is transparent.
TEST_F(SceneRenderTest, DisabledCameraRendersOnceIntoRenderTexture) {
    Camera* screenCamera = MakeCamera({0, 0, -12}, Color(0, 0, 0, 1));
    screenCamera->SetCullingMask(1u << 0);
    MakeCube({0, 0, 50}, Unlit(Color(0, 0, 1, 1)));  // only the screen camera's scene
    MeshRenderer* board = MakeCube({0, 0, 0}, Unlit(Color::red()), 9);
    board->transform()->SetLocalScale({4, 6, 2});

    Camera* capture = MakeCamera({0, 0, 0}, Color(1, 1, 1, 1));
    capture->SetCullingMask(1u << 9);
    auto target = std::make_shared<RenderTexture>(32, 32, "capture");
    capture->SetTargetTexture(target);
    capture->SetEnabled(false);
    // The board's box: centre 0, extents (2, 3, 1); 60 degrees: z = -1 - 3 / tan 30.
    const float tanFov = std::tan(capture->FieldOfView() * 0.017453292f * 0.5f);
    // With a 60 degree view the camera stands at about z = -6.2, 5.2 units from the front face at
    // z = -1. The visible half-height there is 3, exactly the board's, while its half-width of 2
    // leaves white strips at both sides.
    capture->transform()->SetLocalPosition({0, 0, 0 - 1 - 3 / tanFov});
    // Nothing has been rendered into the target yet, so there are no pixels to read.
    EXPECT_TRUE(Graphics::ReadTexture(*target).empty());

    // Enabled just around the explicit Render(), so that the frame loop below does not draw this
    // camera again.
    capture->SetEnabled(true);
    capture->Render();
    capture->SetEnabled(false);
    std::vector<std::uint8_t> pixels = Graphics::ReadTexture(*target);
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    auto at = [&](int x, int y) {  // top row first
        // y counts from the bottom here, so it is flipped into the top-first rows: y = 30 reads
        // row 1.
        const std::size_t i = (static_cast<std::size_t>(31 - y) * 32 + x) * 4;
        return std::array<int, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    };
    EXPECT_TRUE(Near(at(16, 16), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(at(16, 30), {255, 0, 0, 255}));  // the box fills the height
    // The board covers columns from about 5 to 26 of 32, so column 1 shows the clear colour.
    EXPECT_TRUE(Near(at(1, 16), {255, 255, 255, 255}));

    // The next frames draw only the screen camera; a raw image shows the picture.
    auto image = std::make_shared<Canvas2D>();
    image->overlay = true;
    image->batch.AddRect({0, 0}, {40, 40}, Color::white(), target);
    auto never = std::make_shared<RenderTexture>(8, 8, "never");
    image->batch.AddRect({50, 0}, {90, 40}, Color::white(), never);
    Render2D::AddCanvas(image);
    Host::RunFrames(1);
    // Still 1 after a further frame: showing the texture must not render its camera again.
    EXPECT_EQ(capture->RenderCount(), 1);
    EXPECT_TRUE(Near(Pixel(20, 20), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(Pixel(70, 20), {0, 0, 0, 255}));  // transparent over the black clear
    // The front face of the cube at z = 50, which was outside the capture camera's mask.
    EXPECT_TRUE(Near(PixelAt(*screenCamera, {0, 0, 49.5f}), {0, 0, 255, 255}));
}

TEST_F(SceneRenderTest, OrthographicCamera) {
    Camera* camera = MakeCamera({0, 0, -10}, Color(0, 0, 0, 1));
    camera->SetOrthographic(true);
    // Half the visible height: 6 units over 160 pixels. The half-width follows from the aspect, 3
    // * 90 / 160 = 1.6875.
    camera->SetOrthographicSize(3);
    MakeCube({1.5f, 2, 0}, Unlit(Color(1, 1, 0, 1)));
    Host::RunFrames(1);
    const glm::vec3 p = camera->WorldToScreenPoint({1.5f, 2, -0.5f});
    // The expected x is 45 + 1.5 / 1.6875 * 45 = 85. The leading 3.0f keeps the division in
    // floating point; kWidth / kHeight alone would be 0.
    EXPECT_NEAR(p.x, kWidth / 2.0f + 1.5f / (3.0f * kWidth / kHeight) * kWidth / 2.0f, 0.01f);
    EXPECT_TRUE(Near(PixelAt(*camera, {1.5f, 2, -0.5f}), {255, 255, 0, 255}));
    // The cube spans y from 1.5 to 2.5, so 2.4 is still on it and 2.7 is just above.
    EXPECT_TRUE(Near(PixelAt(*camera, {1.5f, 2.4f, -0.5f}), {255, 255, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {1.5f, 2.7f, -0.5f}), {0, 0, 0, 255}));
}

// Lit: every face stays red-dominant; the face that looks up, towards the light, is brighter
// than a side face.
TEST_F(SceneRenderTest, LitFacesByOrder) {
    Camera* camera = MakeCamera({0, 0, -12}, Color(0, 0, 0, 1));
    auto lit = std::make_shared<Material>("lit", "Lit");
    lit->SetColor("_BaseColor", Color(0.9f, 0.2f, 0.1f, 1));
    MeshRenderer* cube = MakeCube({0, 0, 0}, lit);
    cube->transform()->SetLocalScale({3, 3, 3});
    // Tips the top towards the camera: its normal becomes about (0, 0.87, -0.5), while the front's
    // becomes (0, -0.5, -0.87) and leans down, away from the light.
    cube->transform()->SetRotation(glm::angleAxis(glm::radians(-30.0f), glm::vec3(1, 0, 0)));
    Host::RunFrames(1);
    const glm::quat r = cube->transform()->Rotation();
    // Face centres in world space; 1.5 is half the scaled edge of 3.
    const glm::vec3 top = r * glm::vec3(0, 1.5f, 0), front = r * glm::vec3(0, 0, -1.5f);
    // Guards the sign of the rotation, since a top turned away would make the sample hit another
    // face.
    ASSERT_LT(glm::dot(r * glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)), 0.0f) << "the top faces the camera";
    auto topPixel = PixelAt(*camera, top);
    auto frontPixel = PixelAt(*camera, front);
    for (const auto& p : {topPixel, frontPixel}) {
        EXPECT_GT(p[0], p[1]);
        EXPECT_GT(p[0], p[2]);
    }
    // Only the order of brightness is checked, with a margin of 10 so that rounding cannot pass
    // for shading.
    EXPECT_GT(topPixel[0], frontPixel[0] + 10);
}

TEST_F(SceneRenderTest, UnknownShaderDrawsMagenta) {
    Camera* camera = MakeCamera({0, 0, -12});
    // A shader name the renderer does not know must still draw the mesh, in a colour that stands
    // out.
    MakeCube({0, 0, 0}, std::make_shared<Material>("odd", "Legacy/Whatever"));
    Host::RunFrames(1);
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 0, -0.5f}), {255, 0, 255, 255}));
}

TEST_F(SceneRenderTest, ParticleBurst) {
    Camera* camera = MakeCamera({0, 0, -12}, Color(0, 0, 0, 1));
    auto* go = GameObject::Create("Burst");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->main().loop = false;
    ps->main().duration = 0.5f;
    ps->main().startLifetime = 0.5f;
    ps->main().startSpeed = 1.0f;
    ps->main().startSize = 1.0f;
    // No steady emission, so every particle comes from the single burst of 20 at time 0.
    ps->emission().rateOverTime = 0;
    ps->emission().bursts = {{0.0f, 20}};
    ps->shape().shapeType = ParticleSystemShapeType::Sphere;
    ps->shape().radius = 0.2f;
    ps->SetRandomSeed(42);
    // Clears anything emitted before these settings were in place, so the count below is that of
    // the new burst alone.
    ps->Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
    ps->Play();
    Host::RunFor(0.1);
    EXPECT_EQ(ps->particleCount(), 20);
    const glm::vec3 e = camera->WorldToScreenPoint({0, 0, 0});
    int lit = 0;
    // After 0.1 s the centres are at most 0.2 + 1.0 * 0.1 = 0.3 units out. The brightest of 81
    // pixels around the emitter is taken because no single pixel is sure to be covered.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) lit = std::max(lit, Pixel(e.x + dx, e.y + dy)[0]);
    EXPECT_GT(lit, 40);
    EXPECT_TRUE(Near(Pixel(5, 5), {0, 0, 0, 255}));
    // 0.6 s in total outlasts the 0.5 s lifetime, and without looping no second burst follows.
    Host::RunFor(0.5);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_TRUE(Near(Pixel(e.x, e.y), {0, 0, 0, 255}));
}

}  // namespace
}  // namespace Kinet

namespace Kinet {
namespace {

// A scene asset brings its own camera, with its projection, clear colour and culling mask.
TEST_F(SceneRenderTest, CameraFromASceneAsset) {
    // The component types must be registered before the prefab is instantiated, since loading
    // creates them from the asset.
    RegisterSceneTypes();
    Assets::SetRoot(ZORRIN_RENDER_ASSETS);
    GameObject* scene = Prefab::Load("CameraScene.prefab")->Instantiate();
    Camera* camera = scene->GetComponentInChildren<Camera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->Orthographic());
    // Only bit 0 is set, so this camera draws layer 0 alone.
    EXPECT_EQ(camera->CullingMask(), 1u);
    Host::RunFrames(1);
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 0, -0.5f}), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 1.5f, -0.5f}), {0, 255, 0, 255}));
}

// A particle system from an asset: its burst, shape, seed and colour.
TEST_F(SceneRenderTest, ParticleSystemFromAnAsset) {
    RegisterSceneTypes();
    Assets::SetRoot(ZORRIN_RENDER_ASSETS);
    Camera* camera = MakeCamera({0, 0, -12}, Color(0, 0, 0, 1));
    GameObject* sparks = Prefab::Load("Sparks.prefab")->Instantiate();
    auto* ps = sparks->GetComponent<ParticleSystem>();
    // Stops the test here if the component was not loaded, before the pointer is used.
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->randomSeed(), 42u);
    // An ASSERT, since indexing the first burst of an empty list would be undefined.
    ASSERT_EQ(ps->emission().bursts.size(), 1u);
    EXPECT_EQ(ps->emission().bursts[0].count, 20);
    // The test calls no Play(), so the loaded system has to start its burst by itself.
    Host::RunFor(0.1);
    EXPECT_EQ(ps->particleCount(), 20);
    const glm::vec3 e = camera->WorldToScreenPoint({0, 0, 0});
    int yellow = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            auto p = Pixel(e.x + dx, e.y + dy);
            // Yellow means red and green together with almost no blue, so a white default colour
            // would not count.
            if (p[0] > 40 && p[1] > 40 && p[2] < 10) ++yellow;
        }
    EXPECT_GT(yellow, 0);
}

}  // namespace
}  // namespace Kinet
