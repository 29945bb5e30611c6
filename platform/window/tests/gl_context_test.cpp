#include <gtest/gtest.h>

#include <string>

#include "kinet/host_testing.h"
#include "kinet/window.h"

namespace Kinet {
namespace {

// Headless runs draw on SDL's offscreen driver over EGL: no display needed. The context is
// made only when asked for.
TEST(GLContext, HeadlessMakesAnOffscreenCoreContextOnDemand) {
    WindowOptions options;
    options.headless = true;
    std::string error;
    ASSERT_TRUE(Window::Open(options, &error)) << error;
    EXPECT_TRUE(Window::IsHeadless());
    std::string info;
    ASSERT_TRUE(Window::EnsureGLContext(&error, &info)) << error;
    EXPECT_NE(info.find("Core Profile"), std::string::npos) << info;
    EXPECT_TRUE(Window::EnsureGLContext(&error));
    Window::Close();
}

}  // namespace
}  // namespace Kinet
