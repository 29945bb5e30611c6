#pragma once
// The touch, mouse and keyboard input of a frame, as the game reads it.
//
// Sources (the window's event pump, scripted input, tests) report raw events at any time in
// the input step; the input publishes them together at the step's end (FramePhase::InputCommit),
// so everything read during a frame is stable. A finger is Began in the frame it goes down;
// Moved when its position changed since the last frame, else Stationary; Ended or Canceled for
// one frame, then gone. A press and release between two frames gives Began now and Ended in the
// next frame, so a quick tap is never lost. Touches are listed in the order they went down;
// positions are screen pixels from the bottom-left corner. Finger 0 also drives mouse button 0
// and mousePosition, as on a phone. Losing focus cancels every finger that is down.
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Kinet {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };
const char* TouchPhaseName(TouchPhase phase);

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};
    glm::vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

// The keys the desktop reports; names are what `key NAME` takes.
enum class KeyCode {
    None = 0,
    Backspace,
    Tab,
    Return,
    Escape,
    Space,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    UpArrow,
    DownArrow,
    LeftArrow,
    RightArrow,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    BackQuote,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};
const char* KeyCodeName(KeyCode key);
// Case-insensitive name ("Escape", "a", "Alpha1", "F5"); none for an unknown name.
std::optional<KeyCode> ParseKeyCode(std::string_view name);

class Input {
public:
    static constexpr int kMaxFingers = 10;

    // ---- what a frame reads
    static int touchCount();
    // Throws std::out_of_range outside 0 to touchCount() - 1.
    static Touch GetTouch(int index);
    static const std::vector<Touch>& touches();
    // With multi-touch off, only the first finger down is reported. On by default.
    static bool multiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);
    // x, y in screen pixels from the bottom-left corner; z is 0.
    static glm::vec3 mousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    // Text typed since the last frame.
    static std::string inputString();

    // ---- sources (main thread)
    static void TouchDown(int finger, glm::vec2 position);
    static void TouchMove(int finger, glm::vec2 position);
    static void TouchUp(int finger);
    static void TouchCancel(int finger);
    static void CancelAllTouches();
    // Where a finger is now, counting the events reported since the last commit; none when up.
    static std::optional<glm::vec2> FingerPosition(int finger);
    // The real mouse: buttons 1 and up (button 0 is finger 0) and the cursor.
    static void MouseButton(int button, bool down);
    static void MouseMove(glm::vec2 position);
    static void KeyDown(KeyCode key);
    static void KeyUp(KeyCode key);
    static void Text(std::string_view text);

    // Plays a gesture: frames[0] now, each later one in a later input step. Returns its id.
    static std::uint64_t Play(std::vector<std::function<void()>> frames);
    static bool IsPlaying(std::uint64_t gesture);

    // Publishes the events reported since the last commit (the host calls it at InputCommit).
    static void Commit();

    // Hooks the input into the booted host's frame (gestures at the input step, Commit at
    // InputCommit) and focus loss; again after a host reset.
    static void Install();
    // Forgets every finger, key, gesture and setting (tests).
    static void Reset();
};

}  // namespace Kinet
