/*
 * Checks world, screen and viewport conversions, screen rays, main-camera lookup and rendering on
 * demand. The fixture sets the screen size before the host boots, and the expected pixels are
 * worked out by hand from it. Cameras come from one helper, so a test differs just in pose and
 * projection. Screen points carry the distance ahead of the camera in z, which lets the same point
 * be taken to the world and back.
 */
#include "kinet/camera.h"

#include <gtest/gtest.h>

#include "kinet/application.h"
#include "kinet/host_testing.h"
#include "motion_test_util.h"

namespace Kinet {
namespace {

class CameraTest : public HostFixture {
protected:
    // The figures in the tests rest on this size: its aspect is 1080 / 1920 = 0.5625 and its
    // centre is (540, 960).
    void BeforeBoot() override { Application::SetScreen(1080, 1920, 160.0f); }
    void TearDown() override {
        // The handler is set through a static call, and one test's lambda holds a local vector by
        // reference, so it must not outlive that test.
        Camera::SetRenderHandler(nullptr);
        Application::ResetProfile();
        HostFixture::TearDown();
    }

    Camera* MakeCamera(const glm::vec3& position, const glm::vec3& euler = glm::vec3(0.0f)) {
        GameObject* object = GameObject::Create("Camera");
        object->transform()->SetPosition(position);
        object->transform()->SetEulerAngles(euler);
        return object->AddComponent<Camera>();
    }
};

TEST_F(CameraTest, PerspectiveProjectionByHand) {
    Camera* camera = MakeCamera({0, 0, -12});
    EXPECT_EQ(camera->PixelWidth(), 1080);
    EXPECT_EQ(camera->PixelHeight(), 1920);
    // The view centre, 12 units ahead.
    ExpectNear(camera->WorldToScreenPoint({0, 0, 0}), {540, 960, 12}, 1e-3f);
    // x = 540 * (1 + 1 / (12 tan 30deg * 1080/1920)); y = 960 * (1 + 2 / (12 tan 30deg)).
    EXPECT_NEAR(camera->WorldToScreenPoint({1, 0, 0}).x, 678.5641f, 1e-2f);
    // Half the view at depth 12 is 12 tan 30deg = 6.928 units high, so 2 units up is 0.2887 of it:
    // 960 * 1.2887 = 1237.13.
    EXPECT_NEAR(camera->WorldToScreenPoint({0, 2, 0}).y, 1237.1281f, 1e-2f);
    ExpectNear(camera->WorldToViewportPoint({0, 0, 0}), {0.5f, 0.5f, 12}, 1e-3f);
    // Screen origin is the bottom-left corner: negative world x and y land there.
    glm::vec3 corner = camera->ScreenToWorldPoint({0, 0, 12});
    // The exact corner is about (-3.897, -6.928, 0); for x and y the signs are enough to prove
    // where the origin lies.
    EXPECT_LT(corner.x, 0.0f);
    EXPECT_LT(corner.y, 0.0f);
    EXPECT_NEAR(corner.z, 0.0f, 1e-4f);
}

TEST_F(CameraTest, OrthographicProjectionByHand) {
    Camera* camera = MakeCamera({0, 0, -10});
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    // Half height 5, half width 5 * 1080 / 1920 = 2.8125, whatever the depth.
    ExpectNear(camera->ScreenToWorldPoint({0, 0, 10}), {-2.8125f, -5.0f, 0.0f}, 1e-3f);
    // Depth 3 counts from the camera at z = -10, which gives world z = -7.
    ExpectNear(camera->ScreenToWorldPoint({1080, 1920, 3}), {2.8125f, 5.0f, -7.0f}, 1e-3f);
    ExpectNear(camera->WorldToScreenPoint({2.8125f, 0, 20}), {1080, 960, 30}, 1e-3f);
    Ray ray = camera->ScreenPointToRay({0, 0, 0});
    ExpectNear(ray.direction, {0, 0, 1}, 1e-6f);
    // In orthographic view the ray's start shifts with the pixel while its direction stays
    // forward; it begins on the near plane.
    ExpectNear(ray.origin, {-2.8125f, -5.0f, -10.0f + camera->NearClipPlane()}, 1e-3f);
}

TEST_F(CameraTest, RoundTripsScreenWorldScreenForBothProjections) {
    // Euler angles apply z, then x, then y.
    Camera* camera = MakeCamera({1, 2, -15}, {10, 30, 5});
    const glm::vec3 points[] = {{0, 0, 7}, {1080, 1920, 12}, {200, 1500, 0.5f}, {900, 40, 40}};
    for (bool ortho : {false, true}) {
        camera->SetOrthographic(ortho);
        camera->SetOrthographicSize(4.0f);
        for (const glm::vec3& screen : points) {
            SCOPED_TRACE(ortho);
            glm::vec3 world = camera->ScreenToWorldPoint(screen);
            ExpectNear(camera->WorldToScreenPoint(world), screen, 2e-2f);
            // The ray through the screen point passes the world point.
            Ray ray = camera->ScreenPointToRay(screen);
            // The ray begins on the near plane and may run at a slant, so the screen depth is not
            // the distance along it. Projecting the offset on the direction finds the nearest
            // point of the ray, which must be the world point itself.
            glm::vec3 onRay = ray.GetPoint(glm::dot(world - ray.origin, ray.direction));
            ExpectNear(onRay, world, 2e-3f);
        }
    }
}

TEST_F(CameraTest, RayThroughScreenCentreLooksAlongForward) {
    Camera* camera = MakeCamera({0, 0, 0}, {0, 90, 0});  // turned to look along +x
    Ray ray = camera->ScreenPointToRay({540, 960, 0});
    ExpectNear(ray.direction, {1, 0, 0}, 1e-5f);
    ExpectNear(ray.origin, {camera->NearClipPlane(), 0, 0}, 1e-5f);
}

TEST_F(CameraTest, MainCameraByTagAndEnabledFlag) {
    EXPECT_EQ(Camera::main(), nullptr);
    Camera* other = MakeCamera({0, 0, 0});
    Camera* main = MakeCamera({0, 0, -12});
    EXPECT_EQ(Camera::main(), nullptr);  // nobody is tagged yet
    main->gameObject()->SetTag("MainCamera");
    EXPECT_EQ(Camera::main(), main);
    main->SetEnabled(false);
    EXPECT_EQ(Camera::main(), nullptr);
    // A disabled camera leaves this list as well, so just the untagged one remains.
    EXPECT_EQ(Camera::allCameras().size(), 1u);
    main->SetEnabled(true);
    main->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    main->gameObject()->SetActive(true);
    EXPECT_EQ(Camera::main(), main);
    Object::Destroy(main->gameObject());
    // Destroy takes effect with the frame, so one has to run before the lookups.
    Host::RunFrames(1);
    EXPECT_EQ(Camera::main(), nullptr);
    EXPECT_EQ(Camera::allCameras(), std::vector<Camera*>{other});
}

TEST_F(CameraTest, TargetTextureSetsPixelSizeAndRenderIsOneShot) {
    Camera* camera = MakeCamera({0, 0, -10});
    auto texture = std::make_shared<RenderTexture>(512, 256, "Capture");
    camera->SetTargetTexture(texture);
    EXPECT_EQ(camera->PixelWidth(), 512);
    EXPECT_EQ(camera->PixelHeight(), 256);
    EXPECT_FLOAT_EQ(camera->Aspect(), 2.0f);
    // The centre follows the texture, not the screen: 512 / 2 = 256 and 256 / 2 = 128.
    ExpectNear(camera->WorldToScreenPoint({0, 0, 0}), {256, 128, 10}, 1e-3f);

    std::vector<RenderTexture*> drawn;
    Camera::SetRenderHandler([&](Camera& c) { drawn.push_back(c.TargetTexture().get()); });
    camera->SetEnabled(false);
    camera->Render();  // renders also while disabled
    EXPECT_EQ(camera->RenderCount(), 1);
    EXPECT_EQ(drawn, std::vector<RenderTexture*>{texture.get()});
    // Frames that pass while the camera is disabled must not add to the one explicit render.
    Host::RunFrames(3);
    EXPECT_EQ(camera->RenderCount(), 1);
}

}  // namespace
}  // namespace Kinet
