/*
 * Runs host frames and checks where CameraBrain puts the camera. The tests build rigs by hand or
 * from a prefab, step a frame so the brain can pick a rig and apply it, then compare position and
 * orthographic size with worked values. A change to a rig is followed by another frame before the
 * camera is checked again.
 */
#include <gtest/gtest.h>

#include "kinet/application.h"
#include "kinet/camera.h"
#include "kinet/host_testing.h"
#include "kinet/prefab.h"
#include "kinet/virtual_camera.h"

namespace Kinet {
namespace {

class VirtualCameraTest : public HostFixture {
protected:
    // The portrait size gives an aspect of 1080 / 1920 = 0.5625, on which the expected half widths
    // below depend.
    void BeforeBoot() override { Application::SetScreen(1080, 1920, 400); }
    VirtualCamera* MakeRig(int priority, glm::vec3 at, float size) {
        auto* go = GameObject::Create("Rig");
        go->transform()->SetPosition(at);
        auto* rig = go->AddComponent<VirtualCamera>();
        rig->SetPriority(priority);
        rig->SetOrthographicSize(size);
        return rig;
    }
    Camera* MakeCamera() {
        auto* go = GameObject::Create("Camera");
        auto* camera = go->AddComponent<Camera>();
        camera->SetOrthographic(true);
        brain_ = go->AddComponent<CameraBrain>();
        return camera;
    }
    // Null until MakeCamera runs, so a test calls that before reading the brain.
    CameraBrain* brain_ = nullptr;
};

TEST_F(VirtualCameraTest, HighestPriorityEnabledRigDrivesTheCamera) {
    Camera* camera = MakeCamera();
    VirtualCamera* low = MakeRig(5, {1, 2, -10}, 6);
    VirtualCamera* high = MakeRig(20, {3, 4, -10}, 8);
    Host::RunFrames(1);
    EXPECT_EQ(brain_->ActiveVirtualCamera(), high);
    EXPECT_EQ(camera->transform()->Position(), glm::vec3(3, 4, -10));
    EXPECT_FLOAT_EQ(camera->OrthographicSize(), 8);
    high->SetEnabled(false);
    Host::RunFrames(1);
    EXPECT_EQ(brain_->ActiveVirtualCamera(), low);
    EXPECT_EQ(camera->transform()->Position(), glm::vec3(1, 2, -10));
    EXPECT_FLOAT_EQ(camera->OrthographicSize(), 6);
}

// The view (size 5 high, 5 × 1080 / 1920 wide on each side) stays inside the confiner; the
// rig's state is where it really put the camera.
TEST_F(VirtualCameraTest, ConfinerClampsTheView) {
    Camera* camera = MakeCamera();
    VirtualCamera* rig = MakeRig(10, {30, -30, -10}, 5);
    rig->SetConfiner(ConfinerRect{{-10, -20}, {10, 20}});
    Host::RunFrames(1);
    const float halfWidth = 5.0f * 1080.0f / 1920.0f;
    // Half the width is 5 × 0.5625 = 2.8125, so x stops at 7.1875 and y at -15, pulled in from the
    // rig's 30 and -30.
    EXPECT_NEAR(brain_->State().x, 10 - halfWidth, 1e-4);
    EXPECT_NEAR(brain_->State().y, -20 + 5, 1e-4);
    EXPECT_EQ(camera->transform()->Position(), brain_->State());
    EXPECT_EQ(rig->State(), brain_->State());
    EXPECT_EQ(rig->transform()->Position(), glm::vec3(30, -30, -10));  // the rig itself stays
    // A view taller than the confiner is centred on it.
    rig->SetOrthographicSize(25);
    // Half height 25 exceeds the confiner's 20 and half width 14.0625 exceeds its 10, so both axes
    // settle on the centre, 0.
    Host::RunFrames(1);
    EXPECT_NEAR(brain_->State().y, 0, 1e-4);
    EXPECT_NEAR(brain_->State().x, 0, 1e-4);
}

}  // namespace
}  // namespace Kinet

namespace Kinet {
namespace {

// A chapter scene brings its rig and its limits.
TEST_F(VirtualCameraTest, RigFromASceneAsset) {
    // Registration and the asset root come before the load, which needs the component types and
    // the address to resolve.
    RegisterRenderTypes();
    Assets::SetRoot(ZORRIN_RENDER_ASSETS);
    GameObject* chapter = Prefab::Load("Chapter.prefab")->Instantiate();
    Camera* camera = chapter->GetComponentInChildren<Camera>();
    ASSERT_NE(camera, nullptr);
    Host::RunFrames(1);
    EXPECT_FLOAT_EQ(camera->OrthographicSize(), 4);
    // Half the width is 4 × 0.5625 = 2.25, which puts x at 7.75.
    EXPECT_NEAR(camera->transform()->Position().x, 10 - 4.0f * 1080 / 1920, 1e-4);
    EXPECT_NEAR(camera->transform()->Position().y, 0, 1e-4);
}

}  // namespace
}  // namespace Kinet
