/*
 * Composes each frame and hands it out. Canvas hooks run, cameras draw in depth order, overlay
 * canvases and GUI hooks go on top, and the result is shown in the window or read back as a
 * picture. Install hangs RenderStep on the host's render phase; RenderStep skips drawing when the
 * mode is Off or OnDemand and no screenshot waits. The frame is built in the device's screen
 * framebuffer, which Present scales into the window and ReadScreen copies. Drawing goes through
 * EnsureReady first, since GL objects die with their context. The mode, hooks, screenshot queue
 * and failure flag live in State().
 */
#include "kinet/graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stb/stb_image_write.h>

#include "gpu.h"
#include "kinet/camera.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/screen.h"
#include "kinet/trace.h"
#include "kinet/window.h"
#include "render_state.h"

namespace Kinet {
namespace {

using render::State;

std::string GLString(GLenum name) {
    // glGetString gives null on an error, and a std::string must not be built from null.
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

void ReadInfo() {
    auto& info = State().info;
    info.renderer = GLString(GL_RENDERER);
    info.vendor = GLString(GL_VENDOR);
    info.version = GLString(GL_VERSION);
    glGetIntegerv(GL_MAJOR_VERSION, &info.major);
    glGetIntegerv(GL_MINOR_VERSION, &info.minor);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);
    info.offscreen = Window::IsHeadless();
}

// The window shows the frame scaled, letterboxed and centred.
void Present(const gpu::Target& screen) {
    glm::ivec2 size = Window::DrawableSize();
    if (size.x <= 0 || size.y <= 0) return;
    // The smaller ratio makes the whole frame fit. A 1280x720 frame in a 1920x1200 window gets k =
    // min(1.5, 1.67) = 1.5, so it covers 1920x1080 at x 0, y 60, and the clear below leaves black
    // bars above and under it.
    float k = std::min(static_cast<float>(size.x) / screen.width,
                       static_cast<float>(size.y) / screen.height);
    int w = static_cast<int>(screen.width * k), h = static_cast<int>(screen.height * k);
    int x = (size.x - w) / 2, y = (size.y - h) / 2;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, size.x, size.y);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen.fbo);
    glBlitFramebuffer(0, 0, screen.width, screen.height, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Window::SwapBuffers();
}

bool DrawFrameNow(std::string* error) {
    if (!Graphics::EnsureReady(error)) return false;
    auto& device = gpu::Device::Get();
    auto& s = State();
    {
        // A hook may add or remove hooks: run a copy.
        auto hooks = s.canvasHooks;
        // Hooks come before the cameras because a camera pass draws the non-overlay canvases
        // itself; a batch filled later would miss this frame.
        for (auto& h : hooks) h.run();
    }
    const gpu::Target& screen = device.Screen(Screen::width(), Screen::height());
    if (!screen.fbo) {
        if (error) *error = "no framebuffer";
        return false;
    }
    std::vector<Camera*> cameras = Camera::allCameras();
    // Overlay cameras are drawn by DrawCamera as part of a base camera's stack, so leaving them
    // here would draw them twice.
    std::erase_if(cameras, [](Camera* c) { return c->RenderType() == CameraRenderType::Overlay; });
    // Stable, so cameras of equal depth keep the order allCameras gave them.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](Camera* a, Camera* b) { return a->Depth() < b->Depth(); });
    // The screen starts black unless its first camera clears it anyway.
    auto first = std::find_if(cameras.begin(), cameras.end(),
                              [](Camera* c) { return !c->TargetTexture(); });
    if (first == cameras.end() || (*first)->ClearFlags() != CameraClearFlags::SolidColor) {
        glBindFramebuffer(GL_FRAMEBUFFER, screen.fbo);
        glViewport(0, 0, screen.width, screen.height);
        // glClear leaves depth alone while depth writes are off, so they are turned on first.
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    for (Camera* camera : cameras) render::DrawCamera(*camera);

    glBindFramebuffer(GL_FRAMEBUFFER, screen.fbo);
    glViewport(0, 0, screen.width, screen.height);
    const glm::ivec2 size{screen.width, screen.height};
    for (const auto& canvas : render::LiveCanvases(true)) device.DrawBatch(canvas->batch, size);
    {
        auto hooks = s.guiHooks;
        Batch2D gui;
        // One batch serves each hook in turn and is drawn before the next hook runs, so later
        // hooks paint over earlier ones.
        for (auto& h : hooks) {
            gui.Clear();
            h.run(gui);
            device.DrawBatch(gui, size);
        }
    }
    ++s.framesDrawn;
    // From here on ReadScreen and ReadScreenPixel return pixels; until then they give their empty
    // results.
    s.frameDrawn = true;
    return true;
}

void RenderStep() {
    auto& s = State();
    const bool screenshot = !s.pendingScreenshots.empty();
    // A waiting screenshot forces a frame even when drawing is off.
    if (s.mode == DrawMode::Off && !screenshot) return;
    if (s.mode == DrawMode::OnDemand && !screenshot) return;
    std::string error;
    if (!DrawFrameNow(&error)) {
        Debug::LogError("Render: cannot draw the frame: " + error);
        if (screenshot) {
            for (const auto& file : s.pendingScreenshots)
                std::fprintf(stderr, "screenshot: %s: %s\n", file.c_str(), error.c_str());
            // The queue is dropped on failure, otherwise each later step would force another
            // attempt for the same files. The flag keeps the failure visible to RunFrames.
            s.pendingScreenshots.clear();
            s.screenshotFailed = true;
        }
        return;
    }
    // The picture is read from the screen framebuffer and not from the window, so swapping first
    // does no harm and a headless run needs no Present.
    if (!Window::IsHeadless()) Present(gpu::Device::Get().Screen(Screen::width(), Screen::height()));
    Graphics::WritePendingScreenshots();
    gpu::Device::Get().Sweep();
}

// Draws one camera outside the frame loop. It runs no hooks, counts no frame and leaves frameDrawn
// as it was.
void OneShotRender(Camera& camera) {
    if (State().mode == DrawMode::Off) return;
    std::string error;
    if (!Graphics::EnsureReady(&error)) {
        Debug::LogError("Render: " + error);
        return;
    }
    render::DrawCamera(camera);
}

}  // namespace

void Graphics::Install() {
    auto& s = State();
    if (s.installed) return;
    s.installed = true;
    // A mode chosen with SetDrawing before Install is kept. Otherwise a visible window draws every
    // frame, and a headless or closed one draws nothing unless asked.
    if (!s.modeSet) s.mode = Window::IsOpen() && !Window::IsHeadless() ? DrawMode::EveryFrame : DrawMode::Off;
    s.frameCallback = Host::AddFrameCallback(FramePhase::Render, RenderStep);
    Camera::SetRenderHandler(OneShotRender);
    Window::SetScreenshotHandler([](const std::string& file) {
        Graphics::RequestScreenshot(file);
        // True means the request was queued; the file is written by a later render step or by
        // RunFrames, and a failure shows up in ScreenshotFailed.
        return true;
    });
}

void Graphics::Uninstall() {
    auto& s = State();
    if (!s.installed) return;
    Host::RemoveFrameCallback(s.frameCallback);
    Camera::SetRenderHandler(nullptr);
    Window::SetScreenshotHandler(nullptr);
    s.installed = false;
    // With the choice forgotten, the next Install picks the default mode again.
    s.modeSet = false;
    s.mode = DrawMode::Off;
    s.pendingScreenshots.clear();
    s.screenshotFailed = false;
    s.frameDrawn = false;
}

void Graphics::SetDrawing(DrawMode mode) {
    State().mode = mode;
    State().modeSet = true;
}

DrawMode Graphics::Drawing() { return State().mode; }

// Cheap to call before any drawing: with a ready device of the current context it returns without
// touching GL objects. Callers get false and a reason when there is no window, context or working
// device.
bool Graphics::EnsureReady(std::string* error) {
    auto& device = gpu::Device::Get();
    if (!Window::IsOpen()) {
        if (error) *error = "no window is open";
        return false;
    }
    if (!Window::EnsureGLContext(error)) return false;
    if (device.Ready() && device.generation == Window::ContextGeneration()) return true;
    if (device.generation != Window::ContextGeneration()) {
        // The old names belong to a context that is gone, so they are forgotten before Init makes
        // new ones.
        device.Forget();
        device.generation = Window::ContextGeneration();
    }
    if (!device.Init(error)) return false;
    ReadInfo();
    return true;
}

const GraphicsInfo& Graphics::Info() { return State().info; }

void Graphics::RequestScreenshot(const std::string& file) {
    State().pendingScreenshots.push_back(file);
}

int Graphics::PendingScreenshots() { return static_cast<int>(State().pendingScreenshots.size()); }
bool Graphics::ScreenshotFailed() { return State().screenshotFailed; }
void Graphics::ClearScreenshotFailure() { State().screenshotFailed = false; }

bool Graphics::DrawFrame(std::string* error) { return DrawFrameNow(error); }

std::vector<std::uint8_t> Graphics::ReadScreen(int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    auto& device = gpu::Device::Get();
    // Without a drawn frame the result is empty and both sizes stay 0, which WriteScreenshot
    // reports as its error.
    if (!device.Ready() || !State().frameDrawn) return {};
    const gpu::Target& screen = device.Screen(Screen::width(), Screen::height());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(screen.width) * screen.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen.fbo);
    // Packs rows without padding whatever was set before. With an alignment of 8, a row 3 pixels
    // wide would take 16 bytes instead of 12 and run past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, screen.width, screen.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL reads bottom row first; pictures are top row first.
    const std::size_t row = static_cast<std::size_t>(screen.width) * 4;
    std::vector<std::uint8_t> tmp(row);
    // Swaps rows from both ends towards the middle. With height 5, rows 0 and 4 then 1 and 3
    // change places, and row 2 stays.
    for (int y = 0; y < screen.height / 2; ++y) {
        std::uint8_t* a = pixels.data() + row * y;
        std::uint8_t* b = pixels.data() + row * (screen.height - 1 - y);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    if (width) *width = screen.width;
    if (height) *height = screen.height;
    return pixels;
}

// Here y counts up from the bottom row, as in GL, unlike the rows of ReadScreen: in a 720-row
// frame y = 0 is its row 719. A point outside the frame gives four zeros, just as when nothing was
// drawn.
std::array<std::uint8_t, 4> Graphics::ReadScreenPixel(int x, int y) {
    std::array<std::uint8_t, 4> p{0, 0, 0, 0};
    auto& device = gpu::Device::Get();
    if (!device.Ready() || !State().frameDrawn) return p;
    const gpu::Target& screen = device.Screen(Screen::width(), Screen::height());
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return p;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return p;
}

std::vector<std::uint8_t> Graphics::ReadTexture(const RenderTexture& texture) {
    auto& device = gpu::Device::Get();
    if (!device.Ready()) return {};
    // Only looks the storage up, so a render texture that has none yet gives an empty result.
    const gpu::Target* t = device.FindRenderTexture(texture);
    if (!t || !t->fbo) return {};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(t->width) * t->height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const std::size_t row = static_cast<std::size_t>(t->width) * 4;
    std::vector<std::uint8_t> flipped(pixels.size());
    for (int y = 0; y < t->height; ++y)
        std::memcpy(flipped.data() + row * y, pixels.data() + row * (t->height - 1 - y), row);
    return flipped;
}

bool Graphics::WriteScreenshot(const std::string& file, std::string* error) {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels = ReadScreen(&w, &h);
    if (pixels.empty()) {
        if (error) *error = "no frame was drawn";
        return false;
    }
    std::vector<std::uint8_t> png;
    // The encoder may deliver the file in several pieces, so each is appended.
    auto sink = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        auto* bytes = static_cast<std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(sink, &png, w, h, 4, pixels.data(), w * 4) || png.empty()) {
        if (error) *error = "cannot encode the picture";
        return false;
    }
    try {
        FileSystem::WriteAllBytes(file, png);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    Trace::Print("screenshot", file + " " + std::to_string(w) + "x" + std::to_string(h));
    return true;
}

bool Graphics::WritePendingScreenshots() {
    auto& s = State();
    // The queue is emptied before writing, so each file is tried once, and one that fails does not
    // stop the rest.
    auto files = std::move(s.pendingScreenshots);
    s.pendingScreenshots.clear();
    bool ok = true;
    for (const auto& file : files) {
        std::string why;
        if (!WriteScreenshot(file, &why)) {
            std::fprintf(stderr, "screenshot: cannot write %s: %s\n", file.c_str(), why.c_str());
            s.screenshotFailed = true;
            ok = false;
        }
    }
    return ok;
}

// Runs the host and returns false if any screenshot has failed since the flag was last cleared,
// not just one from this call. A negative count goes to Host::Run even when settled is set.
bool Graphics::RunFrames(int frames, bool settled, const std::string& screenshot) {
    std::string pending = screenshot;
    if (settled && frames >= 0) {
        // Holds back the last frame for the picture: with frames = 10, 9 run, then the request is
        // queued and one more runs. With frames = 0, or after a quit, the picture is left to the
        // block below.
        const int before = !pending.empty() && frames > 0 ? frames - 1 : frames;
        Host::RunUntilSettled([] { return false; }, before);
        if (before < frames && !Host::HasQuit()) {
            RequestScreenshot(pending);
            Host::RunUntilSettled([] { return false; }, 1);
            pending.clear();
        }
    } else {
        Host::Run(frames);
    }
    // Also serves requests that no render step has picked up, by drawing a frame directly.
    if (!pending.empty() || PendingScreenshots() > 0) {
        if (!pending.empty()) RequestScreenshot(pending);
        std::string error;
        if (!DrawFrame(&error)) {
            std::fprintf(stderr, "screenshot: %s\n", error.c_str());
            State().pendingScreenshots.clear();
            State().screenshotFailed = true;
        } else {
            WritePendingScreenshots();
        }
    }
    return !ScreenshotFailed();
}

void Graphics::Finish() {
    if (gpu::Device::Get().Ready()) glFinish();
}

std::uint64_t Graphics::FramesDrawn() { return State().framesDrawn; }

}  // namespace Kinet
