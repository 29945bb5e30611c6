/*
 * Checks how the camera is placed so that a board fits the screen, first through the distance
 * calculation alone and then through a whole board build. The fixture fixes the view to a square
 * target, a 60 degree field of view and a distance of 12, so expected values follow from simple
 * trigonometry. Half the visible height at the origin is 12 · tan 30°, about 6.93.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "play_test_support.h"

namespace {

using PlayTest::Board;

class BoardCamera : public PlayTest::Fixture {
protected:
    void SetUp() override {
        PlayTest::Fixture::SetUp();
        camera_ = driver_->MainCamera();
        // A square target makes the aspect ratio 1, so width and height fractions can use the same
        // half extent.
        camera_->SetTargetTexture(std::make_shared<Kinet::RenderTexture>(1000, 1000));
        camera_->SetFieldOfView(60.0f);
        camera_->transform()->SetLocalPosition({0, 0, -12});
    }
    // A box at the origin whose front face covers those fractions of the screen at −12.
    Kinet::Bounds Box(float a, float b) const {
        const float half = 12.0f * std::tan(glm::radians(30.0f));
        return Kinet::Bounds(glm::vec3(0.0f), glm::vec3(2 * a * half, 2 * b * half, 0.0f));
    }
    Kinet::Camera* camera_ = nullptr;
};

// The tangent cancels out in the expected values: 0.3 · 12 / 0.25 and 0.66 · 12 / 0.55 both give
// 14.4. The fourth row would need a distance of 60 and is held at 45.5. A negative initial value
// is used as it stands.
TEST_F(BoardCamera, FitRows) {
    const float t = std::tan(glm::radians(30.0f));
    const float half = 12.0f * t;
    struct Row {
        const char* name;
        float a, b, initial, expected;
    } rows[] = {
        {"small board stays", 0.5f, 0.4f, 1.0f, -12.0f},
        {"width limits: f 0.25", 0.84f, 0.3f, 1.0f, -(0.3f * half) / (0.25f * t)},
        {"tie takes 0.55", 0.84f, 0.66f, 1.0f, -(0.66f * half) / (0.55f * t)},
        {"beyond -45.5", 0.2f, 60.0f * 0.55f * t / half, 1.0f, -45.5f},
        {"the file's own distance", 0.9f, 0.9f, -20.0f, -20.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(IngameCameraController::FitDistance(*camera_, Box(row.a, row.b), row.initial), row.expected, 1e-3f);
    }
}

TEST_F(BoardCamera, InitCameraFramesTheBoardAndSetsThePanLimits) {
    auto data = Board(3, 3, 3, {{0, 0, 0, TileDirection::Up}, {2, 2, 2, TileDirection::Up}});
    // A positive value means the file gives no distance of its own, so the camera is fitted to the
    // board.
    data.InitCameraZPosition = 1.0f;
    Build(data);
    IngameCameraController& controller = *driver_->CameraController();
    EXPECT_FLOAT_EQ(controller.MinZPos(), -12.0f);
    EXPECT_FLOAT_EQ(controller.MaxZPos(), -12.0f);
    const glm::vec3 p = controller.LocalPosition();
    EXPECT_NEAR(p.x, controller.InitTileBounds().center.x, 1e-5f);
    EXPECT_NEAR(p.y, controller.InitTileBounds().center.y, 1e-5f);
    const float half = 12.0f * std::tan(glm::radians(30.0f));
    EXPECT_NEAR(controller.MinPositionOnWorld().x, -half, 1e-3f);
    EXPECT_NEAR(controller.MaxPositionOnWorld().y, half, 1e-3f);
    controller.SetLocalPosition({1, 1, -13});
    controller.ResetCameraTransform();
    EXPECT_NEAR(controller.LocalPosition().z, -12.0f, 1e-5f);
    // The tap ray through a tile's screen point finds that tile.
    Tile* tile = B().TileAt(0, 0, 0);
    const glm::vec3 screen = controller.WorldToScreenPoint(tile->Position());
    // Goes the opposite way to the projection above, from screen point to tile, so both must use
    // the same camera state.
    EXPECT_EQ(B().CheckIfTileIsClicked({screen.x, screen.y, 0.0f}), tile);
}

// With no tiles there is nothing to enclose, and a size of 1 per axis keeps the box from being
// empty.
TEST_F(BoardCamera, EmptyBoardIsFramedAsAUnitBox) {
    Build(Board(2, 2, 2, {}));
    const Kinet::Bounds bounds = B().CalculateTileBounds();
    EXPECT_EQ(bounds.size(), glm::vec3(1.0f));
}

}  // namespace
