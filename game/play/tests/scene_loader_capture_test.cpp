/*
 * Checks two things on a booted host: how the scene controller loads scenes, and how the level
 * capture places its camera and renders a board's bounds. The loading tests start a load, step
 * frames until its task completes, and read the progress and error texts that two subscriptions
 * collected on the way. The capture tests build a camera object by hand, render once and compare
 * the camera's position and size with values worked out from the box and the field of view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/play/level_capture.h"
#include "game/play/scene_controller.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/material.h"
#include "kinet/objects.h"
#include "kinet/scene.h"

namespace {

using Kinet::Host;
using Kinet::SceneManager;

class SceneLoader : public Kinet::HostFixture {
protected:
    // The scenes are registered before the boot because the first scene, "Boot", is one of them.
    // Each load creates a root object named after its scene. "Nowhere" is left out on purpose of
    // this list, so that the refusal test has a name the host does not know.
    void BeforeBoot() override {
        for (const char* name : {"Boot", "Main", "Level", "Story", "Chapter"}) {
            SceneManager::RegisterScene(name, [name](Kinet::Scene) { Kinet::GameObject::Create(std::string(name) + "Root"); });
        }
        options_.firstScene = "Boot";
    }
    void SetUp() override {
        HostFixture::SetUp();
        scenes_ = &SceneController::Instance();
        scenes_->Init();
        progressToken_ = scenes_->OnSceneLoadingEvent.Subscribe([this](float p) { progress_.push_back(p); });
        logToken_ = Kinet::Debug::AddLogMessageReceived([this](const std::string& text, const std::string&, Kinet::LogType type) {
            if (type == Kinet::LogType::Error) errors_.push_back(text);
        });
    }
    // Both subscriptions capture this, so they are removed before the fixture goes away; the
    // controller is a singleton that outlives the test.
    void TearDown() override {
        Kinet::Debug::RemoveLogMessageReceived(logToken_);
        scenes_->OnSceneLoadingEvent.Unsubscribe(progressToken_);
        scenes_->Deinit();
        HostFixture::TearDown();
    }
    std::string Active() { return SceneManager::GetActiveScene().Name(); }

    SceneController* scenes_ = nullptr;
    std::vector<float> progress_;
    std::vector<std::string> errors_;
    Kinet::Event<float>::Token progressToken_ = 0;
    int logToken_ = 0;
};

TEST_F(SceneLoader, LoadReportsProgressEveryFrameAndCompletesWithTrue) {
    ASSERT_EQ(Active(), "Boot");
    Kinet::Task<bool> load = scenes_->LoadLevel();
    EXPECT_EQ(scenes_->CurScene(), "Level");
    EXPECT_TRUE(scenes_->IsAnySceneLoading());
    EXPECT_FALSE(load.IsCompleted());
    ASSERT_TRUE(Host::RunUntil([&] { return load.IsCompleted(); }, 10));
    EXPECT_TRUE(load.Result());
    EXPECT_EQ(Active(), "Level");
    EXPECT_FALSE(scenes_->IsAnySceneLoading());
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_.front(), 0.0f);
    EXPECT_EQ(progress_.back(), 1.0f);
    // 1.0 may appear only as the last report: a listener can take it as the sign that the load is
    // done.
    for (std::size_t i = 0; i + 1 < progress_.size(); ++i) EXPECT_LT(progress_[i], 1.0f) << i;
    // Only one scene at a time: the boot scene is gone.
    EXPECT_EQ(SceneManager::SceneCount(), 1);
}

TEST_F(SceneLoader, AHeldActivationRepeatsNineTenthsUntilAllowed) {
    Kinet::Task<bool> load = scenes_->LoadMain();
    // Activation is held before any frame has run, so the load cannot slip through to completion
    // first.
    scenes_->AsyncLoadOperation()->SetAllowSceneActivation(false);
    EXPECT_FALSE(scenes_->IsLoadSuccess());
    ASSERT_TRUE(Host::RunUntil([&] { return scenes_->IsLoadSuccess(); }, 5));
    // Dropping the earlier reports makes the next comparison exact: 30 frames must give 30 values
    // of 0.9, one per frame, with none skipped.
    progress_.clear();
    Host::RunFrames(30);
    EXPECT_EQ(progress_, std::vector<float>(30, 0.9f));
    EXPECT_FALSE(load.IsCompleted());
    // A chapter loaded beside it is not the scene asked for.
    SceneManager::LoadSceneAsync("Chapter", Kinet::LoadSceneMode::Additive);
    Host::RunFrames(3);
    EXPECT_TRUE(scenes_->IsAnySceneLoading());
    EXPECT_EQ(std::count(progress_.begin(), progress_.end(), 1.0f), 0);
    scenes_->AsyncLoadOperation()->SetAllowSceneActivation(true);
    ASSERT_TRUE(Host::RunUntil([&] { return load.IsCompleted(); }, 5));
    EXPECT_TRUE(load.Result());
    EXPECT_EQ(Active(), "Main");
    EXPECT_EQ(progress_.back(), 1.0f);
}

TEST_F(SceneLoader, ALoadTheHostRefusesCompletesWithFalseAndIsLogged) {
    Kinet::Task<bool> refused = scenes_->LoadSceneAsync("Nowhere");
    // No frame has run yet: a refused load must hand back a task that is already complete, or its
    // caller would wait for a scene that never comes.
    ASSERT_TRUE(refused.IsCompleted());
    EXPECT_FALSE(refused.Result());
    EXPECT_FALSE(scenes_->IsAnySceneLoading());
    ASSERT_FALSE(errors_.empty());
    EXPECT_NE(errors_.back().find("LoadSceneAsync failed scene=Nowhere"), std::string::npos) << errors_.back();
    // Refused while another load runs: that load goes on and still completes.
    Kinet::Task<bool> story = scenes_->LoadStory();
    // The refused request must not overwrite the current scene name or the running operation, so
    // "Story" is still expected below.
    Kinet::Task<bool> again = scenes_->LoadSceneAsync("Nowhere");
    EXPECT_FALSE(again.Result());
    EXPECT_EQ(scenes_->CurScene(), "Story");
    ASSERT_TRUE(Host::RunUntil([&] { return story.IsCompleted(); }, 10));
    EXPECT_TRUE(story.Result());
    EXPECT_EQ(Active(), "Story");
}

TEST_F(SceneLoader, ASecondRequestReplacesTheFirstWhoseWaitFollowsIt) {
    Kinet::Task<bool> first = scenes_->LoadLevel();
    Kinet::Task<bool> second = scenes_->LoadMain();
    EXPECT_EQ(scenes_->CurScene(), "Main");
    // The first task is not cancelled or failed by the second request. It completes with true once
    // Main is active, although Level was what it asked for.
    ASSERT_TRUE(Host::RunUntil([&] { return first.IsCompleted() && second.IsCompleted(); }, 10));
    EXPECT_TRUE(first.Result());
    EXPECT_TRUE(second.Result());
    EXPECT_EQ(Active(), "Main");
    EXPECT_FALSE(scenes_->IsAnySceneLoading());
}

class Capture : public Kinet::HostFixture {
protected:
    // The camera is fully set up before LevelCapture is added, because the capture is expected to
    // find the camera, take over its target texture and switch it off as it starts. With cameraOn
    // the camera begins enabled, which makes that switch-off visible.
    LevelCapture* Make(bool orthographic, bool cameraOn = false) {
        Kinet::GameObject* o = Kinet::GameObject::Create("LevelCapture");
        Kinet::Camera* camera = o->AddComponent<Kinet::Camera>();
        camera->SetFieldOfView(60.0f);
        camera->SetOrthographic(orthographic);
        camera->SetTargetTexture(std::make_shared<Kinet::RenderTexture>(512, 512));
        camera->SetEnabled(cameraOn);
        return o->AddComponent<LevelCapture>();
    }
};

TEST_F(Capture, PlacesTheCameraForTheBoardAndRendersOnceWithTheCameraOffAgain) {
    struct Case {
        bool orthographic;
        glm::vec3 position;
        float orthoSize;
    };
    // For a box of size 4 × 6 × 2 at the origin the front face lies at z = -1 and the half height
    // is 3. In perspective the half angle is 30 degrees, so the camera backs off 3 / 0.577 = 5.196
    // from the face, to -6.196. In orthographic mode the distance is a fixed 10 and the size is 3
    // / 0.98 = 3.061, a little more than the half height. The perspective row expects the
    // orthographic size to stay at 5.
    const Case cases[] = {
        {false, {0, 0, -1.0f - 3.0f / std::tan(glm::radians(30.0f))}, 5.0f},
        {true, {0, 0, -10}, 3.0f / 0.98f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orthographic);
        LevelCapture* capture = Make(c.orthographic, true);
        ASSERT_EQ(LevelCapture::Instance(), capture);
        Kinet::Camera* camera = capture->CaptureCamera();
        ASSERT_TRUE(camera);
        EXPECT_FALSE(camera->Enabled());  // off from the start
        EXPECT_EQ(capture->RenderTexture(), camera->TargetTexture());
        EXPECT_NEAR(capture->TanFov(), std::tan(glm::radians(30.0f)), 1e-6f);
        camera->SetEnabled(true);
        capture->Render(Kinet::Bounds({0, 0, 0}, {4, 6, 2}));
        EXPECT_FALSE(camera->Enabled());
        EXPECT_EQ(camera->RenderCount(), 1);
        const glm::vec3 p = camera->transform()->LocalPosition();
        EXPECT_NEAR(p.x, c.position.x, 1e-4f);
        EXPECT_NEAR(p.y, c.position.y, 1e-4f);
        EXPECT_NEAR(p.z, c.position.z, 1e-4f);
        EXPECT_NEAR(camera->OrthographicSize(), c.orthoSize, 1e-5f);
        // Destroyed at once, not at the end of a frame, since the next round expects Instance() to
        // be its own new capture.
        Kinet::Object::DestroyImmediate(capture->gameObject());
    }
    EXPECT_NEAR(-1.0f - 3.0f / std::tan(glm::radians(30.0f)), -6.196f, 1e-3f);
}

TEST_F(Capture, AnOffCentreBoxAndAnObjectWithoutACamera) {
    LevelCapture* capture = Make(false);
    capture->Render(Kinet::Bounds({2, -1, 3}, {2, 2, 4}));
    // The box's front face is at 3 - 2 = 1 and its half height is 1, so the camera stands at 1 -
    // 1.732 = -0.732.
    EXPECT_NEAR(capture->CaptureCamera()->transform()->LocalPosition().z, 3.0f - 2.0f - 1.0f / std::tan(glm::radians(30.0f)),
                1e-4f);
    EXPECT_EQ(capture->CaptureCamera()->transform()->LocalPosition().x, 2.0f);
    capture->EnableCapture(true);
    EXPECT_TRUE(capture->CaptureCamera()->Enabled());
    Kinet::Object::DestroyImmediate(capture->gameObject());
    LevelCapture* bare = Kinet::GameObject::Create("Bare")->AddComponent<LevelCapture>();
    EXPECT_EQ(bare->CaptureCamera(), nullptr);
    bare->Render(Kinet::Bounds({0, 0, 0}, {1, 1, 1}));  // nothing to render with; no crash
    bare->EnableCapture(true);
}

}  // namespace
