/*
 * Compares the graphics facts SystemInfo reports with Graphics::Info and with fixed minimums,
 * under the render fixture's offscreen graphics.
 */
#include <gtest/gtest.h>

#include "kinet/system_info.h"
#include "render_test_util.h"

namespace Kinet {
namespace {

class SystemInfoTest : public RenderFixture {};

TEST_F(SystemInfoTest, GraphicsFactsFromTheGLStrings) {
    EXPECT_EQ(SystemInfo::graphicsDeviceType(), GraphicsDeviceType::OpenGLCore);
    EXPECT_STREQ(ToString(SystemInfo::graphicsDeviceType()), "OpenGLCore");
    EXPECT_EQ(SystemInfo::graphicsDeviceName(), Graphics::Info().renderer);
    EXPECT_FALSE(SystemInfo::graphicsDeviceName().empty());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // prefix is there.
    EXPECT_EQ(SystemInfo::graphicsDeviceVersion().rfind("OpenGL ", 0), 0u);
    EXPECT_GE(SystemInfo::graphicsShaderLevel(), 33);
    EXPECT_GE(SystemInfo::maxTextureSize(), 2048);
    EXPECT_EQ(Graphics::Info().offscreen, true);
}

}  // namespace
}  // namespace Kinet
