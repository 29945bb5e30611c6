/*
 * Registers the script commands and turns each into calls on Input. A command has an optional
 * check of its arguments and a run that does the work. Single events return an empty ScriptWait;
 * gestures build a list of steps, hand it to Input::Play and return a wait on the gesture's id.
 * Scripted events thus pass through the same queues as real ones.
 */
#include "kinet/scripted_input.h"

#include "kinet/input.h"
#include "kinet/script.h"
#include "kinet/trace.h"
#include "kinet/window.h"

namespace Kinet {

namespace {

using Frames = std::vector<std::function<void()>>;

constexpr int kMaxFrames = 1000000;

int FingerArg(const ScriptArgs& args, std::size_t index) {
    return args.Integer(index, 0, Input::kMaxFingers - 1, "finger");
}
int FramesArg(const ScriptArgs& args, std::size_t index) {
    return args.Integer(index, 1, kMaxFrames, "frames");
}
// Reads the arguments at index and index + 1. The pinch command also uses it for its two
// distances.
glm::vec2 PointArg(const ScriptArgs& args, std::size_t index) {
    return {static_cast<float>(args.Number(index)), static_cast<float>(args.Number(index + 1))};
}

// The wait ends once Input has dropped the gesture, which is the frame after its last step, so the
// lift is committed before the next command runs.
ScriptWait Until(std::uint64_t gesture, std::string what) {
    return ScriptWait{[gesture] { return !Input::IsPlaying(gesture); }, std::move(what)};
}

// Steps 1..frames of a straight line from `from` to `to`, one a frame.
void AddLine(Frames& frames, int finger, glm::vec2 from, glm::vec2 to, int count) {
    // Starts at 1 because the finger is already at `from`; the last step lands on `to`. From x 0
    // to 100 in 4 steps gives 25, 50, 75 and 100.
    for (int k = 1; k <= count; ++k) {
        glm::vec2 at = from + (to - from) * (static_cast<float>(k) / static_cast<float>(count));
        frames.push_back([finger, at] { Input::TouchMove(finger, at); });
    }
}

// Counts queued events, so a `move` right after a `down` in the same input step finds its finger.
// This is tested when the command runs, as it depends on the commands before it.
glm::vec2 DownFinger(int finger) {
    auto position = Input::FingerPosition(finger);
    if (!position) throw ScriptError("finger " + std::to_string(finger) + " is not down");
    return *position;
}

std::function<bool(const std::string&)>& ScreenshotHandler();

void Register(const std::string& name, std::string usage, std::size_t minArgs, std::size_t maxArgs,
              std::function<void(const ScriptArgs&)> check,
              std::function<ScriptWait(const ScriptArgs&)> run) {
    ScriptCommand command;
    command.usage = std::move(usage);
    command.minArgs = minArgs;
    command.maxArgs = maxArgs;
    command.check = std::move(check);
    command.run = std::move(run);
    Script::RegisterCommand(name, std::move(command));
}

// Keeps the runner that Enqueue starts itself alive between calls.
std::shared_ptr<ScriptRunner>& OwnRunner() {
    static std::shared_ptr<ScriptRunner> runner;
    return runner;
}

}  // namespace

std::uint64_t ScriptedInput::PlayPinch(float x, float y, float d1, float d2, int frames) {
    // With x 100, d1 40 and d2 100, the fingers go down at 80 and 120, and finger 1 ends at 80 +
    // 100 = 180.
    glm::vec2 first{x - d1 / 2.0f, y};
    glm::vec2 second{x + d1 / 2.0f, y};
    // Only finger 1 moves: a pinch whose midpoint stands still would raise nothing.
    Frames steps{[first, second] {
        Input::TouchDown(0, first);
        Input::TouchDown(1, second);
    }};
    AddLine(steps, 1, second, {first.x + d2, y}, frames);
    steps.push_back([] {
        Input::TouchUp(0);
        Input::TouchUp(1);
    });
    return Input::Play(std::move(steps));
}

void ScriptedInput::RegisterCommands() {
    // "tap" stands for the whole set, as all the commands are registered together.
    if (Script::HasCommand("tap")) return;
    Script::RegisterHostCommands();
    auto checkFinger = [](const ScriptArgs& a) { FingerArg(a, 0); };
    Register(
        "down", "F X Y", 3, 3,
        [](const ScriptArgs& a) {
            FingerArg(a, 0);
            PointArg(a, 1);
        },
        [](const ScriptArgs& a) {
            Input::TouchDown(FingerArg(a, 0), PointArg(a, 1));
            return ScriptWait{};
        });
    Register(
        "move", "F X Y [FRAMES]", 3, 4,
        [](const ScriptArgs& a) {
            FingerArg(a, 0);
            PointArg(a, 1);
            if (a.Count() == 4) FramesArg(a, 3);
        },
        [](const ScriptArgs& a) {
            int finger = FingerArg(a, 0);
            Frames steps;
            // The line starts where the finger is now; without FRAMES it is a single step to the
            // target.
            AddLine(steps, finger, DownFinger(finger), PointArg(a, 1),
                    a.Count() == 4 ? FramesArg(a, 3) : 1);
            return Until(Input::Play(std::move(steps)), "move");
        });
    Register("up", "F", 1, 1, checkFinger, [](const ScriptArgs& a) {
        int finger = FingerArg(a, 0);
        DownFinger(finger);
        Input::TouchUp(finger);
        return ScriptWait{};
    });
    Register("cancel", "F", 1, 1, checkFinger, [](const ScriptArgs& a) {
        int finger = FingerArg(a, 0);
        DownFinger(finger);
        Input::TouchCancel(finger);
        return ScriptWait{};
    });
    Register(
        "tap", "X Y", 2, 2, [](const ScriptArgs& a) { PointArg(a, 0); },
        [](const ScriptArgs& a) {
            glm::vec2 at = PointArg(a, 0);
            // Down and up are separate steps, so the tap spans two frames.
            return Until(
                Input::Play({[at] { Input::TouchDown(0, at); }, [] { Input::TouchUp(0); }}), "tap");
        });
    Register(
        "drag", "X1 Y1 X2 Y2 FRAMES", 5, 5,
        [](const ScriptArgs& a) {
            PointArg(a, 0);
            PointArg(a, 2);
            FramesArg(a, 4);
        },
        [](const ScriptArgs& a) {
            glm::vec2 from = PointArg(a, 0);
            // The press and the lift add a step each: FRAMES 3 plays five steps, with the finger
            // at its target before it lifts.
            Frames steps{[from] { Input::TouchDown(0, from); }};
            AddLine(steps, 0, from, PointArg(a, 2), FramesArg(a, 4));
            steps.push_back([] { Input::TouchUp(0); });
            return Until(Input::Play(std::move(steps)), "drag");
        });
    Register(
        "pinch", "X Y D1 D2 FRAMES", 5, 5,
        [](const ScriptArgs& a) {
            PointArg(a, 0);
            PointArg(a, 2);
            FramesArg(a, 4);
        },
        [](const ScriptArgs& a) {
            glm::vec2 at = PointArg(a, 0);
            glm::vec2 d = PointArg(a, 2);
            return Until(PlayPinch(at.x, at.y, d.x, d.y, FramesArg(a, 4)), "pinch");
        });
    Register(
        "key", "NAME", 1, 1,
        [](const ScriptArgs& a) {
            // Rejecting unknown names here is what lets the run below dereference the parsed key.
            if (!ParseKeyCode(a.Text(0))) throw ScriptError("unknown key \"" + a.Text(0) + "\"");
        },
        [](const ScriptArgs& a) {
            KeyCode key = *ParseKeyCode(a.Text(0));
            return Until(
                Input::Play({[key] { Input::KeyDown(key); }, [key] { Input::KeyUp(key); }}), "key");
        });
    Register("text", "\"S\"", 1, 1, {}, [](const ScriptArgs& a) {
        Input::Text(a.Text(0));
        return ScriptWait{};
    });
    Register("screenshot", "FILE", 1, 1, {}, [](const ScriptArgs& a) {
        // Having no handler is not an error and the script goes on; a handler that returns false
        // fails the command.
        if (!ScreenshotHandler()) {
            Trace::Print("screenshot", a.Text(0) + " skipped: nothing draws yet");
        } else if (!ScreenshotHandler()(a.Text(0))) {
            throw ScriptError("could not write the screenshot " + a.Text(0));
        }
        return ScriptWait{};
    });
}

void ScriptedInput::Enqueue(const std::string& command, std::vector<std::string> args) {
    // Joins the script that is running, if there is one; otherwise an empty script is started just
    // to carry queued commands.
    auto runner = ScriptRunner::Current();
    if (!runner) {
        OwnRunner() = ScriptRunner::Start(Script{});
        runner = OwnRunner();
    }
    runner->Enqueue(command, std::move(args));
}

namespace {
// Defines the function declared near the top; both unnamed namespace blocks are the same namespace
// within this source.
std::function<bool(const std::string&)>& ScreenshotHandler() {
    static std::function<bool(const std::string&)> handler;
    return handler;
}
}  // namespace

// Defined here to reach the handler that the screenshot command uses. Setting an empty function
// brings back the skipped line.
void Window::SetScreenshotHandler(std::function<bool(const std::string& file)> handler) {
    ScreenshotHandler() = std::move(handler);
}

}  // namespace Kinet
