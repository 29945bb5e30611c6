/*
 * Queues raw touch, button, key and text events and turns them into the state that the getters
 * return. Sources append to queues in the one State behind S(); Commit drains them, moves each
 * finger on by one phase and rebuilds the touch list, the mouse flags, the switches and the text.
 * Gestures are lists of functions run one per frame, and their steps feed the same queues. Install
 * ties StepGestures and Commit to the host's frame phases; a step has to run before the commit for
 * its events to count in that frame. Nothing here locks, so all calls belong on one thread.
 */
#include "kinet/input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <stdexcept>

#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace Kinet {

namespace {

// Indexed by the value of TouchPhase, so the order must match the enum.
constexpr std::array<const char*, 5> kPhaseNames{"Began", "Moved", "Stationary", "Ended",
                                                 "Canceled"};

// Indexed by the value of KeyCode, so a new key needs its name at the same place as in the enum.
// The length also gives kKeyCount, which sizes the key switches.
constexpr const char* kKeyNames[] = {
    "None",       "Backspace", "Tab",        "Return",      "Escape",
    "Space",      "Delete",    "Insert",     "Home",        "End",
    "PageUp",     "PageDown",  "UpArrow",    "DownArrow",   "LeftArrow",
    "RightArrow", "LeftShift", "RightShift", "LeftControl", "RightControl",
    "LeftAlt",    "RightAlt",  "BackQuote",  "Alpha0",      "Alpha1",
    "Alpha2",     "Alpha3",    "Alpha4",     "Alpha5",      "Alpha6",
    "Alpha7",     "Alpha8",    "Alpha9",     "A",           "B",
    "C",          "D",         "E",          "F",           "G",
    "H",          "I",         "J",          "K",           "L",
    "M",          "N",         "O",          "P",           "Q",
    "R",          "S",         "T",          "U",           "V",
    "W",          "X",         "Y",          "Z",           "F1",
    "F2",         "F3",        "F4",         "F5",          "F6",
    "F7",         "F8",        "F9",         "F10",         "F11",
    "F12"};
constexpr int kKeyCount = static_cast<int>(std::size(kKeyNames));
// Valid buttons are 0 to 2. Slot 0 of the switches stays unused, because button 0 is derived from
// finger 0.
constexpr int kMouseButtons = 3;

enum class EventKind { Down, Move, Up, Cancel };
struct TouchEvent {
    EventKind kind;
    int finger;
    // Zero for Up and Cancel, which never read it: a finger lifts where it last was.
    glm::vec2 position;
};

struct Finger {
    int id = 0;
    glm::vec2 position{0.0f};
    // The position in the last published touch. The difference from position becomes deltaPosition
    // and decides between Moved and Stationary.
    glm::vec2 published{0.0f};
    bool fresh = true;                 // went down since the last commit
    std::optional<TouchPhase> ending;  // lifted: Ended or Canceled at the next publication
    bool gone = false;                 // published as ended: dropped at the next commit
};

// Held/down/up state of buttons or keys, with a release right after a press kept for the next
// commit so that the press is seen.
struct Switches {
    std::vector<bool> held, down, up;
    // Pairs of index and pressed. Events are new since the last commit; deferred holds releases
    // put off by it.
    std::vector<std::pair<int, bool>> events, deferred;
    explicit Switches(int count) : held(count), down(count), up(count) {}
    // Press and release of one key before a commit: the press sets held and down, the release goes
    // to deferred. The next commit clears down, replays the release, clears held and sets up. So
    // down and up each last one commit.
    void Commit() {
        std::fill(down.begin(), down.end(), false);
        std::fill(up.begin(), up.end(), false);
        std::vector<std::pair<int, bool>> pending;
        pending.swap(deferred);
        // Deferred releases go first because they are older than the new events.
        pending.insert(pending.end(), events.begin(), events.end());
        events.clear();
        for (auto [index, press] : pending) {
            if (press) {
                // A repeated press of something already held, such as keyboard auto-repeat, does
                // not raise down again.
                if (!held[index]) held[index] = down[index] = true;
            } else if (held[index]) {
                // The down flags were cleared above, so a set one means that the press came in
                // this same commit.
                if (down[index]) {
                    deferred.emplace_back(index, false);
                } else {
                    held[index] = false;
                    up[index] = true;
                }
            }
        }
    }
    void Clear() {
        std::fill(held.begin(), held.end(), false);
        std::fill(down.begin(), down.end(), false);
        std::fill(up.begin(), up.end(), false);
        events.clear();
        deferred.clear();
    }
};

struct Gesture {
    std::uint64_t id;
    std::vector<std::function<void()>> frames;
    // Index of the next step to run; equal to frames.size() once all have run.
    std::size_t next;
    // The frame in which Play ran step 0. StepGestures skips the gesture in that frame, so that
    // step 1 waits for the next one.
    int startFrame;
    int lastFrame;  // when its last step ran
};

struct State {
    std::vector<TouchEvent> events;
    std::vector<Finger> fingers;  // in the order they went down
    std::vector<Touch> touches;
    bool multiTouch = true;
    glm::vec2 mouse{0.0f};
    // While set, finger 0 owns the mouse position and MouseMove is ignored.
    bool mouseFromFinger = false;
    Switches buttons{kMouseButtons};
    bool finger0Down = false, finger0Pressed = false, finger0Released = false;
    Switches keys{kKeyCount};
    std::string pendingText, text;
    std::vector<Gesture> gestures;
    std::uint64_t nextGesture = 1;
    Host::CallbackId stepId = 0, commitId = 0;
    Event<bool>::Token focusToken = 0;
    bool installed = false;
};

State& S() {
    static State state;
    return state;
}

// Returns a pointer into the fingers vector, valid only until a finger is added or erased. A
// finger already published as ended counts as absent.
Finger* Find(int id) {
    for (auto& f : S().fingers)
        if (f.id == id && !f.gone) return &f;
    return nullptr;
}

bool ValidFinger(int finger) { return finger >= 0 && finger < Input::kMaxFingers; }

void StepGestures() {
    // Gestures play frame by frame: not while a paused application runs no frames.
    if (!Host::InFrame()) return;
    auto& s = S();
    int frame = Time::frameCount();
    // A gesture plays until the frame after its last step, so that what follows it (a script's
    // next command) starts with its fingers lifted.
    std::erase_if(s.gestures, [frame](const Gesture& g) {
        // A gesture whose last step ran in frame 7 still counts as playing in frame 7 and is
        // dropped in frame 8.
        return g.next >= g.frames.size() && g.lastFrame < frame;
    });
    // Frames may start further gestures: index loop over a growing list.
    for (std::size_t i = 0; i < s.gestures.size(); ++i) {
        // Also skips gestures that an earlier step of this loop has just started, since Play has
        // already run their first step.
        if (s.gestures[i].startFrame == frame || s.gestures[i].next >= s.gestures[i].frames.size())
            continue;
        // The step is copied and the bookkeeping done before the call: the step may call Play,
        // which can reallocate the list and leave references into it dangling.
        auto step = s.gestures[i].frames[s.gestures[i].next++];
        s.gestures[i].lastFrame = frame;
        step();
    }
}

std::string Coordinate(float value) { return Numbers::ToFixed(value, 1); }

}  // namespace

const char* TouchPhaseName(TouchPhase phase) { return kPhaseNames.at(static_cast<int>(phase)); }

const char* KeyCodeName(KeyCode key) {
    int index = static_cast<int>(key);
    return index >= 0 && index < kKeyCount ? kKeyNames[index] : "None";
}

std::optional<KeyCode> ParseKeyCode(std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // The cast matters: tolower is undefined for negative char values.
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Starts at 1, so the name "None" is not accepted as a key.
    for (int i = 1; i < kKeyCount; ++i)
        if (same(name, kKeyNames[i])) return static_cast<KeyCode>(i);
    return std::nullopt;
}

int Input::touchCount() { return static_cast<int>(S().touches.size()); }

Touch Input::GetTouch(int index) {
    const auto& touches = S().touches;
    if (index < 0 || index >= static_cast<int>(touches.size()))
        throw std::out_of_range("touch index " + std::to_string(index) + " is out of range");
    return touches[index];
}

const std::vector<Touch>& Input::touches() { return S().touches; }
bool Input::multiTouchEnabled() { return S().multiTouch; }
void Input::SetMultiTouchEnabled(bool enabled) { S().multiTouch = enabled; }
glm::vec3 Input::mousePosition() { return {S().mouse, 0.0f}; }

bool Input::GetMouseButton(int button) {
    if (button == 0) return S().finger0Down;
    return button > 0 && button < kMouseButtons && S().buttons.held[button];
}
bool Input::GetMouseButtonDown(int button) {
    if (button == 0) return S().finger0Pressed;
    return button > 0 && button < kMouseButtons && S().buttons.down[button];
}
bool Input::GetMouseButtonUp(int button) {
    if (button == 0) return S().finger0Released;
    return button > 0 && button < kMouseButtons && S().buttons.up[button];
}

bool Input::GetKey(KeyCode key) { return S().keys.held[static_cast<int>(key)]; }
bool Input::GetKeyDown(KeyCode key) { return S().keys.down[static_cast<int>(key)]; }
bool Input::GetKeyUp(KeyCode key) { return S().keys.up[static_cast<int>(key)]; }
std::string Input::inputString() { return S().text; }

void Input::TouchDown(int finger, glm::vec2 position) {
    // Only queues the event; touches() stays as it was until Commit. Fingers outside 0 to 9 are
    // dropped silently, here and in the other touch sources.
    if (ValidFinger(finger)) S().events.push_back({EventKind::Down, finger, position});
}
void Input::TouchMove(int finger, glm::vec2 position) {
    if (ValidFinger(finger)) S().events.push_back({EventKind::Move, finger, position});
}
void Input::TouchUp(int finger) {
    if (ValidFinger(finger)) S().events.push_back({EventKind::Up, finger, {}});
}
void Input::TouchCancel(int finger) {
    if (ValidFinger(finger)) S().events.push_back({EventKind::Cancel, finger, {}});
}

// Queues cancels instead of clearing the fingers, so the game still gets a Canceled phase for
// each. A finger whose Down is only queued is included, because FingerPosition reads the queue.
void Input::CancelAllTouches() {
    for (int finger = 0; finger < kMaxFingers; ++finger)
        if (FingerPosition(finger)) TouchCancel(finger);
}

// Starts from the committed finger and replays the queued events over it. Down at (10, 10) and
// then Move to (20, 10) gives (20, 10) before any commit; a queued Up gives none. A Move for a
// finger that is not down is ignored.
std::optional<glm::vec2> Input::FingerPosition(int finger) {
    std::optional<glm::vec2> position;
    if (const Finger* f = Find(finger); f && !f->ending) position = f->position;
    for (const auto& e : S().events) {
        if (e.finger != finger) continue;
        if (e.kind == EventKind::Down || (e.kind == EventKind::Move && position))
            position = e.position;
        else if (e.kind == EventKind::Up || e.kind == EventKind::Cancel)
            position.reset();
    }
    return position;
}

void Input::MouseButton(int button, bool down) {
    if (button > 0 && button < kMouseButtons) S().buttons.events.emplace_back(button, down);
}
void Input::MouseMove(glm::vec2 position) {
    if (!S().mouseFromFinger) S().mouse = position;
}
void Input::KeyDown(KeyCode key) {
    if (key != KeyCode::None) S().keys.events.emplace_back(static_cast<int>(key), true);
}
void Input::KeyUp(KeyCode key) {
    if (key != KeyCode::None) S().keys.events.emplace_back(static_cast<int>(key), false);
}
void Input::Text(std::string_view text) { S().pendingText.append(text); }

// Runs the first step at once and leaves the rest to StepGestures. Two steps played in frame 5 run
// in frames 5 and 6, and the id stops playing in frame 7. An empty list still gets an id, one that
// never plays.
std::uint64_t Input::Play(std::vector<std::function<void()>> frames) {
    auto& s = S();
    std::uint64_t id = s.nextGesture++;
    if (frames.empty()) return id;
    // Copied before the vector is moved into the list. The gesture is listed before its first step
    // runs, so that step already sees it as playing.
    auto first = frames.front();
    int frame = Time::frameCount();
    s.gestures.push_back({id, std::move(frames), 1, frame, frame});
    first();
    return id;
}

bool Input::IsPlaying(std::uint64_t gesture) {
    for (const auto& g : S().gestures)
        if (g.id == gesture) return true;
    return false;
}

// Works in two passes: the first applies the queued events to the fingers, the second publishes
// one touch for each finger and derives the mouse from finger 0.
void Input::Commit() {
    auto& s = S();
    // These had their Ended or Canceled touch in the last commit; dropping them now makes that
    // phase last exactly one.
    std::erase_if(s.fingers, [](const Finger& f) { return f.gone; });

    std::vector<TouchEvent> events;
    // Swapped out so that events kept for the next commit can go back into s.events during the
    // loop.
    events.swap(s.events);
    std::set<int> held;  // fingers with an event kept for the next commit
    for (const auto& e : events) {
        // Once one event of a finger is kept, its later ones must follow, or they would overtake
        // it.
        if (held.contains(e.finger)) {
            s.events.push_back(e);
            continue;
        }
        Finger* f = Find(e.finger);
        switch (e.kind) {
            case EventKind::Down:
                if (f && f->ending) {
                    // The finger comes down again before its lift was seen: next frame.
                    held.insert(e.finger);
                    s.events.push_back(e);
                } else if (f) {
                    // A second Down without a lift in between only moves the finger.
                    f->position = e.position;
                } else if (s.multiTouch || s.fingers.empty()) {
                    Finger added;
                    added.id = e.finger;
                    added.position = added.published = e.position;
                    s.fingers.push_back(added);
                    // Began shows where the finger went down; what it did next shows next frame.
                    held.insert(e.finger);
                }
                break;
            case EventKind::Move:
                if (f && !f->ending) f->position = e.position;
                break;
            case EventKind::Up:
            case EventKind::Cancel:
                // The first ending wins: a Cancel after an Up in the same commit leaves the phase
                // Ended.
                if (f && !f->ending)
                    f->ending = e.kind == EventKind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
                break;
        }
    }

    s.touches.clear();
    bool pressed = false, released = false, finger0 = false;
    for (auto& f : s.fingers) {
        Touch t;
        t.fingerId = f.id;
        t.position = f.position;
        if (f.fresh) {
            t.phase = TouchPhase::Began;
            f.fresh = false;
        } else if (f.ending) {
            // Ending takes precedence over Moved, but the delta still carries the last movement.
            t.phase = *f.ending;
            t.deltaPosition = f.position - f.published;
            f.gone = true;
        } else if (f.position != f.published) {
            t.phase = TouchPhase::Moved;
            t.deltaPosition = f.position - f.published;
        } else {
            t.phase = TouchPhase::Stationary;
        }
        // Must come after the deltas are taken, as they are measured from the old value.
        f.published = f.position;
        s.touches.push_back(t);
        if (f.id == 0) {
            finger0 = true;
            // Not reset on a lift, so mousePosition stays where finger 0 ended until something
            // moves it.
            s.mouse = f.position;
            if (t.phase == TouchPhase::Began) pressed = true;
            if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) released = true;
        }
    }
    s.finger0Pressed = pressed;
    s.finger0Released = released;
    s.finger0Down = finger0 && !released;
    // Already false in the commit that ends finger 0, so the real cursor takes over from there.
    s.mouseFromFinger = s.finger0Down;
    s.buttons.Commit();
    s.keys.Commit();
    // The swap publishes the new text; the clear drops last frame's, which now sits in
    // pendingText.
    s.text.swap(s.pendingText);
    s.pendingText.clear();

    if (Trace::Enabled("touch")) {
        const std::string frame = std::to_string(Time::frameCount());
        for (const auto& t : s.touches)
            Trace::Print("touch", "frame=" + frame + " finger=" + std::to_string(t.fingerId) +
                                      " phase=" + TouchPhaseName(t.phase) + " x=" +
                                      Coordinate(t.position.x) + " y=" + Coordinate(t.position.y));
    }
}

void Input::Install() {
    auto& s = S();
    // The old hooks go first: with two Commit callbacks in a frame, the second would turn Began
    // into Stationary before the game read it.
    if (s.installed) {
        Host::RemoveFrameCallback(s.stepId);
        Host::RemoveFrameCallback(s.commitId);
        Application::focusChanged.Unsubscribe(s.focusToken);
    }
    s.installed = true;
    s.stepId = Host::AddFrameCallback(FramePhase::Input, StepGestures);
    s.commitId = Host::AddFrameCallback(FramePhase::InputCommit, Commit);
    s.focusToken = Application::focusChanged.Subscribe([](bool focused) {
        if (!focused) CancelAllTouches();
    });
}

// Also unhooks from the host, so Install has to be called again. nextGesture keeps counting, so an
// id from before the reset cannot match a later gesture.
void Input::Reset() {
    auto& s = S();
    if (s.installed) {
        Host::RemoveFrameCallback(s.stepId);
        Host::RemoveFrameCallback(s.commitId);
        Application::focusChanged.Unsubscribe(s.focusToken);
    }
    s.events.clear();
    s.fingers.clear();
    s.touches.clear();
    s.multiTouch = true;
    s.mouse = glm::vec2(0.0f);
    s.mouseFromFinger = false;
    s.buttons.Clear();
    s.finger0Down = s.finger0Pressed = s.finger0Released = false;
    s.keys.Clear();
    s.pendingText.clear();
    s.text.clear();
    s.gestures.clear();
    s.installed = false;
}

}  // namespace Kinet
