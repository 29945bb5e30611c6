/*
 * These tests drive immediate-mode GUI windows with scripted touches and check clicks, dragging,
 * input blocking, the clipboard, the glyph atlas, scaling and drawn pixels. Each test adds a
 * behaviour whose OnGUI declares a window, then steps the host frame by frame, with touches
 * injected in the input phase. GUI points have their origin at the top left, while touches and
 * pixel reads count y from the bottom, so the code converts with Screen::height() minus y. The
 * drawing tests reuse the same fixture but open a headless window and renderer as well, which must
 * outlive the GUI at teardown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kinet/application.h"
#include "kinet/debug_gui.h"
#include "kinet/graphics.h"
#include "kinet/host_testing.h"
#include "kinet/imgui_facade.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/ui.h"
#include "kinet/pixel_texture.h"
#include "kinet/window.h"

namespace Kinet {
namespace {

// A window at the top-left with one button, and a counter of its clicks.
class ButtonWindow final : public GuiBehaviour {
public:
    int clicks = 0;
    GuiRect rect{20, 20, 300, 200};
    std::string title = "控制台";
    // Runs inside the window callback after the button, so a test can add controls or GUI calls
    // without another behaviour class.
    std::function<void()> extra;
    void OnGUI() override {
        // The returned rect is stored and passed in again on the next frame. Without this feedback
        // a drag would have no lasting effect on the window's position.
        rect = GUI::Window(7, rect, [this](int) {
            if (GUILayout::Button("关闭 Close", {}, {GUILayout::Width(200), GUILayout::Height(60)})) ++clicks;
            if (extra) extra();
            GUI::DragWindow();
        }, title);
    }
};

class DebugGuiTest : public HostFixture {
protected:
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 160.0f);
        Input::Reset();
        RegisterUiTypes();
    }
    void SetUp() override {
        // The host starts before input and the GUI are installed, and TearDown removes the GUI
        // before it stops the host.
        HostFixture::SetUp();
        Input::Install();
        DebugGui::Install();
        // The matrix is static and outlives a test, so it is put back to its default here in case
        // an earlier test left a scale behind.
        GUI::matrix = {};
    }
    void TearDown() override {
        DebugGui::Uninstall();
        HostFixture::TearDown();
        Input::Reset();
        Application::ResetProfile();
    }
    // Steps the host by one frame, with sources run in that frame's input phase. The callback is
    // removed before returning, so it fires for this frame only and may capture the caller's
    // locals by reference. An id of 0 means that nothing was registered.
    void Frame(const std::function<void()>& sources = {}) {
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
    }
    // A tap at a GUI point (top-left origin) over two frames, then a quiet frame.
    void Tap(glm::vec2 gui) {
        // Flips y for the touch: on a 1920-high screen, GUI y 90 becomes screen y 1830.
        glm::vec2 screen{gui.x, static_cast<float>(Screen::height()) - gui.y};
        Frame([screen] { Input::TouchDown(0, screen); });
        Frame([] { Input::TouchUp(0); });
        Frame();
    }
    ButtonWindow* MakeWindow() {
        return GameObject::Create("Console")->AddComponent<ButtonWindow>();
    }
};

TEST_F(DebugGuiTest, TappedButtonRunsItsHandlerOnce) {
    ButtonWindow* w = MakeWindow();
    Frame();
    Frame();
    // The button sits under the title bar, at the window's content origin.
    Tap({20 + 60, 20 + 30 + 40});
    // The tap landed at (80, 90), which is 60 right of the window's left edge and 40 below the
    // 30-high title bar, so it falls within the 200 by 60 button.
    EXPECT_EQ(w->clicks, 1);
    Tap({20 + 60, 20 + 1000});  // outside the window
    EXPECT_EQ(w->clicks, 1);
}

TEST_F(DebugGuiTest, TapOnWindowDoesNotReachTheWidgetBeneath) {
    GameObject* es = GameObject::Create("EventSystem");
    es->AddComponent<EventSystem>();
    GameObject* canvasObject = GameObject::Create("Canvas");
    canvasObject->AddComponent<RectTransform>();
    canvasObject->AddComponent<Canvas>();
    canvasObject->AddComponent<GraphicRaycaster>();
    // A full-screen button below the GUI.
    GameObject* b = GameObject::Create("Below", canvasObject->transform());
    auto* rt = b->AddComponent<RectTransform>();
    rt->SetSizeDelta({1080, 1920});
    b->AddComponent<Image>();
    int below = 0;
    b->AddComponent<Button>()->onClick.AddListener([&below] { ++below; });

    ButtonWindow* w = MakeWindow();
    Frame();
    Frame();
    Tap({20 + 60, 20 + 30 + 40});  // on the GUI's button
    EXPECT_EQ(w->clicks, 1);
    EXPECT_EQ(below, 0);
    // GUI point (270, 200) is within the window, which spans 20 to 320 across and 20 to 220 down,
    // but right of and below the button. The window must block input even where it has no control.
    Tap({20 + 250, 20 + 180});  // on the window's empty body
    EXPECT_EQ(below, 0);
    // This tap gets through, which shows that the lower button does work and that the zero counts
    // above come from the window blocking it.
    Tap({600, 1500});  // away from the window
    EXPECT_EQ(below, 1);
    EXPECT_EQ(w->clicks, 1);
}

TEST_F(DebugGuiTest, DragWindowMovesByThePointersTravel) {
    ButtonWindow* w = MakeWindow();
    Frame();
    Frame();
    const float h = static_cast<float>(Screen::height());
    // The press is at GUI point (270, 190), on the window's body and clear of the button, so
    // DragWindow gets it.
    glm::vec2 start{20 + 250, h - (20 + 170)};
    Frame([&] { Input::TouchDown(0, start); });
    Frame([&] { Input::TouchMove(0, start + glm::vec2(40, -30)); });
    // Both moves are offsets from the start, so the total travel is (100, -60) and not their sum.
    // Screen y falls as GUI y rises, so the window goes from (20, 20) to (120, 80).
    Frame([&] { Input::TouchMove(0, start + glm::vec2(100, -60)); });
    Frame([] { Input::TouchUp(0); });
    Frame();
    EXPECT_NEAR(w->rect.x, 120, 0.5f);
    EXPECT_NEAR(w->rect.y, 80, 0.5f);
    EXPECT_EQ(w->clicks, 0);
}

TEST_F(DebugGuiTest, ClipboardRoundTrip) {
    ButtonWindow* w = MakeWindow();
    std::string read;
    w->extra = [&read] {
        // The read must come before the write. Only one frame is run below, because a second pass
        // would read back the text written here.
        read = GUIUtility::systemCopyBuffer();
        GUIUtility::SetSystemCopyBuffer("复制 copy");
    };
    Clipboard::SetText("粘贴 paste");
    Frame();
    EXPECT_EQ(read, "粘贴 paste");
    EXPECT_EQ(Clipboard::GetText(), "复制 copy");
}

TEST_F(DebugGuiTest, NewCodePointsRebuildTheAtlasBetweenFrames) {
    ButtonWindow* w = MakeWindow();
    Frame();
    Frame();
    // The counts are taken after two frames, so the glyphs of the first title and the button label
    // are already included.
    const int builds = DebugGui::AtlasBuilds();
    const std::size_t glyphs = DebugGui::GlyphCount();
    Frame();
    EXPECT_EQ(DebugGui::AtlasBuilds(), builds);  // nothing new: no rebuild
    w->title = "日志";
    Frame();
    Frame();
    // The new title brings two characters not used before. They share one rebuild, and the glyph
    // count grows by exactly two because the earlier glyphs are kept.
    EXPECT_EQ(DebugGui::AtlasBuilds(), builds + 1);
    EXPECT_EQ(DebugGui::GlyphCount(), glyphs + 2);
}

TEST_F(DebugGuiTest, OffTheMainThreadFailsAtOnce) {
    bool threw = false;
    std::thread t([&threw] {
        // The exception has to be caught inside the thread, since one that escapes a std::thread
        // function ends the process. The join below makes it valid to read threw afterwards.
        try {
            DebugGui::RunPass();
        } catch (const MainThreadException& e) {
            threw = std::string(e.what()).find("main thread") != std::string::npos;
        }
    });
    t.join();
    EXPECT_TRUE(threw);
}

TEST_F(DebugGuiTest, DesignMatrixScalesTheWindow) {
    GUI::ScaleToDesignSize(480, 960);
    EXPECT_FLOAT_EQ(GUI::matrix.scale.x, 1080.0f / 480.0f);
    ButtonWindow* w = MakeWindow();
    w->rect = {20, 20, 200, 100};
    Frame();
    Frame();
    const float k = 1080.0f / 480.0f, h = static_cast<float>(Screen::height());
    // With k = 2.25 the window's right edge, 220 in design units, lies at 495 pixels. The probes
    // at 472.5 and 517.5 fall on either side of it at the same height, so only x decides the
    // result.
    EXPECT_TRUE(DebugGui::IsPointerOverWindow({210 * k, h - 110 * k}));
    EXPECT_FALSE(DebugGui::IsPointerOverWindow({230 * k, h - 110 * k}));
    GUI::matrix = {};
}

}  // namespace
}  // namespace Kinet

namespace Kinet {
namespace {

// The GUI drawn over a black frame through the renderer's context, headless.
class DebugGuiDrawTest : public DebugGuiTest {
protected:
    void BeforeBoot() override {
        DebugGuiTest::BeforeBoot();
        // Comes after the base call, which would otherwise set the screen back to 1080 by 1920.
        Application::SetScreen(540, 960, 160.0f);
        WindowOptions options;
        options.headless = true;
        std::string error;
        // A failed assertion returns from this function at once, so the renderer is not installed
        // without a window.
        ASSERT_TRUE(Window::Open(options, &error)) << error;
        Graphics::Install();
        Graphics::SetDrawing(DrawMode::EveryFrame);
    }
    void TearDown() override {
        // The GUI draws through the renderer and the renderer through the window, so they are
        // taken down in that order.
        DebugGuiTest::TearDown();
        Graphics::Uninstall();
        Window::Close();
    }
};

TEST_F(DebugGuiDrawTest, WindowIsDrawnOverTheFrame) {
    ButtonWindow* w = MakeWindow();
    w->rect = {20, 20, 400, 300};
    w->extra = [] {
        GUILayout::Label("日志：启动完成");
        GUILayout::BeginHorizontal();
        GUILayout::Label("音量");
        GUILayout::HorizontalSlider(0.5f, 0, 1, {GUILayout::Width(200)});
        GUILayout::EndHorizontal();
        GUILayout::Toggle(true, "显示帧率");
    };
    Frame();
    Frame();
    Frame();
    const float h = static_cast<float>(Screen::height());
    auto inside = Graphics::ReadScreenPixel(20 + 390, static_cast<int>(h) - (20 + 290));
    // The first probe is ten pixels in from the window's bottom right corner, below the controls.
    // This one is right of the window's edge at 420, where the frame should still be black.
    auto outside = Graphics::ReadScreenPixel(500, 100);
    EXPECT_GT(inside[0] + inside[1] + inside[2], 30);  // the window's background
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
    // The screenshot is optional: with the variable unset, the test rests on the two pixel checks
    // alone.
    if (const char* out = std::getenv("ZORRIN_DEBUGGUI_SHOT")) {
        std::string error;
        EXPECT_TRUE(Graphics::WriteScreenshot(out, &error)) << error;
    }
}

// A button's background texture takes the place of its frame.
class TexturedButton final : public GuiBehaviour {
public:
    TexturePtr texture;
    void OnGUI() override {
        // The returned rect is dropped, so this window stays at its fixed place and the pixel
        // probe can rely on it.
        GUI::Window(9, {20, 20, 400, 300}, [this](int) {
            GUIStyle style;
            style.background = texture;
            GUILayout::Button("红", style, {GUILayout::Width(300), GUILayout::Height(200)});
        }, "tex");
    }
};

TEST_F(DebugGuiDrawTest, BackgroundTextureIsDrawnUnderTheControl) {
    auto red = std::make_shared<PixelTexture>(2, 2, PixelFormat::RGBA8);
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
    // All four pixels are the same opaque red, so the row order has no effect on the result.
    red->SetPixels(pixels, RowOrder::TopFirst);
    auto* b = GameObject::Create("Textured")->AddComponent<TexturedButton>();
    b->texture = red;
    Frame();
    Frame();
    Frame();
    const int h = Screen::height();
    // Inside the button, off its label.
    auto px = Graphics::ReadScreenPixel(20 + 30, h - (20 + 60));
    // The probe is GUI point (50, 80), near the button's left side. The limits ask for clearly red
    // rather than exact red, which leaves room for blending.
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[1], 40);
    EXPECT_LT(px[2], 40);
}

}  // namespace
}  // namespace Kinet
