/*
 * Opens the window and graphics before the host boots, and gives tests pixel reads in screen or
 * world coordinates with a tolerant colour comparison.
 */
#pragma once
// A booted host with a headless window of a small screen and the renderer drawing every frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinet/application.h"
#include "kinet/camera.h"
#include "kinet/graphics.h"
#include "kinet/host_testing.h"
#include "kinet/window.h"

namespace Kinet {

class RenderFixture : public HostFixture {
protected:
    static constexpr int kWidth = 90;
    static constexpr int kHeight = 160;

    // The screen size is set before the window opens, and the device is made ready last. A failed
    // ASSERT leaves this method only, skipping the steps after it.
    void BeforeBoot() override {
        Application::SetScreen(kWidth, kHeight, 160.0f);
        WindowOptions options;
        options.headless = true;
        std::string error;
        ASSERT_TRUE(Window::Open(options, &error)) << error;
        Graphics::Install();
        Graphics::SetDrawing(DrawMode::EveryFrame);
        ASSERT_TRUE(Graphics::EnsureReady(&error)) << error;
    }
    void TearDown() override {
        // Undoes the setup in reverse: graphics go while the window is still open, and the host
        // goes last.
        Graphics::Uninstall();
        Window::Close();
        HostFixture::TearDown();
    }

    // The drawn frame's pixel at a screen point (bottom-left origin).
    static std::array<int, 4> Pixel(float x, float y) {
        // floor, unlike a plain cast, sends -0.5 to -1 and not to pixel 0.
        auto p = Graphics::ReadScreenPixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
        return {p[0], p[1], p[2], p[3]};
    }
    // Reads whatever was drawn at the projected point, which may be something nearer than the
    // world point.
    static std::array<int, 4> PixelAt(const Camera& camera, const glm::vec3& world) {
        glm::vec3 s = camera.WorldToScreenPoint(world);
        return Pixel(s.x, s.y);
    }
    // Each channel may differ by the tolerance itself: 253 passes for 255, 252 does not.
    static ::testing::AssertionResult Near(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 2) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(got[i] - want[i]) > tolerance)
                return ::testing::AssertionFailure()
                       << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << ") want ("
                       << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")";
        return ::testing::AssertionSuccess();
    }
};

}  // namespace Kinet
