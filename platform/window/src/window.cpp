/*
 * Opens the program's window, or stands in for one in headless runs, and turns SDL's mouse, wheel,
 * keyboard and window events into calls on Input and Host. One State, reached through W(), holds
 * everything. Open fills it and registers Pump for the input phase of a frame; Pump hands SDL's
 * events to HandleEvent and then starts a queued wheel notch. The GL context comes later, when
 * EnsureGLContext is called, and Close resets the State but carries over what has to outlive a
 * window. Screen and Clipboard at the end read the same State, so some of their answers depend on
 * whether a visible window is open.
 */
#include "kinet/window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/screen.h"
#include "kinet/scripted_input.h"

namespace Kinet {

namespace {

// Finger 1's distance from finger 0 when the mouse plays two fingers.
constexpr float kSecondFinger = 200.0f;
// Finger distance at which a wheel pinch starts. A notch changes it by kWheelStep, so one notch up
// pinches from 200 to 230 and one notch down from 200 to 170.
constexpr float kWheelSpread = 200.0f;
constexpr float kWheelStep = 30.0f;

// What the pressed mouse button is doing with the fingers. One holds finger 0 alone; Pinch and Pan
// hold fingers 0 and 1, so both must be lifted or cancelled when the drag ends.
enum class Drag { None, One, Pinch, Pan };

// All of the window's state. Close assigns a fresh State and puts back selected members, so a new
// member is lost on Close unless it is saved there too.
struct State {
    bool open = false;
    bool headless = false;
    // Window size divided by screen size, as chosen in Open. A later resize of the window does not
    // update it.
    double scale = 1.0;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    // The surfaceless fallback's display and context.
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    // A headless surface and context kept across Close and Open.
    SDL_Window* keptWindow = nullptr;
    SDL_GLContext keptGl = nullptr;
    // Goes up by one for each GL context made and survives Close. Taking back the kept context
    // leaves it unchanged, so an equal number means the same context.
    std::uint64_t contextGeneration = 0;
    bool videoStarted = false;
    // The size reported while no SDL window exists. With a window, PresentationSize asks SDL
    // instead.
    glm::ivec2 presentation{0};
    bool fullScreen = false;
    // Open clears this, so the first focus gain after each Open is the one held back in
    // HandleEvent.
    bool focusGainSeen = false;
    Host::CallbackId pumpId = 0;
    // Mouse fingers.
    Drag drag = Drag::None;
    // The button that began the drag; the release of another button must not end it.
    std::uint8_t dragButton = 0;
    glm::vec2 pressPoint{0.0f};
    std::deque<float> wheelNotches;  // pinch distance of each queued notch
    // Id of the last pinch started by StepWheel, used to hold the next notch back until that pinch
    // has ended.
    std::uint64_t wheelGesture = 0;
    // Holds the text when there is no visible window, so headless runs leave the desktop's
    // clipboard alone.
    std::string clipboard;
};

// Built on first use and shared by every function here, so calls made before Open find the default
// values.
State& W() {
    static State state;
    return state;
}

glm::vec2 CursorOf(int x, int y) {
    return Window::WindowToScreen(static_cast<float>(x), static_cast<float>(y));
}

// Reports the fingers' new places for the drag in progress. In a pinch pressed at (100, 1000),
// finger 1 starts at (300, 1000); with the cursor at (150, 1000) it is at (350, 1000), which
// widens the distance from 200 to 250.
void MoveFingers(glm::vec2 cursor) {
    auto& w = W();
    switch (w.drag) {
        case Drag::None:
            break;
        case Drag::One:
            Input::TouchMove(0, cursor);
            break;
        case Drag::Pinch:  // finger 0 stays at the press point
            Input::TouchMove(1, cursor + glm::vec2(kSecondFinger, 0.0f));
            break;
        case Drag::Pan:
            Input::TouchMove(0, cursor);
            Input::TouchMove(1, cursor + glm::vec2(kSecondFinger, 0.0f));
            break;
    }
}

// Lifts the fingers where they last were, so a caller that knows a newer cursor position must call
// MoveFingers first. Finger 1 is lifted only if the drag put it down. Without a drag this does
// nothing.
void EndDrag() {
    auto& w = W();
    if (w.drag == Drag::None) return;
    Input::TouchUp(0);
    if (w.drag != Drag::One) Input::TouchUp(1);
    w.drag = Drag::None;
    w.dragButton = 0;
}

// Starts at most one queued notch per call. The pinch plays on fingers 0 and 1 over several
// frames, so it waits while an earlier pinch is playing or a mouse drag holds those fingers.
// Notches that have to wait stay in the queue in order.
void StepWheel() {
    auto& w = W();
    if (!Host::InFrame() || w.wheelNotches.empty() || Input::IsPlaying(w.wheelGesture) ||
        w.drag != Drag::None)
        return;
    int x = 0, y = 0;
    // Without an SDL window the cursor counts as window point (0, 0), the top left corner.
    if (w.window) SDL_GetMouseState(&x, &y);
    glm::vec2 at = CursorOf(x, y);
    float distance = w.wheelNotches.front();
    w.wheelNotches.pop_front();
    w.wheelGesture = ScriptedInput::PlayPinch(at.x, at.y, kWheelSpread, distance, 1);
}

void Pump() {
    auto& w = W();
    // A headless run that has not made an SDL window has no events to poll, but notches given
    // straight to HandleEvent still have to play.
    if (w.window) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) Window::HandleEvent(event);
    }
    // Runs after the events, so a notch that arrived in this poll can start in the same frame.
    StepWheel();
}

// Starts SDL's video once. When it is already running this succeeds whatever `driver` says, so the
// driver is settled by the first successful call; null leaves the choice to SDL.
bool StartVideo(const char* driver, std::string* error) {
    auto& w = W();
    if (w.videoStarted) return true;
    // SDL reads this hint while it starts video, so it has to be set before the call below.
    if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    w.videoStarted = true;
    return true;
}

// SDL applies these to windows and contexts made afterwards, so they must be set before
// SDL_CreateWindow, not just before the context is made.
void SetGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
}

// Headless without SDL's offscreen driver: a context on Mesa's surfaceless platform; the
// renderer draws into framebuffers of its own, so no surface is needed.
bool MakeSurfacelessContext(std::string* error) {
    auto& w = W();
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The function belongs to an EGL extension and is looked up at run time; a null result means
    // this EGL cannot be used here.
    if (!getPlatformDisplay) {
        if (error) *error = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        if (error) *error = "no surfaceless EGL display";
        return false;
    }
    // EGL creates OpenGL ES contexts unless told otherwise, so desktop GL must be bound before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error) *error = "EGL cannot bind desktop GL";
        return false;
    }
    // Surfaceless displays may offer no config for desktop GL; a context needs none then.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    // The surface type of 0 above matters: left out, EGL would ask for configs that support
    // windows, which a surfaceless display may not have.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, so the count is checked as well as the result.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (error) *error = "cannot make a surfaceless GL 3.3 core context";
        return false;
    }
    // Stored only once the context is current. After a failure the State still shows no context,
    // so a later EnsureGLContext tries again.
    w.eglDisplay = display;
    w.eglContext = context;
    return true;
}

}  // namespace

// Opens the window, or just records a headless run; no GL context is made in either case. A second
// call while open succeeds and ignores its options. On failure `open` stays false, no callback is
// registered and Close has nothing to do.
bool Window::Open(const WindowOptions& options, std::string* error) {
    auto& w = W();
    if (w.open) return true;
    w.headless = options.headless;
    w.focusGainSeen = false;
    w.fullScreen = false;
    const int width = Application::screenWidth();
    const int height = Application::screenHeight();
    if (options.headless) {
        // Nothing is opened until something draws.
        w.scale = options.scale > 0.0 ? options.scale : 1.0;
    } else {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) {
            if (error) *error = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
            return false;
        }
        // Null lets SDL pick X11 or Wayland by itself.
        if (!StartVideo(nullptr, error)) return false;
        w.scale = options.scale;
        if (w.scale <= 0.0) {
            // Without a given scale, the window fits within 90% of the usable desktop and never
            // exceeds the screen's own size. A 1080 x 1920 screen on a 1920 x 1080 desktop gets
            // min(1, 1.6, 0.50625), which makes a 547 x 972 window. The rectangle starts at the
            // screen's size, so a query that writes nothing gives 0.9.
            SDL_Rect usable{0, 0, width, height};
            SDL_GetDisplayUsableBounds(0, &usable);
            w.scale = std::min({1.0, 0.9 * usable.w / width, 0.9 * usable.h / height});
        }
        SetGLAttributes();
        // A tiny scale could round a side to 0; the window is given at least one pixel each way.
        int ww = std::max(1, static_cast<int>(std::lround(width * w.scale)));
        int wh = std::max(1, static_cast<int>(std::lround(height * w.scale)));
        w.window = SDL_CreateWindow(
            options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!w.window) {
            // The message is copied before video is shut down, while SDL still holds the error of
            // the failed call.
            if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            // Must follow the shutdown above, or the next StartVideo would report success with no
            // video running.
            w.videoStarted = false;
            return false;
        }
        SDL_StartTextInput();
    }
    w.presentation = {static_cast<int>(std::lround(width * w.scale)),
                      static_cast<int>(std::lround(height * w.scale))};
    w.open = true;
    Input::Install();
    ScriptedInput::RegisterCommands();
    // The id is kept because Close needs it to remove the callback; otherwise Pump would go on
    // running after the window closed.
    w.pumpId = Host::AddFrameCallback(FramePhase::Input, Pump);
    return true;
}

// Ends the run and readies the State for another Open. A window that never got a context is
// destroyed; one that did is hidden and left alive. Closing twice is harmless, as the second call
// returns at once.
void Window::Close() {
    auto& w = W();
    if (!w.open) return;
    Host::RemoveFrameCallback(w.pumpId);
    if (w.gl || w.eglContext != EGL_NO_CONTEXT) {
        // The GL context and its surface live until the process ends: freeing them unloads
        // the GL driver, whose leftovers then show as anonymous leaks in sanitized builds.
        if (w.gl) SDL_GL_MakeCurrent(w.window, nullptr);
        if (w.window) SDL_HideWindow(w.window);
    } else if (w.window) {
        SDL_DestroyWindow(w.window);
    }
    // SDL's video stays up until the process ends: quitting it unloads the X libraries it
    // loaded, whose leftovers then show as anonymous leaks in sanitized builds.
    std::string clipboard = std::move(w.clipboard);
    bool video = w.videoStarted;
    EGLDisplay eglDisplay = w.eglDisplay;
    EGLContext eglContext = w.eglContext;
    // Just a headless SDL context is kept for reuse. A visible window's context is left behind and
    // the next Open makes a new window. When there is nothing new to keep, the pair kept earlier
    // is carried on.
    const bool keep = w.headless && w.gl;
    SDL_Window* keptWindow = keep ? w.window : w.keptWindow;
    SDL_GLContext keptGl = keep ? w.gl : w.keptGl;
    const std::uint64_t generation = w.contextGeneration;
    // Drops the drag, queued notches, scale, presentation size and full-screen flag in one step;
    // the lines below put back what was saved above.
    w = State{};
    w.clipboard = std::move(clipboard);
    w.videoStarted = video;
    // A headless context is kept for the next Open (tests open and close many times), as the
    // driver cannot be unloaded anyway.
    w.eglDisplay = eglDisplay;
    w.eglContext = eglContext;
    w.keptWindow = keptWindow;
    w.keptGl = keptGl;
    w.contextGeneration = generation;
}

bool Window::IsOpen() { return W().open; }
// Also true before Open and after Close, when there is no window.
bool Window::IsHeadless() { return W().headless || !W().window; }
// Stays true after Close, because the EGL context is carried over.
bool Window::IsSurfaceless() { return W().eglContext != EGL_NO_CONTEXT; }
std::uint64_t Window::ContextGeneration() { return W().contextGeneration; }

// Size in pixels, which can exceed the window size on high-density displays. It is (0, 0) in
// headless runs, even when an offscreen window exists.
glm::ivec2 Window::DrawableSize() {
    auto& w = W();
    if (!w.window || w.headless) return {0, 0};
    int x = 0, y = 0;
    SDL_GL_GetDrawableSize(w.window, &x, &y);
    return {x, y};
}

void Window::SwapBuffers() {
    auto& w = W();
    if (w.window && w.gl && !w.headless) SDL_GL_SwapWindow(w.window);
}
double Window::Scale() { return W().scale; }

// Makes sure a GL context exists, creating one on the first call and returning at once later
// unless `info` is asked for. It tries the window's own context, the kept headless one, SDL's
// offscreen driver and surfaceless EGL, in whichever order the State allows. Both pointers may be
// null.
bool Window::EnsureGLContext(std::string* error, std::string* info) {
    auto& w = W();
    if (!w.gl && w.eglContext == EGL_NO_CONTEXT) {
        if (!w.window && w.keptGl) {
            // Headless again: the surface and context of an earlier run.
            w.window = w.keptWindow;
            w.gl = w.keptGl;
            w.keptWindow = nullptr;
            w.keptGl = nullptr;
            // Close made this context not current, so it has to be made current again before
            // drawing.
            SDL_GL_MakeCurrent(w.window, w.gl);
        } else if (!w.window) {
            // Headless: SDL's offscreen driver over EGL, which needs no display; without that
            // driver, a surfaceless EGL display.
            std::string sdlError;
            if (StartVideo("offscreen", &sdlError)) {
                SetGLAttributes();
                w.window = SDL_CreateWindow("Zorrin", 0, 0, Application::screenWidth(),
                                            Application::screenHeight(),
                                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                if (!w.window) sdlError = std::string("cannot make an offscreen surface: ") + SDL_GetError();
            }
            if (w.window) {
                w.gl = SDL_GL_CreateContext(w.window);
                if (!w.gl) {
                    // The offscreen window stays in the State after this failure, so the next call
                    // goes to the last branch and retries just the context.
                    if (error) *error = std::string("cannot make a GL 3.3 core context: ") + SDL_GetError();
                    return false;
                }
            } else if (!MakeSurfacelessContext(error)) {
                // Both reasons are reported: why SDL's offscreen way failed, then why EGL did.
                if (error) *error = sdlError + "; " + *error;
                return false;
            }
            ++w.contextGeneration;
        } else {
            w.gl = SDL_GL_CreateContext(w.window);
            if (!w.gl) {
                if (error) *error = std::string("cannot make a GL 3.3 core context: ") + SDL_GetError();
                return false;
            }
            ++w.contextGeneration;
        }
    }
    // Works for a context made by an earlier call too. glGetString is fetched through whichever
    // library made the context, and a missing function or null answer shows as "?".
    if (info) {
        using GetString = const unsigned char* (*)(unsigned int);
        auto get = w.gl ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"))
                        : reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
        auto text = [&](unsigned int name) {
            const unsigned char* s = get ? get(name) : nullptr;
            return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
        };
        *info = text(0x1F02 /* GL_VERSION */) + ", " + text(0x1F01 /* GL_RENDERER */);
    }
    return true;
}

// Sets the window's size and mode, not the size of the screen that is drawn. A width or height of
// 0 or less keeps the present size, which SetFullScreen uses to change the mode alone.
void Window::SetPresentation(int width, int height, bool fullScreen) {
    auto& w = W();
    if (width > 0 && height > 0) w.presentation = {width, height};
    w.fullScreen = fullScreen;
    if (w.window && w.open) {
        SDL_SetWindowFullscreen(w.window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // Done after leaving full screen. In full-screen mode the desktop decides the size, so the
        // requested one is recorded but not applied.
        if (!fullScreen && width > 0 && height > 0) SDL_SetWindowSize(w.window, width, height);
    }
}

// The window's real size when there is one, so a resize by the user counts at once; then the
// recorded size; and before Open the screen's own size.
glm::ivec2 Window::PresentationSize() {
    auto& w = W();
    if (w.window && w.open) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w.window, &ww, &wh);
        return {ww, wh};
    }
    if (w.open) return w.presentation;
    return {Application::screenWidth(), Application::screenHeight()};
}

// Turns window points, measured down from the top left, into screen points measured up from the
// bottom left. With a 1080 x 1920 screen in a 1000 x 960 window, k is 0.5 and the side bars are
// 230 wide, so window (500, 480) becomes (540, 960). Points in the bars fall outside the screen
// and are not clamped.
glm::vec2 Window::WindowToScreen(float x, float y) {
    const float sw = static_cast<float>(Application::screenWidth());
    const float sh = static_cast<float>(Application::screenHeight());
    glm::vec2 size = PresentationSize();
    if (size.x <= 0 || size.y <= 0) return {x, sh - y};
    // The screen keeps its shape inside the window: letterboxed, centred.
    float k = std::min(size.x / sw, size.y / sh);
    float ox = (size.x - sw * k) / 2.0f;
    float oy = (size.y - sh * k) / 2.0f;
    return {(x - ox) / k, sh - (y - oy) / k};
}

// Handles one event. Pump feeds it from SDL, and tests may call it directly, so it works without
// an SDL window.
void Window::HandleEvent(const SDL_Event& event) {
    auto& w = W();
    switch (event.type) {
        case SDL_QUIT:
            Host::Quit();
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    Host::Quit();
                    break;
                // With the drag cleared here, a button released later finds nothing to lift.
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // The fingers are cancelled by the input, not lifted.
                    w.drag = Drag::None;
                    w.dragButton = 0;
                    Host::SetFocus(false);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // The host gives the launch's focus itself; the window's first is not passed
                    // on.
                    if (w.focusGainSeen) Host::SetFocus(true);
                    w.focusGainSeen = true;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    Host::SetPaused(true);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    // Unpausing comes before the focus, so listeners hear the two in that order.
                    Host::SetPaused(false);
                    Host::SetFocus(true);
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN: {
            glm::vec2 at = CursorOf(event.button.x, event.button.y);
            // The right button is reported as mouse button 1 and never touches the screen.
            if (event.button.button == SDL_BUTTON_RIGHT) {
                Input::MouseButton(1, true);
                break;
            }
            // Reported even when another drag is running; the middle button then starts no drag of
            // its own.
            if (event.button.button == SDL_BUTTON_MIDDLE) Input::MouseButton(2, true);
            if (w.drag != Drag::None) break;
            SDL_Keymod mods = SDL_GetModState();
            if (event.button.button == SDL_BUTTON_LEFT) {
                // Ctrl wins when both Ctrl and Shift are held. The keys are read at the press, so
                // letting go of them mid-drag changes nothing.
                w.drag = (mods & KMOD_CTRL)    ? Drag::Pinch
                         : (mods & KMOD_SHIFT) ? Drag::Pan
                                               : Drag::One;
            } else if (event.button.button == SDL_BUTTON_MIDDLE) {
                w.drag = Drag::Pan;
            } else {
                break;
            }
            w.dragButton = event.button.button;
            w.pressPoint = at;
            Input::TouchDown(0, at);
            if (w.drag != Drag::One) Input::TouchDown(1, at + glm::vec2(kSecondFinger, 0.0f));
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_RIGHT) Input::MouseButton(1, false);
            if (event.button.button == SDL_BUTTON_MIDDLE) Input::MouseButton(2, false);
            if (w.drag != Drag::None && event.button.button == w.dragButton) {
                // The release carries its own position, so the fingers are brought there before
                // they are lifted.
                MoveFingers(CursorOf(event.button.x, event.button.y));
                EndDrag();
            }
            break;
        case SDL_MOUSEMOTION: {
            glm::vec2 at = CursorOf(event.motion.x, event.motion.y);
            Input::MouseMove(at);
            MoveFingers(at);
            break;
        }
        case SDL_MOUSEWHEEL:
            if (event.wheel.y != 0) {
                float distance = kWheelSpread + (event.wheel.y > 0 ? kWheelStep : -kWheelStep);
                // One event can report several notches. At most 10 are queued from each, so a fast
                // spin does not leave a long run of pinches to play.
                for (int i = 0; i < std::min(std::abs(event.wheel.y), 10); ++i)
                    w.wheelNotches.push_back(distance);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A held key must count as one press; its repeated characters still arrive as
            // SDL_TEXTINPUT.
            if (event.key.repeat) break;
            KeyCode key = KeyCode::None;
            SDL_Keycode code = event.key.keysym.sym;
            // The three ranges rely on KeyCode listing its letters, digits and function keys in
            // SDL's order without gaps: SDLK_c is SDLK_a + 2, so it becomes the value two after
            // KeyCode::A.
            if (code >= SDLK_a && code <= SDLK_z)
                key = static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (code - SDLK_a));
            else if (code >= SDLK_0 && code <= SDLK_9)
                key = static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (code - SDLK_0));
            else if (code >= SDLK_F1 && code <= SDLK_F12)
                key = static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (code - SDLK_F1));
            else {
                // A key without a case, such as those of the number pad, stays KeyCode::None and
                // is still passed on below.
                switch (code) {
                    case SDLK_BACKSPACE:
                        key = KeyCode::Backspace;
                        break;
                    case SDLK_TAB:
                        key = KeyCode::Tab;
                        break;
                    case SDLK_RETURN:
                        key = KeyCode::Return;
                        break;
                    case SDLK_ESCAPE:
                        key = KeyCode::Escape;
                        break;
                    case SDLK_SPACE:
                        key = KeyCode::Space;
                        break;
                    case SDLK_DELETE:
                        key = KeyCode::Delete;
                        break;
                    case SDLK_INSERT:
                        key = KeyCode::Insert;
                        break;
                    case SDLK_HOME:
                        key = KeyCode::Home;
                        break;
                    case SDLK_END:
                        key = KeyCode::End;
                        break;
                    case SDLK_PAGEUP:
                        key = KeyCode::PageUp;
                        break;
                    case SDLK_PAGEDOWN:
                        key = KeyCode::PageDown;
                        break;
                    case SDLK_UP:
                        key = KeyCode::UpArrow;
                        break;
                    case SDLK_DOWN:
                        key = KeyCode::DownArrow;
                        break;
                    case SDLK_LEFT:
                        key = KeyCode::LeftArrow;
                        break;
                    case SDLK_RIGHT:
                        key = KeyCode::RightArrow;
                        break;
                    case SDLK_LSHIFT:
                        key = KeyCode::LeftShift;
                        break;
                    case SDLK_RSHIFT:
                        key = KeyCode::RightShift;
                        break;
                    case SDLK_LCTRL:
                        key = KeyCode::LeftControl;
                        break;
                    case SDLK_RCTRL:
                        key = KeyCode::RightControl;
                        break;
                    case SDLK_LALT:
                        key = KeyCode::LeftAlt;
                        break;
                    case SDLK_RALT:
                        key = KeyCode::RightAlt;
                        break;
                    case SDLK_BACKQUOTE:
                        key = KeyCode::BackQuote;
                        break;
                    default:
                        break;
                }
            }
            if (event.type == SDL_KEYDOWN)
                Input::KeyDown(key);
            else
                Input::KeyUp(key);
            break;
        }
        case SDL_TEXTINPUT:
            Input::Text(event.text.text);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- Screen

int Screen::width() { return Application::screenWidth(); }
int Screen::height() { return Application::screenHeight(); }
float Screen::dpi() { return Application::dpi(); }
Rect Screen::safeArea() { return Application::safeArea(); }
// A square screen counts as portrait.
ScreenOrientation Screen::orientation() {
    return height() >= width() ? ScreenOrientation::Portrait : ScreenOrientation::LandscapeLeft;
}
Resolution Screen::currentResolution() {
    auto& w = W();
    if (w.window && w.open && !w.headless) {
        SDL_DisplayMode mode{};
        // SDL gives a negative display index on failure, which is taken as display 0. A refresh
        // rate of 0 means unknown and is reported as 60.
        if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(w.window)), &mode) == 0)
            return {mode.w, mode.h, mode.refresh_rate > 0 ? mode.refresh_rate : 60};
    }
    return {Application::screenWidth(), Application::screenHeight(), 60};
}

std::string ToString(const Resolution& r) {
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " @ " +
           std::to_string(r.refreshRate) + "Hz";
}
bool Screen::fullScreen() { return W().fullScreen; }
void Screen::SetFullScreen(bool full) { Window::SetPresentation(0, 0, full); }
void Screen::SetResolution(int width, int height, bool full) {
    Window::SetPresentation(width, height, full);
}

// ---------------------------------------------------------------- Clipboard

void Clipboard::SetText(std::string_view text) {
    auto& w = W();
    // The view need not end in a zero byte, so it is copied into a string before SDL gets a C
    // string.
    if (w.window && w.open && !w.headless) {
        SDL_SetClipboardText(std::string(text).c_str());
    } else {
        w.clipboard = std::string(text);
    }
}

std::string Clipboard::GetText() {
    auto& w = W();
    if (w.window && w.open && !w.headless) {
        // SDL hands over a buffer that the caller must release with SDL_free, so the text is
        // copied out first.
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }
    return w.clipboard;
}

}  // namespace Kinet

// SDL's video and audio back ends (D-Bus, X11, the GL drivers they load) keep allocations
// alive past SDL_Quit by design; the leak checker of sanitized builds is told so. Here, in a
// file every window user links, so that the linker keeps it; weak, so that a program with
// leaks of its own to name (mediationtool) can replace it.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer finds this function by its exact name and C linkage. Each line of the text is one
// rule, and a leak is ignored when part of its stack matches the pattern after "leak:".
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\nleak:libX11.so\nleak:_dri.so\n"
           "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\n";
}
