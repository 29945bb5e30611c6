/*
 * Checks board gestures from scripted touches through to the rotation, the camera and the click
 * events. Start builds a level and adds the per-frame steps, Frame injects touches and runs a
 * single frame, and the tests then read the controller, the camera or the recorded rotation ends.
 * Frames last exactly 1/60 s, so the easings can be counted in steps. At 1080 pixels the
 * controller turns the board 1/6 degree per pixel, which is where the expected angles come from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "game/play/game_input_manager.h"
#include "game/play/tile_operation_controller.h"
#include "kinet/application.h"
#include "kinet/input.h"
#include "play_test_support.h"

namespace {

using Kinet::Host;
using Kinet::Input;
using PlayTest::Board;
using D = TileDirection;

// A board with its camera, gestures from scripted touches on a 1080-pixel-wide screen, and the
// level's frame order: the input step in Update, the rotation step in LateUpdate; 1/60 s frames.
class BoardOperation : public PlayTest::Fixture {
protected:
    // Frame time and screen size are set before the base fixture boots, so the board and camera
    // are built with them.
    void BeforeBoot() override {
        options_.fixedDeltaTime = 1.0 / 60.0;
        Kinet::Application::SetScreen(1080, 1920, 160.0f);
        Input::Reset();
    }
    void SetUp() override {
        PlayTest::Fixture::SetUp();
        Input::Install();
    }
    void TearDown() override {
        // The frame callbacks hold raw pointers to the input and the controller, so they are
        // removed before either object is destroyed.
        for (auto id : steps_) Host::RemoveFrameCallback(id);
        ops_.reset();
        input_.reset();
        PlayTest::Fixture::TearDown();
        Input::Reset();
        Kinet::Application::ResetProfile();
    }

    // Builds the level's board and starts input and board operation as the level manager does.
    TileOperationController& Start(int levelId, LevelMode mode = LevelMode::Classic, float cameraZ = -12.0f) {
        // A test may call this several times, so the callbacks and controller of the previous
        // round go first, before the input they use is replaced below.
        for (auto id : steps_) Host::RemoveFrameCallback(id);
        steps_.clear();
        ends_.clear();
        ops_.reset();
        Host().levelId = levelId;
        Host().mode = mode;
        auto data = Board(3, 3, 3, {{1, 1, 1, D::Front}, {0, 1, 1, D::Left}}, levelId);
        data.InitCameraZPosition = cameraZ;
        Build(data, mode);
        input_ = std::make_unique<GameInputManager>();
        input_->Init();
        // Created after the input is initialised, because Init subscribes to the current input
        // instance and would otherwise find none.
        ops_ = std::make_unique<TileOperationController>(&B(), driver_->CameraController());
        ops_->Init();
        // Records the angles in degrees reported at each lift.
        ops_->OnRotateEndEvent.Add(this, "record", [this](float x, float y) { ends_.push_back({x, y}); });
        GameInputManager* in = input_.get();
        TileOperationController* ops = ops_.get();
        steps_.push_back(Host::AddFrameCallback(Kinet::FramePhase::Update, [in] { in->UpdateTouchState(); }));
        steps_.push_back(Host::AddFrameCallback(Kinet::FramePhase::LateUpdate, [ops] { ops->UpdateTileRotation(); }));
        return *ops_;
    }
    // Registers the touches for the input phase of one frame, ahead of the Update step that reads
    // them, and then removes them so they are not repeated.
    void Frame(const std::function<void()>& sources = {}) {
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(Kinet::FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
    // A one-finger drag from (540, 960) by `dx`, `dy` in one move, then the lift.
    void Drag(float dx, float dy) {
        // Three frames in all. The lift's frame already runs the first step of the stop easing.
        Frame([] { Input::TouchDown(0, {540, 960}); });
        Frame([=] { Input::TouchMove(0, {540 + dx, 960 + dy}); });
        Frame([] { Input::TouchUp(0); });
    }
    glm::quat Rotation() { return B().TileRoot()->LocalRotation(); }
    glm::vec3 Camera() { return driver_->CameraController()->LocalPosition(); }

    std::unique_ptr<GameInputManager> input_;
    std::unique_ptr<TileOperationController> ops_;
    std::vector<glm::vec2> ends_;
    std::vector<Host::CallbackId> steps_;
};

// Pins the angle on both sides of 15 degrees: 90 pixels give 90 / 6 = 15, and 89 give 14.83.
TEST_F(BoardOperation, SwipeAnglesAt89And90Pixels) {
    auto& ops = Start(7);
    Drag(90, 0);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_NEAR(ends_[0].x, 15.0f, 1e-4f);
    EXPECT_EQ(ends_[0].y, 0.0f);
    EXPECT_GE(std::abs(ends_[0].x), 15.0f);
    // Lets the first easing finish, so that the second drag starts from a board at rest.
    Host::RunFrames(60);
    Drag(0, -89);
    ASSERT_EQ(ends_.size(), 2u);
    EXPECT_NEAR(ends_[1].y, -89.0f / 6.0f, 1e-4f);  // 14.83 degrees: under the swipe's 15
    EXPECT_LT(std::abs(ends_[1].y), 15.0f);
    // Just one step of the one-second easing has run since the lift.
    EXPECT_EQ(ops.IsRotateStart(), 2);
}

TEST_F(BoardOperation, TheFrontFollowsTheFingerAboutTheParentsAxes) {
    Start(7);
    const glm::quat start = Rotation();
    Drag(90, 0);
    Host::RunFrames(60);
    // The side facing the viewer (−z) went right by 15 degrees.
    const glm::vec3 front = glm::inverse(start) * glm::vec3(0, 0, -1);
    const glm::vec3 turned = Rotation() * front;
    EXPECT_NEAR(turned.x, std::sin(glm::radians(15.0f)), 1e-4f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-4f);
    // A drag upwards from there tips it up, about the parent's x axis, not the board's own.
    Drag(0, 180);
    Host::RunFrames(60);
    const glm::vec3 tipped = Rotation() * front;
    EXPECT_NEAR(tipped.x, std::sin(glm::radians(15.0f)), 1e-4f);
    // 180 pixels tip the board by 30 degrees. A turn about the parent's x axis leaves x at sin 15
    // = 0.259 and lifts y to cos 15 * sin 30 = 0.483; a turn about the board's own axis would
    // change x as well.
    EXPECT_NEAR(tipped.y, std::cos(glm::radians(15.0f)) * std::sin(glm::radians(30.0f)), 1e-4f);
}

// Following takes 0.07 s: four steps make 0.067 s, so the fifth is the one that ends it. The stop
// easing takes one second, which is 60 steps.
TEST_F(BoardOperation, FollowEndsInTheFifthStepAndTheStopEasingInTheSixtieth) {
    auto& ops = Start(7);
    Frame([] { Input::TouchDown(0, {540, 960}); });
    Frame([] { Input::TouchMove(0, {630, 960}); });  // the move's frame is step 1
    std::vector<float> follow{ops.CurRotateTransformation().x};
    for (int i = 2; i <= 5; ++i) {
        EXPECT_EQ(ops.IsRotateStart(), 1) << i;
        Frame();
        follow.push_back(ops.CurRotateTransformation().x);
    }
    EXPECT_EQ(ops.IsRotateStart(), 0);
    EXPECT_EQ(follow.back(), 90.0f);
    for (int i = 1; i < 5; ++i) EXPECT_LT(follow[i - 1], follow[i]) << i;
    // The first step covers (1/60) / 0.07 = 23.8% of the way, about 21.4 of the 90 pixels.
    EXPECT_NEAR(follow[0], 90.0f * (1.0f / 60.0f) / 0.07f, 1e-3f);

    // Back near the press point, then the lift after two follow steps: the easing runs 60 steps
    // from there, decelerating, and ends exactly at the lift's offset.
    Frame([] { Input::TouchMove(0, {550, 960}); });
    Frame();
    Frame([] { Input::TouchUp(0); });  // step 1 of the stop easing
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_NEAR(ends_[0].x, 10.0f / 6.0f, 1e-4f);
    std::vector<float> stop{ops.CurRotateTransformation().x};
    for (int i = 2; i <= 60; ++i) {
        EXPECT_EQ(ops.IsRotateStart(), 2) << i;
        Frame();
        stop.push_back(ops.CurRotateTransformation().x);
    }
    EXPECT_EQ(ops.IsRotateStart(), 0);
    // Compared exactly, because the last step uses the full target instead of a computed fraction.
    EXPECT_EQ(stop.back(), 10.0f);
    for (int i = 1; i < 60; ++i) {
        EXPECT_GE(stop[i - 1], stop[i]) << i;                                  // no reversal
        EXPECT_GE(stop[i], 10.0f) << i;                                        // no overshoot
    }
    // Compares the first step's change with the last one's.
    EXPECT_GT(stop[0] - stop[1], stop[58] - stop[59]);  // decelerating
    Frame();
    // A further frame changes nothing once the state is back at 0.
    EXPECT_EQ(ops.CurRotateTransformation().x, 10.0f);
}

// Guards against an easing formula that works just for a duration of one second. The three times
// give 12, 33 and 120 steps.
TEST_F(BoardOperation, AStopTimeOtherThanOneSecondEndsAtTheTarget) {
    for (float stopTime : {0.2f, 0.55f, 2.0f}) {
        SCOPED_TRACE(stopTime);
        auto& ops = Start(7);
        ops.Config()->RotationStopDampTime = stopTime;
        // Run again because the duration is copied in Init; changing the profile alone would have
        // no effect.
        ops.Init();
        EXPECT_EQ(ops.EndRotationDuration(), stopTime);
        Frame([] { Input::TouchDown(0, {540, 960}); });
        Frame([] { Input::TouchMove(0, {640, 900}); });
        Frame([] { Input::TouchUp(0); });
        float last = ops.CurRotateTransformation().x;
        int steps = 1;
        // The bound of 500 steps ends the loop if the easing never finishes.
        while (ops.IsRotateStart() != 0 && steps < 500) {
            Frame();
            ++steps;
            EXPECT_GE(ops.CurRotateTransformation().x, last);
            EXPECT_LE(ops.CurRotateTransformation().x, 100.0f);
            last = ops.CurRotateTransformation().x;
        }
        EXPECT_EQ(ops.CurRotateTransformation(), glm::vec2(100, -60));
        // The small subtraction keeps a rounding error in the product from raising the count by
        // one, and the tolerance allows one step either way.
        EXPECT_NEAR(steps, std::ceil(stopTime * 60.0f - 1e-3f), 1.0);
        ops.Config()->RotationStopDampTime = 1.0f;
    }
}

// The offset counts from the press point, so a drag that returns there reports zero, however far
// it went in between.
TEST_F(BoardOperation, ADragBackToItsPressPointLeavesTheBoardAndReportsNothingToSwipe) {
    Start(7);
    const glm::quat start = Rotation();
    Frame([] { Input::TouchDown(0, {540, 960}); });
    Frame([] { Input::TouchMove(0, {700, 1000}); });
    Frame([] { Input::TouchMove(0, {540, 960}); });
    Frame([] { Input::TouchUp(0); });
    Host::RunFrames(70);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0], glm::vec2(0, 0));
    // A quaternion and its negative stand for the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(glm::dot(Rotation(), start)), 1.0f, 1e-6f);
}

// Classic levels open up step by step: taps in 1 and 2, camera moves added in 3, rotation in 4.
// Story and endless modes have every gesture from level 1. Each case checks both the subscription
// flags and what the gestures actually do.
TEST_F(BoardOperation, GesturesFollowTheLevel) {
    struct Case {
        int level;
        LevelMode mode;
        bool tap, rotate, move;
    };
    const Case cases[] = {
        {1, LevelMode::Classic, true, false, false}, {2, LevelMode::Classic, true, false, false},
        {3, LevelMode::Classic, true, false, true},  {4, LevelMode::Classic, true, true, true},
        {1, LevelMode::Story, true, true, true},     {1, LevelMode::Endless, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Starting at -20 leaves the camera 8 units of room before the nearest position of -12, so
        // a zoom can show.
        auto& ops = Start(c.level, c.mode, -20.0f);
        EXPECT_EQ(ops.IsTapEventEnabled(), c.tap);
        EXPECT_EQ(ops.IsRotateEventEnabled(), c.rotate);
        EXPECT_EQ(ops.IsMoveEventEnabled(), c.move);
        const glm::quat start = Rotation();
        const float z = Camera().z;
        Drag(200, 0);
        Host::RunFrames(70);
        // 200 pixels would turn the board by 33 degrees and bring the dot product to about 0.96,
        // well under the threshold.
        EXPECT_EQ(std::abs(glm::dot(Rotation(), start)) < 0.999f, c.rotate);
        EXPECT_EQ(ends_.size(), c.rotate ? 1u : 0u);
        Input::Play({[] {
                         Input::TouchDown(0, {440, 960});
                         Input::TouchDown(1, {640, 960});
                     },
                     [] { Input::TouchMove(1, {740, 960}); }, [] { Input::TouchMove(1, {840, 960}); },
                     [] {
                         Input::TouchUp(0);
                         Input::TouchUp(1);
                     }});
        Host::RunFrames(6);
        // Spreading from 200 to 400 pixels moves the camera about 7.4 units where zooming is
        // allowed.
        EXPECT_EQ(Camera().z > z + 1.0f, c.move);
    }
}

TEST_F(BoardOperation, ATapReachesTheBoardsClickEntry) {
    Start(1);
    Tile* tile = At(1, 1, 1);
    ASSERT_TRUE(tile);
    const glm::vec3 p = driver_->CameraController()->WorldToScreenPoint(tile->transform()->Position());
    // Discards what was recorded earlier, so that the count below covers the tap alone.
    Events();
    Frame([p] { Input::TouchDown(0, {p.x, p.y}); });
    // A finger that slips by 3 pixels still counts as a tap.
    Frame([p] { Input::TouchMove(0, {p.x + 3, p.y}); });
    Frame([] { Input::TouchUp(0); });
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("tap_", 0), 0u) << events[0];
}

TEST_F(BoardOperation, PinchOf100PixelsMovesTheCameraNineUnitsNeverNearerThanMinus12) {
    // Set before the board is built. A width of 1000 keeps the numbers round: 5 * 18 / 1000 is
    // 0.09 units per pixel.
    Kinet::Application::SetScreen(1000, 1920, 160.0f);
    auto& ops = Start(7, LevelMode::Classic, -30.0f);
    EXPECT_EQ(ops.ScaleSpeed(), 5.0f);
    ASSERT_EQ(driver_->CameraController()->MinZPos(), -30.0f);
    ASSERT_EQ(Camera().z, -30.0f);
    Frame([] {
        Input::TouchDown(0, {400, 960});
        Input::TouchDown(1, {600, 960});
    });
    Frame([] { Input::TouchMove(1, {700, 960}); });  // 200 to 300 apart
    EXPECT_NEAR(Camera().z, -21.0f, 1e-4f);
    Frame([] { Input::TouchMove(1, {1000, 960}); });  // 300 more: 27 units, held at −12
    EXPECT_NEAR(Camera().z, -12.0f, 1e-5f);
    // The fingers close from 600 pixels to 1, which would be about 54 units back, so the far limit
    // has to hold the camera.
    Frame([] { Input::TouchMove(1, {401, 960}); });  // pinching in: back, never beyond −30
    EXPECT_NEAR(Camera().z, -30.0f, 1e-5f);
    Frame([] {
        Input::TouchUp(0);
        Input::TouchUp(1);
    });
}

// Both fingers move by the same amount, so their distance and with it the camera's depth stay the
// same. The midpoint goes from (540, 960) to (590, 1000).
TEST_F(BoardOperation, TwoFingersPanTheBoardUnderThemWithinOneScreen) {
    Start(7, LevelMode::Classic, -20.0f);
    IngameCameraController& camera = *driver_->CameraController();
    const glm::vec3 before = Camera();
    Frame([] {
        Input::TouchDown(0, {440, 960});
        Input::TouchDown(1, {640, 960});
    });
    const glm::vec3 under = camera.ScreenToWorldPoint({540, 960, std::abs(Camera().z)});
    Frame([] {
        Input::TouchMove(0, {490, 1000});
        Input::TouchMove(1, {690, 1000});
    });
    EXPECT_NEAR(Camera().z, before.z, 1e-5f);
    // The world point first under the fingers' midpoint is under it still.
    const glm::vec3 now = camera.WorldToScreenPoint(under);
    EXPECT_NEAR(now.x, 590.0f, 0.05f);
    EXPECT_NEAR(now.y, 1000.0f, 0.05f);
    // Far beyond the screen: the camera stops at the rectangle of one screen around the origin.
    for (int i = 1; i <= 10; ++i) {
        Frame([i] {
            Input::TouchMove(0, {490.0f + 300.0f * static_cast<float>(i), 1000.0f + 400.0f * static_cast<float>(i)});
            Input::TouchMove(1, {690.0f + 300.0f * static_cast<float>(i), 1000.0f + 400.0f * static_cast<float>(i)});
        });
        const glm::vec3 c = Camera();
        EXPECT_LE(c.x, camera.MaxPositionOnWorld().x + 1e-4f);
        EXPECT_GE(c.x, camera.MinPositionOnWorld().x - 1e-4f);
        EXPECT_LE(c.y, camera.MaxPositionOnWorld().y + 1e-4f);
        EXPECT_GE(c.y, camera.MinPositionOnWorld().y - 1e-4f);
    }
    // Fingers going right and up push the camera left and down, so it ends at the lower limit on
    // both axes.
    EXPECT_NEAR(Camera().x, camera.MinPositionOnWorld().x, 1e-4f);
    EXPECT_NEAR(Camera().y, camera.MinPositionOnWorld().y, 1e-4f);
}

// Start has already enabled the three groups, so the calls below repeat that. Each event must
// still have one handler, since two would turn one tap into two clicks.
TEST_F(BoardOperation, SwitchesAreIdempotentAndDeinitRemovesWhatIsSubscribed) {
    auto& ops = Start(7);
    GameInputManager& in = *input_;
    ops.EnableTapEvent(true);
    ops.EnableRotateEvent(true);
    ops.EnableMoveEvent(true);
    EXPECT_EQ(in.OnSingleTouchClickEvent.Count(), 1u);
    EXPECT_EQ(in.OnSingleTouchDragEvent.Count(), 1u);
    EXPECT_EQ(in.OnDoubleTouchMoveEvent.Count(), 1u);
    // One tap: one move on the board.
    Tile* tile = At(1, 1, 1);
    const glm::vec3 p = driver_->CameraController()->WorldToScreenPoint(tile->transform()->Position());
    Events();
    Frame([p] { Input::TouchDown(0, {p.x, p.y}); });
    Frame([] { Input::TouchUp(0); });
    EXPECT_EQ(Events().size(), 1u);
    ops.EnableRotateEvent(false);
    // Switching off twice must be harmless too.
    ops.EnableRotateEvent(false);
    EXPECT_EQ(in.OnSingleTouchDragStartEvent.Count(), 0u);
    ops.EnableRotateEvent(true);
    // The level's gates would now subscribe taps alone; Deinit still removes all it holds.
    Host().levelId = 1;
    ops.Deinit();
    // Sums the handlers of all six events, so a single one left behind fails the test.
    EXPECT_EQ(in.OnSingleTouchClickEvent.Count() + in.OnSingleTouchDragStartEvent.Count() +
                  in.OnSingleTouchDragEvent.Count() + in.OnSingleTouchDragEndEvent.Count() +
                  in.OnDoubleTouchMoveStartEvent.Count() + in.OnDoubleTouchMoveEvent.Count(),
              0u);
    EXPECT_FALSE(ops.IsTapEventEnabled());
}

TEST_F(BoardOperation, OutlivingTheInputOrDroppedBeforeItIsSafe) {
    Start(7);
    // Without an input instance nothing is subscribed.
    input_->Deinit();
    TileOperationController lone(&B(), driver_->CameraController());
    lone.Init();
    EXPECT_FALSE(lone.IsTapEventEnabled());
    input_->Init();
    {
        TileOperationController dropped(&B(), driver_->CameraController());
        dropped.Init();
        // Counts this controller beside the one from Start, whose handler survived the input being
        // shut down and started again.
        EXPECT_EQ(input_->OnSingleTouchClickEvent.Count(), 2u);
    }
    // Leaving the scope ran the destructor, which removed its own handler and left the other.
    EXPECT_EQ(input_->OnSingleTouchClickEvent.Count(), 1u);
    // The input goes first: the controller's later Deinit does not reach it.
    for (auto id : steps_) Host::RemoveFrameCallback(id);
    steps_.clear();
    input_.reset();
    // With no input instance this forgets the old subscription and makes no new one.
    ops_->EnableTapEvent(true);
    ops_->Deinit();
    EXPECT_FALSE(ops_->IsRotateEventEnabled());
}

}  // namespace
