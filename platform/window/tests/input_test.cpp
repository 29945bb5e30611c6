/*
 * Checks how fingers, mouse, keys, window events and scripts reach Input, one frame at a time. The
 * fixture opens a headless window, and Frame runs a single host frame with the given input and
 * returns its touches as text. Table tests compare one such text per frame, so they pin both the
 * phases and the frame in which each appears. Other tests read Input, the trace, the script errors
 * or Screen directly.
 */
#include "kinet/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/host_testing.h"
#include "kinet/screen.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/trace.h"
#include "kinet/window.h"

namespace Kinet {
namespace {

// "finger:phase@x,y" for each touch of the current frame.
std::string Touches() {
    std::string out;
    // Coordinates are cut to whole numbers, touches are parted by a space, and a frame without
    // touches gives an empty string.
    for (const Touch& t : Input::touches()) {
        if (!out.empty()) out += " ";
        out += std::to_string(t.fingerId) + ":" + TouchPhaseName(t.phase) + "@" +
               std::to_string(static_cast<int>(t.position.x)) + "," +
               std::to_string(static_cast<int>(t.position.y));
    }
    return out;
}

// Gives each test a fresh profile, input and host, with a headless window open. Since nothing asks
// for a GL context, no SDL window is made and events come from the tests alone.
class InputTest : public HostFixture {
protected:
    // The window is opened last because Open registers its frame callback with the host, which has
    // to be set up by then.
    void SetUp() override {
        Application::ResetProfile();
        Input::Reset();
        HostFixture::SetUp();
        WindowOptions options;
        options.headless = true;
        std::string error;
        ASSERT_TRUE(Window::Open(options, &error)) << error;
    }
    // Undoes the setup from the newest part back: the script runner goes first, and the window
    // closes while the host that holds its callback is still there.
    void TearDown() override {
        runner_.reset();
        Window::Close();
        Input::Reset();
        HostFixture::TearDown();
    }
    // Runs one frame with `sources` reporting in its input step; returns the frame's touches.
    std::string Frame(const std::function<void()>& sources = {}) {
        // The window's pump was registered in SetUp, before this callback. Removing the callback
        // after one frame keeps the same input from being reported again; 0 stands for no
        // callback.
        Host::CallbackId id = 0;
        if (sources) id = Host::AddFrameCallback(FramePhase::Input, sources);
        Host::RunFrames(1);
        if (id) Host::RemoveFrameCallback(id);
        return Touches();
    }
    // A member, so that a running script lasts across frames and TearDown can drop it before the
    // window closes.
    std::shared_ptr<ScriptRunner> runner_;
};

// One run of frames. Step i is the input of frame i and expected[i] its touches; an empty step is
// a frame without new input.
struct PhaseCase {
    const char* name;
    std::vector<std::function<void()>> frames;
    std::vector<std::string> expected;
};

// A finger shows one phase per frame. When several changes arrive between two frames, the later
// ones wait their turn instead of being merged.
TEST_F(InputTest, PhaseTable) {
    const glm::vec2 a{540, 960}, b{550, 970};
    const PhaseCase cases[] = {
        {"down, still, move, up",
         {[=] { Input::TouchDown(0, a); },
          {},
          [=] { Input::TouchMove(0, b); },
          [] { Input::TouchUp(0); },
          {}},
         {"0:Began@540,960", "0:Stationary@540,960", "0:Moved@550,970", "0:Ended@550,970", ""}},
        {"press and release between two frames",
         {[=] {
              // Both calls land in one frame, yet the touch must be seen to begin: it is Began now
              // and Ended in the next frame.
              Input::TouchDown(0, a);
              Input::TouchUp(0);
          },
          {},
          {}},
         {"0:Began@540,960", "0:Ended@540,960", ""}},
        {"tap twice in one frame gap: the second press waits for the first lift",
         {[=] {
              Input::TouchDown(0, a);
              Input::TouchUp(0);
          },
          [=] {
              // This press arrives in the frame that reports the first lift, so it begins one
              // frame later and its own lift follows in the fourth.
              Input::TouchDown(0, b);
              Input::TouchUp(0);
          },
          {},
          {}},
         {"0:Began@540,960", "0:Ended@540,960", "0:Began@550,970", "0:Ended@550,970"}},
        {"cancel",
         {[=] { Input::TouchDown(3, a); }, [] { Input::TouchCancel(3); }, {}},
         {"3:Began@540,960", "3:Canceled@540,960", ""}},
        {"touches in the order they went down",
         {[=] { Input::TouchDown(5, a); },
          [=] { Input::TouchDown(2, b); },
          [] { Input::TouchUp(5); },
          {}},
         {"5:Began@540,960", "5:Stationary@540,960 2:Began@550,970",
          "5:Ended@540,960 2:Stationary@550,970", "2:Stationary@550,970"}},
        {"focus loss cancels every finger down",
         {[=] {
              // Both fingers are cancelled in the frame that loses focus, and getting focus back
              // does not bring them down again.
              Input::TouchDown(0, a);
              Input::TouchDown(1, b);
          },
          [] { Host::SetFocus(false); }, [] { Host::SetFocus(true); }},
         {"0:Began@540,960 1:Began@550,970", "0:Canceled@540,960 1:Canceled@550,970", ""}},
        {"fingers outside 0 to 9 and moves of fingers up are ignored",
         {[=] {
             // Finger 10 is out of range, and fingers 4 and 7 were never put down, so none of the
             // three calls leaves a touch.
             Input::TouchDown(10, a);
             Input::TouchMove(4, a);
             Input::TouchUp(7);
         }},
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        // Comparing whole lists also catches a case whose number of steps differs from its number
        // of expected texts.
        for (const auto& step : c.frames) seen.push_back(Frame(step));
        EXPECT_EQ(seen, c.expected);
        // Some cases leave a finger down, such as finger 2 in the order case. One frame cancels it
        // and the next clears the cancelled touch, so the following case starts empty.
        Frame([] { Input::CancelAllTouches(); });
        Frame();
    }
}

// Finger 0 also acts as mouse button 0 and moves the mouse position. Down and up answers hold for
// a single frame, while the held state lasts between them.
TEST_F(InputTest, DeltaMouseButtonAndKeysFollowTheFrame) {
    Frame([] { Input::TouchDown(0, {10, 20}); });
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::mousePosition(), glm::vec3(10, 20, 0));
    Frame([] {
        Input::TouchMove(0, {15, 18});
        // Pressed and released within one frame: the press shows in this frame and the release in
        // the next, so neither is missed.
        Input::KeyDown(KeyCode::Escape);
        Input::KeyUp(KeyCode::Escape);
        Input::Text("hi");
    });
    // From (10, 20) to (15, 18), hence 5 and -2.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, glm::vec2(5, -2));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_EQ(Input::inputString(), "hi");
    Frame([] { Input::TouchUp(0); });
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
    // Typed text lasts for the frame it came in.
    EXPECT_EQ(Input::inputString(), "");
    // The ended touch is still listed at index 0 in this frame, so index 1 is the first one past
    // the end.
    EXPECT_THROW(Input::GetTouch(1), std::out_of_range);
    // With multi-touch off, the second finger is dropped although both go down in the same frame.
    Input::SetMultiTouchEnabled(false);
    EXPECT_EQ(Frame([] {
                  Input::TouchDown(0, {1, 1});
                  Input::TouchDown(1, {2, 2});
              }),
              "0:Began@1,1");
}

// Builds an event with just the fields HandleEvent reads; the rest are zero. The helpers below do
// the same for their kinds of event.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}

SDL_Event WindowEvent(Uint8 kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    return e;
}

// One mouse sequence. A frame may hold several events, or none when a wheel pinch is just playing
// on.
struct MouseCase {
    const char* name;
    SDL_Keymod mods;
    std::vector<std::vector<SDL_Event>> frames;  // events of each frame
    std::vector<std::string> expected;
};

// The first press is at window (100, 920), so finger 0 begins at (100, 1000) and a second finger
// at (300, 1000). The wheel cases have no SDL window to ask for the cursor, which then counts as
// window (0, 0), or screen (0, 1920). A spread of 200 puts the fingers at x = -100 and 100; a
// notch up widens it to 230, moving finger 1 to 130, and a notch down narrows it to 170, moving it
// to 70.
TEST_F(InputTest, MouseToTouchTable) {
    // Headless presentation is 1:1, so window (x, y) is screen (x, 1920 - y).
    const MouseCase cases[] = {
        {"left button is finger 0",
         KMOD_NONE,
         {{Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 920)},
          {Motion(110, 920)},
          {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 920)}},
         {"0:Began@100,1000", "0:Moved@110,1000", "0:Ended@110,1000"}},
        {"ctrl drag: finger 0 stays, finger 1 follows 200 px to the right",
         KMOD_LCTRL,
         {{Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 920)},
          {Motion(150, 920)},
          {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 150, 920)}},
         {"0:Began@100,1000 1:Began@300,1000", "0:Stationary@100,1000 1:Moved@350,1000",
          "0:Ended@100,1000 1:Ended@350,1000"}},
        {"shift drag: two fingers move together",
         KMOD_LSHIFT,
         {{Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 920)},
          {Motion(100, 900)},
          {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 900)}},
         {"0:Began@100,1000 1:Began@300,1000", "0:Moved@100,1020 1:Moved@300,1020",
          "0:Ended@100,1020 1:Ended@300,1020"}},
        {"middle button pans",
         KMOD_NONE,
         {{Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 100, 920)},
          {Motion(90, 920)},
          {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 90, 920)}},
         {"0:Began@100,1000 1:Began@300,1000", "0:Moved@90,1000 1:Moved@290,1000",
          "0:Ended@90,1000 1:Ended@290,1000"}},
        {"right button does nothing",
         KMOD_NONE,
         {{Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 920)},
          {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 100, 920)}},
         {"", ""}},
        // The test feeds its events after the frame's pump, so a notch plays from the next frame.
        {"wheel up: a three-frame pinch out at the cursor",
         KMOD_NONE,
         {{Wheel(1)}, {}, {}, {}, {}},
         {"", "0:Began@-100,1920 1:Began@100,1920", "0:Stationary@-100,1920 1:Moved@130,1920",
          "0:Ended@-100,1920 1:Ended@130,1920", ""}},
        {"focus loss mid-drag cancels the mouse's fingers",
         KMOD_LSHIFT,
         {{Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 920)},
          {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
          {Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 920),
           WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)}},
         {"0:Began@100,1000 1:Began@300,1000", "0:Canceled@100,1000 1:Canceled@300,1000", ""}},
        {"wheel down pinches in",
         KMOD_NONE,
         {{Wheel(-1)}, {}, {}, {}},
         {"", "0:Began@-100,1920 1:Began@100,1920", "0:Stationary@-100,1920 1:Moved@70,1920",
          "0:Ended@-100,1920 1:Ended@70,1920"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HandleEvent asks SDL for the modifier keys instead of reading them from the event, so
        // they are set here for the whole case.
        SDL_SetModState(c.mods);
        std::vector<std::string> seen;
        for (const auto& events : c.frames)
            seen.push_back(Frame([&events] {
                for (const auto& e : events) Window::HandleEvent(e);
            }));
        // The modifiers are global to SDL and would otherwise leak into the next case.
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(seen, c.expected);
        // Lets touches that ended in the last frame disappear before the next case.
        Frame();
    }
}

// Checks the order in which focus and pause changes reach the application, and that closing the
// window quits. RESTORED alone gives two entries, "unpause" and then "focus".
TEST_F(InputTest, WindowEventsPauseAndFocusInOrder) {
    std::vector<std::string> order;
    auto focus =
        Application::focusChanged.Subscribe([&](bool f) { order.push_back(f ? "focus" : "blur"); });
    auto pause = Application::pauseChanged.Subscribe(
        [&](bool p) { order.push_back(p ? "pause" : "unpause"); });
    auto window = [](Uint8 kind) { return WindowEvent(kind); };
    Window::HandleEvent(window(SDL_WINDOWEVENT_FOCUS_GAINED));  // the launch's: not passed on
    Host::RunFrames(1);  // the host gives the launch's focus itself
    Window::HandleEvent(window(SDL_WINDOWEVENT_FOCUS_LOST));
    Window::HandleEvent(window(SDL_WINDOWEVENT_MINIMIZED));
    Window::HandleEvent(window(SDL_WINDOWEVENT_RESTORED));
    // A second loss and gain shows that just the first gain is held back.
    Window::HandleEvent(window(SDL_WINDOWEVENT_FOCUS_LOST));
    Window::HandleEvent(window(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(order,
              (std::vector<std::string>{"focus", "blur", "pause", "unpause", "focus", "blur",
                                        "focus"}));
    EXPECT_FALSE(Host::HasQuit());
    // The quit is looked for after a frame has run, not straight after the event.
    Window::HandleEvent(window(SDL_WINDOWEVENT_CLOSE));
    Host::RunFrames(1);
    EXPECT_TRUE(Host::HasQuit());
    // The handlers refer to the local `order`, so they must be gone before the test returns.
    Application::focusChanged.Unsubscribe(focus);
    Application::pauseChanged.Unsubscribe(pause);
}

// Runs a script of gestures and compares the touch trace line by line, which fixes the exact frame
// of every phase. The key command adds no line, as only "touch" is traced.
TEST_F(InputTest, ScriptedGesturesAndTheirTraceLines) {
    std::vector<std::string> lines;
    Trace::Reset();
    Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    Trace::Enable("touch");
    // Times are in seconds at 60 frames each, so "1" is frame 60, and "+" counts from the end of
    // the command before. The drag covers 30 px in 3 frames, 10 px each. The pinch around x = 500
    // holds finger 0 at 400 and takes finger 1 from 600 to 660 in two steps. The wait of 0.05 is 3
    // frames, from 73 to 76.
    runner_ =
        ScriptRunner::Start(Script::Parse("1 tap 540 960\n"
                                          "+0 drag 100 100 130 70 3\n"
                                          "+0 pinch 500 500 200 260 2\n"
                                          "+0 key Escape\n"
                                          "+0 down 4 10 10\n"
                                          "+0.05 move 4 20 10 2\n"
                                          "+0 cancel 4\n",
                                          "s.txt"));
    // The last expected line is in frame 78, so 80 frames let the whole script finish.
    Host::RunFrames(80);
    // Done while `lines`, which the sink writes to, is still alive.
    Trace::Reset();
    EXPECT_TRUE(runner_->Finished()) << runner_->Failure();
    const std::vector<std::string> expected = {
        "touch: frame=60 finger=0 phase=Began x=540.0 y=960.0",
        "touch: frame=61 finger=0 phase=Ended x=540.0 y=960.0",
        "touch: frame=62 finger=0 phase=Began x=100.0 y=100.0",
        "touch: frame=63 finger=0 phase=Moved x=110.0 y=90.0",
        "touch: frame=64 finger=0 phase=Moved x=120.0 y=80.0",
        "touch: frame=65 finger=0 phase=Moved x=130.0 y=70.0",
        "touch: frame=66 finger=0 phase=Ended x=130.0 y=70.0",
        "touch: frame=67 finger=0 phase=Began x=400.0 y=500.0",
        "touch: frame=67 finger=1 phase=Began x=600.0 y=500.0",
        "touch: frame=68 finger=0 phase=Stationary x=400.0 y=500.0",
        "touch: frame=68 finger=1 phase=Moved x=630.0 y=500.0",
        "touch: frame=69 finger=0 phase=Stationary x=400.0 y=500.0",
        "touch: frame=69 finger=1 phase=Moved x=660.0 y=500.0",
        "touch: frame=70 finger=0 phase=Ended x=400.0 y=500.0",
        "touch: frame=70 finger=1 phase=Ended x=660.0 y=500.0",
        "touch: frame=73 finger=4 phase=Began x=10.0 y=10.0",
        "touch: frame=74 finger=4 phase=Stationary x=10.0 y=10.0",
        "touch: frame=75 finger=4 phase=Stationary x=10.0 y=10.0",
        "touch: frame=76 finger=4 phase=Moved x=15.0 y=10.0",
        "touch: frame=77 finger=4 phase=Moved x=20.0 y=10.0",
        "touch: frame=78 finger=4 phase=Canceled x=20.0 y=10.0",
    };
    EXPECT_EQ(lines, expected);
}

// Bad arguments are refused when the script is parsed, before anything runs, with the file name
// and line number in the message.
TEST_F(InputTest, ScriptArgumentChecks) {
    const std::pair<const char*, const char*> cases[] = {
        {"1 down 10 5 5", "s.txt:1: finger 10 is outside 0 to 9"},
        {"1 tap 5 y", "s.txt:1: bad number \"y\""},
        {"1 drag 1 2 3 4 0", "s.txt:1: frames 0 is outside 1 to 1000000"},
        {"1 key Hyper", "s.txt:1: unknown key \"Hyper\""},
        {"1 move 1 2 3 4 5",
         "s.txt:1: wrong number of arguments to \"move\" (usage: move F X Y [FRAMES])"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        try {
            Script::Parse(text, "s.txt");
            // Reached only if Parse accepts the bad line; without it such a case would pass
            // unnoticed.
            ADD_FAILURE();
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
    // A finger that is not down fails the run.
    runner_ = ScriptRunner::Start(Script::Parse("0 up 3\n", "s.txt"));
    Host::RunFrames(2);
    EXPECT_EQ(runner_->Failure(), "s.txt:1: finger 3 is not down");
}

// The screen's size comes from the application's profile, while SetResolution changes how it is
// presented. The two must stay apart, or a resized window would change the layout.
TEST_F(InputTest, ScreenFollowsTheProfileNotTheWindow) {
    EXPECT_EQ(Screen::width(), 1080);
    EXPECT_EQ(Screen::height(), 1920);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
    // No visible window means no display to ask, so the rate is the default of 60.
    EXPECT_EQ(ToString(Screen::currentResolution()), "1080 x 1920 @ 60Hz");
    Screen::SetResolution(1920, 1080, true);
    EXPECT_TRUE(Screen::fullScreen());
    // Without an SDL window this is the size SetResolution recorded.
    EXPECT_EQ(Window::PresentationSize(), glm::ivec2(1920, 1080));
    EXPECT_EQ(Screen::width(), 1080);
    // Changing the profile does change the orientation: the height of 1000 is now less than the
    // width of 2000.
    Application::SetScreen(2000, 1000, 160.0f);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeLeft);
    // A headless run keeps the text in the window's own state, so the test does not overwrite the
    // desktop's clipboard.
    Clipboard::SetText("code 42");
    EXPECT_EQ(Clipboard::GetText(), "code 42");
}

}  // namespace
}  // namespace Kinet

namespace Kinet {
namespace {

// Fills in the key and the repeat flag; HandleEvent ignores a key event whose flag is set.
SDL_Event Key(Uint32 type, SDL_Keycode code, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// A typed letter arrives twice, as a key and as text, and the two are handled apart: the key
// events set the key's state and the text event fills inputString.
TEST_F(InputTest, KeyboardEventsBecomeKeysAndText) {
    Frame([] {
        Window::HandleEvent(Key(SDL_KEYDOWN, SDLK_ESCAPE));
        Window::HandleEvent(Key(SDL_KEYDOWN, SDLK_a));
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        // The event holds a fixed array, so the text is written with its size as the limit.
        std::snprintf(text.text.text, sizeof(text.text.text), "%s", "a");
        Window::HandleEvent(text);
    });
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    EXPECT_EQ(Input::inputString(), "a");
    // The repeat must not count as a new press, yet the key stays held.
    Frame([] { Window::HandleEvent(Key(SDL_KEYDOWN, SDLK_a, true)); });
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
    EXPECT_TRUE(Input::GetKey(KeyCode::A));
    Frame([] { Window::HandleEvent(Key(SDL_KEYUP, SDLK_a)); });
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
    // Escape was never released, so letting go of A leaves it held.
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    // Names are matched without regard to case here, and an unknown name gives no value instead of
    // KeyCode::None.
    EXPECT_EQ(ParseKeyCode("escape"), KeyCode::Escape);
    EXPECT_EQ(ParseKeyCode("F12"), KeyCode::F12);
    EXPECT_EQ(ParseKeyCode("Hyper"), std::nullopt);
}

}  // namespace
}  // namespace Kinet
