#pragma once
// The one printer of traced lines: every "word: ..." line a trace flag or a command asks for
// goes through here, so --trace-time stamps them all alike and lines from several threads
// never interleave.
#include <functional>
#include <string>
#include <string_view>

namespace Kinet {

class Trace {
public:
    // Switches the lines of one word ("touch", "audiosrc", "hook") on or off.
    static void Enable(std::string_view word, bool on = true);
    static bool Enabled(std::string_view word);
    // --trace-time: the clock's seconds, 3 decimals, before each line ("1.017 touch: ...").
    static void SetTimeStamps(bool on);
    // Seconds for the stamps; the host installs its virtual (or real) clock at boot.
    static void SetClock(std::function<double()> seconds);

    // Writes "word: text" when the word is switched on.
    static void Line(std::string_view word, std::string_view text);
    // Writes "word: text" always (lines a command asks for, such as "screenshot:").
    static void Print(std::string_view word, std::string_view text);

    // Where lines go; stdout (flushed per line) when unset. For tests.
    static void SetSink(std::function<void(const std::string&)> sink);
    // Everything off, default sink and clock.
    static void Reset();
};

}  // namespace Kinet
