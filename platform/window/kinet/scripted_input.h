#pragma once
// The platform's script commands: down, move, up, cancel, tap, drag, pinch, key, text,
// screenshot, and the host's pause, resume, quit. Gestures that span frames (move with
// FRAMES, tap, drag, pinch, key) hold back the script's next command until their last frame.
#include <string>
#include <vector>

namespace Kinet {

class ScriptedInput {
public:
    // Registers the commands (once; later calls do nothing).
    static void RegisterCommands();
    // Checks a command now (throws ScriptError) and runs it at the next input step, as a script
    // line would (--autoplay).
    static void Enqueue(const std::string& command, std::vector<std::string> args);
    // The finger gestures of a pinch: fingers `d1` apart around (x, y), finger 1 moving until
    // they are `d2` apart over `frames` frames, then both lift (the mouse wheel's too).
    static std::uint64_t PlayPinch(float x, float y, float d1, float d2, int frames);
};

}  // namespace Kinet
