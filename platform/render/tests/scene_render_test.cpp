#include <gtest/gtest.h>

#include <memory>

#include "kinet/camera.h"
#include "kinet/renderer.h"
#include "render_test_util.h"

namespace Kinet {
namespace {

class SceneRenderTest : public RenderFixture {
protected:
    Camera* MakeCamera(glm::vec3 position, Color background = Color(0, 0, 0, 1)) {
        auto* go = GameObject::Create("Camera");
        go->transform()->SetPosition(position);
        auto* camera = go->AddComponent<Camera>();
        camera->SetBackgroundColor(background);
        return camera;
    }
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
    EXPECT_TRUE(Near(PixelAt(*camera, {0.4f, -0.4f, -0.5f}), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {1.5f, 0, 0}), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(PixelAt(*camera, {0, 3, 0}), {0, 0, 255, 255}));
}

}  // namespace
}  // namespace Kinet
